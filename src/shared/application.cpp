#include "shared/application.h"

#include "shared/trace.h"

#include <atomic>

namespace {
std::atomic<ApplicationFactory> g_factory{nullptr};
}

void RegisterApplicationFactory(ApplicationFactory factory)
{
    g_factory.store(factory);
}

int RunApplication(const char* productName, void* instance)
{
    CTraceLog* trace = CTraceLog::GetInstance();
    trace->Connect(productName);
    trace->HookOutputDebugString(nullptr);

    // The common controls need no initialisation on this platform.
    int exitCode = -1;
    ApplicationFactory factory = g_factory.load();
    std::unique_ptr<CApplicationInterface> application =
        factory ? factory(productName, instance) : nullptr;
    if (application) {
        exitCode = application->Run();
        application.reset();
    } else {
        KV_ERROR("Nelze vytvorit aplikaci " << (productName ? productName : ""));
    }
    // No message queue of our own is left to drain here: a window system empties its own.
    trace->Disconnect();
    return exitCode;
}
