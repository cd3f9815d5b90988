#include "guicore/messageloop.h"

#include "guicore/guicoreinterface.h"
#include "platform/kernelobjects.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <map>

class CMessageLoop::CImpl
{
public:
    struct CWatch
    {
        int m_fd = -1;
        std::unique_ptr<QSocketNotifier> m_notifier;
        bool m_signalled = false;
    };

    CImpl(CGUICoreInterface& core, HandlesFn handles, SignalledFn signalled)
        : m_core(core), m_handles(std::move(handles)), m_signalled(std::move(signalled))
    {
    }

    // Brings the notifiers in line with the handles of this pass: new handles get one, handles that
    // went (or whose descriptor changed) lose theirs before anything waits on a closed descriptor.
    std::vector<Platform::CWaitable*> Sync()
    {
        std::vector<Platform::CWaitable*> handles =
            m_handles ? m_handles() : std::vector<Platform::CWaitable*>();
        for (auto it = m_watches.begin(); it != m_watches.end();) {
            const bool present =
                std::find(handles.begin(), handles.end(), it->first) != handles.end();
            if (!present || it->first->Fd() != it->second.m_fd)
                it = m_watches.erase(it);
            else
                ++it;
        }
        for (Platform::CWaitable* handle : handles) {
            if (!handle || !handle->IsValid() || m_watches.count(handle))
                continue;
            CWatch& watch = m_watches[handle];
            watch.m_fd = handle->Fd();
            watch.m_notifier = std::make_unique<QSocketNotifier>(watch.m_fd, QSocketNotifier::Read);
            QSocketNotifier* notifier = watch.m_notifier.get();
            bool* signalled = &watch.m_signalled;
            // Only note the signal here: this may run inside a nested modal loop. The notifier
            // stays off until the outer loop has served the handle (it is level-triggered).
            QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                             [notifier, signalled] {
                                 notifier->setEnabled(false);
                                 *signalled = true;
                             });
        }
        return handles;
    }

    void ServeSignalled()
    {
        if (m_serving)
            return;
        m_serving = true;
        const std::vector<Platform::CWaitable*> signalled = [this] {
            std::vector<Platform::CWaitable*> list;
            for (Platform::CWaitable* handle : Sync())
                if (auto it = m_watches.find(handle);
                    it != m_watches.end() && it->second.m_signalled)
                    list.push_back(handle);
            return list;
        }();
        for (Platform::CWaitable* handle : signalled) {
            // A callback before this one may have closed the handle: only a handle that is still
            // in the list is touched.
            const std::vector<Platform::CWaitable*> current = Sync();
            auto it = m_watches.find(handle);
            if (std::find(current.begin(), current.end(), handle) == current.end() ||
                it == m_watches.end())
                continue;
            it->second.m_signalled = false;
            // An auto-reset object may have been taken by another waiter meanwhile.
            if (handle->TryAcquire() && m_signalled)
                m_signalled(handle);
            Sync();
            if (auto again = m_watches.find(handle); again != m_watches.end())
                again->second.m_notifier->setEnabled(true);
        }
        m_serving = false;
    }

    bool RunOnce(int timeoutMs)
    {
        Sync();
        bool anySignalled = false;
        for (auto& [handle, watch] : m_watches)
            anySignalled |= watch.m_signalled;
        if (!anySignalled) {
            QTimer timer;
            if (timeoutMs >= 0) {
                timer.setSingleShot(true);
                timer.start(timeoutMs);
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        ServeSignalled();
        return m_core.ProcessMessages();
    }

    CGUICoreInterface& m_core;
    HandlesFn m_handles;
    SignalledFn m_signalled;
    std::map<Platform::CWaitable*, CWatch> m_watches;
    bool m_serving = false;
};

CMessageLoop::CMessageLoop(CGUICoreInterface& core, HandlesFn handles, SignalledFn signalled)
    : m_impl(std::make_unique<CImpl>(core, std::move(handles), std::move(signalled)))
{
}

CMessageLoop::~CMessageLoop() = default;

void CMessageLoop::Run()
{
    while (m_impl->RunOnce(-1)) {
    }
}

bool CMessageLoop::RunOnce(int timeoutMs)
{
    return m_impl->RunOnce(timeoutMs);
}
