/*
 * Checks RunApplication, which connects tracing, builds the application through the registered
 * factory with the product name and instance pointer, runs it and destroys it. It disconnects
 * tracing last and returns the value from Run. g_observed records what the test application saw
 * while it was alive, and the test checks it after the runner returns. UseFileMode points tracing
 * at an empty server so the log goes to a CSV file in the program folder. Each test deletes that
 * file when it ends.
 */
#include "shared/application.h"

#include "shared/trace.h"
#include "tracetesthelpers.h"

#include <gtest/gtest.h>

using namespace TestHelpers;

namespace {

// Shared by every test in this file, so each test reads only the fields its own run sets.
struct Observed
{
    bool traceDuringRun = false;
    bool fileModeDuringRun = false;
    bool destroyed = false;
    const char* productName = nullptr;
    void* instance = nullptr;
};
Observed g_observed;

class CTestApplication : public CApplicationInterface
{
public:
    // The destructor records whether tracing was still connected when the runner destroyed the
    // application.
    ~CTestApplication() override { g_observed.destroyed = CTraceLog::GetExisting() != nullptr; }
    int Run() override
    {
        CTraceLog* log = CTraceLog::GetExisting();
        g_observed.traceDuringRun = log != nullptr;
        g_observed.fileModeDuringRun = log && log->IsFileMode();
        KV_INFO("running");
        // RunApplication must pass this value through as its own result.
        return 7;
    }
};

std::unique_ptr<CApplicationInterface> MakeTestApplication(const char* productName, void* instance)
{
    g_observed.productName = productName;
    g_observed.instance = instance;
    return std::make_unique<CTestApplication>();
}

std::unique_ptr<CApplicationInterface> MakeNothing(const char*, void*)
{
    return nullptr;
}

// The channel name includes the product, and an empty server value makes tracing fall back to the
// file mode.
std::string UseFileMode(const std::string& product)
{
    ::setenv("KELVORA_TRACE_CHANNEL", ("kvtest app " + product).c_str(), 1);
    ::setenv("KELVORA_TRACE_SERVER", "", 1);
    return Platform::GetProgramFolder() + "trace-" + product + ".csv";
}

} // namespace

TEST(Application, RunnerConnectsRunsDestroysAndDisconnects)
{
    const std::string product = "apptest-" + std::to_string(::getpid());
    const std::string path = UseFileMode(product);
    RegisterApplicationFactory(&MakeTestApplication);
    int instance = 0;
    CTraceObserver observer;
    EXPECT_EQ(RunApplication(product.c_str(), &instance), 7);
    EXPECT_EQ(CTraceLog::GetExisting(), nullptr) << "the runner disconnects last";
    EXPECT_TRUE(g_observed.traceDuringRun);
    EXPECT_TRUE(g_observed.fileModeDuringRun);
    EXPECT_TRUE(g_observed.destroyed) << "the application is destroyed before the disconnection";
    EXPECT_EQ(std::string(g_observed.productName), product);
    EXPECT_EQ(g_observed.instance, &instance);
    std::vector<std::string> texts;
    for (const ObservedLine& line : observer.lines)
        texts.push_back(line.text);
    ASSERT_GE(texts.size(), 3u);
    // With no server, the first trace line is the connection failure, then "running" from Run,
    // then the disconnect line last.
    EXPECT_EQ(texts.front(), "Unable to connect trace server. ERR=0");
    EXPECT_EQ(texts[texts.size() - 2], "running");
    EXPECT_EQ(texts.back(), "Disconnected from trace server.");
    ::unlink(path.c_str());
}

TEST(Application, NoApplicationMeansExitCodeMinusOne)
{
    const std::string product = "apptest-none-" + std::to_string(::getpid());
    const std::string path = UseFileMode(product);
    RegisterApplicationFactory(&MakeNothing);
    CTraceObserver observer;
    // A factory that returns null makes the runner report an error and return -1, and it still
    // disconnects tracing.
    EXPECT_EQ(RunApplication(product.c_str(), nullptr), -1);
    bool reported = false;
    for (const ObservedLine& line : observer.lines)
        reported = reported || line.type == mtError;
    EXPECT_TRUE(reported);
    EXPECT_EQ(CTraceLog::GetExisting(), nullptr);
    ::unlink(path.c_str());
}
