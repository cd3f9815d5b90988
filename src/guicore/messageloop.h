// The application's message loop: wait for window input or one of the application's wait handles,
// pass a signalled handle on, pump the core's messages; until the core says the application ends.
//
// The handles are the fd-based waitables of platform/kernelobjects.h, watched by QSocketNotifiers.
// The handle list is fetched afresh on every pass (a handle may come and go with a project). A
// notifier is disabled from the moment its handle signals until the handle has been served, so a
// manual-reset event that stays set does not spin the loop; serving happens only here, never from
// a nested modal loop (a dialog's exec) that happens to deliver the notifier.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace Platform {
class CWaitable;
}
class CGUICoreInterface;

class CMessageLoop
{
public:
    // Returns the handles to watch now (may be empty).
    using HandlesFn = std::function<std::vector<Platform::CWaitable*>()>;
    // Gets a handle that was signalled and acquired.
    using SignalledFn = std::function<void(Platform::CWaitable* handle)>;

    CMessageLoop(CGUICoreInterface& core, HandlesFn handles, SignalledFn signalled);
    ~CMessageLoop();

    // Runs until ProcessMessages returns false.
    void Run();
    // One pass: wait (up to timeoutMs, -1 without limit), serve the signalled handles, pump.
    // Returns ProcessMessages' result.
    bool RunOnce(int timeoutMs = -1);

private:
    class CImpl;
    std::unique_ptr<CImpl> m_impl;
};
