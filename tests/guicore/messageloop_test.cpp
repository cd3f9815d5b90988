// The message loop's wait handles: served once per signal, never re-entered from a nested loop,
// fetched afresh on every pass.
#include "guicore/messageloop.h"

#include "guicore/guicore.h"
#include "guicoretesthelpers.h"
#include "platform/kernelobjects.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;
using Platform::CEvent;
using Platform::CWaitable;
using Platform::EventReset;

const CString kCategories[] = {"File"};

class MessageLoopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApplication();
        m_config = fs::temp_directory_path() / ("kvloop-" + std::to_string(::getpid()));
        fs::create_directories(m_config);
        ::setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
        m_core = CreateGUICore();
        ASSERT_TRUE(m_core->Initialize("Loop", &m_application, kCategories, 1, nullptr, 0, 0,
                                       kNoStatusExtension, nullptr, 0, "", "Vornlab/Kelvora"));
        ASSERT_TRUE(m_core->CreatePlugins(nullptr, 0));
    }
    void TearDown() override
    {
        m_core->Shutdown();
        m_core.reset();
        fs::remove_all(m_config);
    }

    // Passes until served reaches count (or a generous number of passes went by).
    void RunUntil(const int& served, int count, CMessageLoop& loop)
    {
        for (int pass = 0; pass < 500 && served < count; ++pass)
            loop.RunOnce(10);
    }

    fs::path m_config;
    CallLog m_log;
    CFakeApplication m_application{m_log};
    GUICorePtr m_core;
};

TEST_F(MessageLoopTest, ServesAManualResetEventOnceEvenWhileANestedLoopRuns)
{
    CEvent event(EventReset::Manual);
    int served = 0;
    int nestedPasses = 0;
    CMessageLoop loop(
        *m_core, [&] { return std::vector<CWaitable*>{&event}; },
        [&](CWaitable* handle) {
            EXPECT_EQ(handle, &event);
            ++served;
            // A modal dialog's loop while the event is still set: the notifier must stay quiet
            // and the handle must not be served from in here.
            QEventLoop nested;
            QTimer::singleShot(100, &nested, &QEventLoop::quit);
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, [&] { ++nestedPasses; });
            tick.start(1);
            nested.exec();
            event.Reset();
        });
    event.Set();
    RunUntil(served, 1, loop);
    EXPECT_EQ(served, 1);
    EXPECT_GT(nestedPasses, 0);
    for (int pass = 0; pass < 20; ++pass)
        loop.RunOnce(5);
    EXPECT_EQ(served, 1);

    event.Set(); // served again once the notifier is back
    RunUntil(served, 2, loop);
    EXPECT_EQ(served, 2);
}

TEST_F(MessageLoopTest, TakesAnAutoResetSignalAndFollowsTheHandleList)
{
    auto first = std::make_unique<CEvent>(EventReset::Auto);
    CEvent second(EventReset::Auto);
    std::vector<CWaitable*> handles{first.get(), &second};
    std::vector<CWaitable*> servedHandles;
    int served = 0;
    CMessageLoop loop(
        *m_core, [&] { return handles; },
        [&](CWaitable* handle) {
            servedHandles.push_back(handle);
            ++served;
        });

    first->Set();
    RunUntil(served, 1, loop);
    ASSERT_EQ(servedHandles, std::vector<CWaitable*>{first.get()});
    EXPECT_FALSE(first->IsSet()); // acquired by the loop

    // The first handle goes away (its descriptor closes) between passes; the second one still
    // arrives and nothing waits on the closed descriptor.
    handles = {&second};
    first.reset();
    second.Set();
    RunUntil(served, 2, loop);
    EXPECT_EQ(served, 2);
    EXPECT_EQ(servedHandles.back(), &second);

    // The loop ends when the core is finished.
    m_core->ExecuteCommand(ccExitApplication);
    EXPECT_FALSE(loop.RunOnce(5));
}

} // namespace
