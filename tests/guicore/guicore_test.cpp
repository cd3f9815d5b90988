// The core's start-up, messages, plug-in activation, exit request and shut-down, with fake
// plug-ins and a fake application on the offscreen platform.
#include "guicore/guicore.h"

#include "guicore/mainwnd.h"
#include "guicoretesthelpers.h"
#include "platform/paths.h"
#include "support/tracecapture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

// The seven command categories handed to Initialize; the count 7 passed beside them has to stay
// equal to the array's length.
const CString kCategories[] = {"File", "View", "Control", "Tools", "Windows", "Edit", "Help"};
// Two status-bar extensions handed to Initialize with the count 2, which has to stay in step with
// this array.
const CStatusBarExtension kExtensions[] = {{0, 80}, {1, 60}};

// Closes whatever modal box comes up with the given button, and remembers its text.
class CBoxAnswer
{
public:
    // The timer starts polling every 5 ms as soon as the object exists, so it must be built before
    // the call that opens the box; the box's own modal loop keeps the timer firing while that call
    // blocks.
    explicit CBoxAnswer(QMessageBox::StandardButton button)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, button] {
            // Only a QMessageBox is answered; any other modal widget, or none, leaves the tick
            // without effect, and polling goes on until the object is destroyed.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // Title and text are read before the click, because clicking closes the box.
                m_titles.push_back(box->windowTitle().toStdString());
                m_texts.push_back(box->text().toStdString());
                // The click ends the box's modal loop and returns control to the call that opened
                // it.
                box->button(button)->click();
            }
        });
        m_timer.start(5);
    }
    // One entry per answered box, in order, so comparing with a one-element vector proves that
    // exactly one box appeared.
    std::vector<std::string> m_titles, m_texts;

private:
    // Destroying the object stops the timer, so answering ends with the object's scope.
    QTimer m_timer;
};

class GUICoreTest : public ::testing::Test
{
protected:
    // Each test gets its own config folder named after the process id (for pid 4242,
    // kvguicore-4242 under the temp directory), emptied first so leftovers from an earlier run
    // with the same pid do not leak in.
    void SetUp() override
    {
        // The single QApplication has to exist before any widget or core is made.
        TestApplication();
        m_config = fs::temp_directory_path() / ("kvguicore-" + std::to_string(::getpid()));
        fs::remove_all(m_config);
        fs::create_directories(m_config);
        ::setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
        ::setenv("ZIZIZ_LOCAL_CONFIG", (m_config / "config.bin").c_str(), 1);
        // The core is only created here; each test picks its own Initialize arguments.
        m_core = CreateGUICore();
    }
    // Order matters: the core goes first, then the environment variable, then the folder.
    void TearDown() override
    {
        // Destroying the core can still deactivate and release plug-ins and write files, so it
        // happens while the plug-ins and the folder still exist.
        m_core.reset();
        ::unsetenv("ZIZIZ_LOCAL_CONFIG");
        fs::remove_all(m_config);
    }

    // An empty subPath keeps the settings beside the program instead of under XDG_CONFIG_HOME, as
    // the WithoutSubPath test shows.
    bool Initialize(const char* subPath = "Vornlab/Kelvora", const char* documentation = "")
    {
        return m_core->Initialize("Test", &m_application, kCategories, 7, kExtensions, 2, 0,
                                  kNoStatusExtension, nullptr, 0, documentation, subPath);
    }

    // Initialise and hand over the plug-ins (owned by the test; Release only records).
    void Start(std::vector<CFakePlugin*> plugins)
    {
        // ASSERT inside a void helper only returns from the helper, so the calling test goes on
        // running after a failure here.
        ASSERT_TRUE(Initialize());
        // Converted to base pointers because CreatePlugins takes an array of CPluginInterface*,
        // not CFakePlugin*.
        std::vector<CPluginInterface*> given(plugins.begin(), plugins.end());
        ASSERT_TRUE(m_core->CreatePlugins(given.data(), static_cast<int>(given.size())));
    }

    // Keeps the log entries that start with prefix, in their order; for example "First:" keeps
    // "First:activate" and drops "Second:activate".
    std::vector<std::string> Only(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& entry : m_log)
            if (entry.rfind(prefix, 0) == 0)
                out.push_back(entry);
        return out;
    }

    // Plug-ins live as long as the fixture, so a core destroyed in TearDown may still end them.
    CFakePlugin& Plugin(const char* name)
    {
        // emplace_back returns the new unique_ptr, so the reference points at the heap object,
        // which stays put when the vector reallocates.
        return *m_plugins.emplace_back(std::make_unique<CFakePlugin>(name, m_log));
    }

    // Members are destroyed bottom-up: the core first, then the plug-ins and the application it
    // may still call, then the log they write to, and the trace capture last.
    CTraceCapture m_trace;
    fs::path m_config;
    CallLog m_log;
    // Built from m_log, which is declared earlier and is therefore already constructed.
    CFakeApplication m_application{m_log};
    std::vector<std::unique_ptr<CFakePlugin>> m_plugins;
    GUICorePtr m_core;
};

TEST_F(GUICoreTest, StartsInTwoPhasesWithTheTextsInOrder)
{
    char number[16];
    std::snprintf(number, sizeof number, "%.1f", 25.5);
    EXPECT_STREQ(number, "25.5"); // LC_NUMERIC is "C" although Qt set the user's locale
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());

    CFakePlugin& first = Plugin("First");
    CFakePlugin& broken = Plugin("Broken");
    CFakePlugin& last = Plugin("Last");
    // Broken's Initialize fails, so the core has to release it and carry on with the others.
    broken.m_initializeResult = false;
    // Backslashes in the sub-path act as separators, giving three nested folders under
    // XDG_CONFIG_HOME.
    ASSERT_TRUE(m_core->Initialize("Test", &m_application, kCategories, 7, kExtensions, 2, 0,
                                   kNoStatusExtension, nullptr, 0, "", "Vornlab\\Deep\\Kelvora"));
    EXPECT_TRUE(fs::is_directory(m_config / "Vornlab" / "Deep" / "Kelvora"));
    // The settings folder comes back with forward slashes.
    EXPECT_EQ(m_core->GetSettingsFolder().ToStdString(),
              (m_config / "Vornlab/Deep/Kelvora").string());
    CPluginInterface* plugins[] = {&first, &broken, &last};
    ASSERT_TRUE(m_core->CreatePlugins(plugins, 3));

    // Released during CreatePlugins, which is why only two plug-ins remain.
    EXPECT_TRUE(broken.m_released);
    EXPECT_TRUE(m_trace.HasError("Nelze inicialuzovat plugin Broken"));
    ASSERT_EQ(m_core->GetPlugins().size(), 2u);
    EXPECT_TRUE(first.IsActive() && last.IsActive());
    // The fake logs the type and value of the first two parameters, so "0 0/0 0/0" is message 0
    // with both parameters empty.
    EXPECT_EQ(Only("First:"),
              (CallLog{"First:initialize", "First:activate", "First:message 0 0/0 0/0"}));

    // Gathers the information-level trace texts, which are the texts shown during start-up.
    std::vector<std::string> info;
    for (const auto& m : m_trace.Messages())
        if (m.type == mtInformation)
            info.push_back(m.text);
    const char* texts[] = {"Initializing core...",      "Creating plugins...",
                           "Loading configuration...",  "Activating plugin First...",
                           "Activating plugin Last...", "Almost ready..."};
    // Each search starts at the previous match, so the texts must appear in this order, though
    // other texts may come between them.
    auto at = info.begin();
    for (const char* text : texts) {
        at = std::find(at, info.end(), text);
        EXPECT_NE(at, info.end()) << text << " missing or out of order";
    }

    // The core's commands (no profile commands with a per-user folder) and one toggle per plug-in.
    CCommandRegistry& registry = m_core->GetRegistry();
    // With a sub-path, these ids are registered and 14, 16 and 17 are not; the next test shows the
    // reverse without a sub-path.
    for (int id : {1, 2, 3, 4, 13, 15, 18})
        EXPECT_NE(registry.FindRecord(id), nullptr) << id;
    for (int id : {14, 16, 17})
        EXPECT_EQ(registry.FindRecord(id), nullptr) << id;
    // Index 1 finds Last, because Broken was dropped and the indexes follow the surviving
    // plug-ins.
    const CCommandRecord* toggle = registry.FindRecord(registry.LookupId(coTogglePlugin, 1));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->m_text, "Last");
    EXPECT_EQ(toggle->m_description, "Toggle plugin Last");
    EXPECT_EQ(toggle->m_category, "Plugins|Activation");
    // The toggle's check points at last.m_active itself, so its checked state follows the
    // plug-in's own flag.
    EXPECT_EQ(toggle->m_check, &last.m_active);
    // The last edit-mode command is numbered 0 and bound to Alt+0.
    const CCommandRecord* mode10 = registry.FindRecord(ccLastEditMode);
    EXPECT_EQ(mode10->m_text, "0 --");
    EXPECT_EQ(mode10->m_description, "Switch to edit mode 0");
    EXPECT_EQ(mode10->m_keyCode, '0');
    EXPECT_EQ(mode10->m_modifiers, uint32_t(hkAlt));
}

TEST_F(GUICoreTest, WithoutSubPathKeepsTheSettingsBesideTheProgram)
{
    // The documentation path contains a doubled slash.
    ASSERT_TRUE(Initialize("", "/opt/kelvora//help/index.html"));
    std::string program = Platform::GetProgramFolder();
    // GetProgramFolder ends with a separator, which pop_back removes before "/core" is appended.
    program.pop_back();
    EXPECT_EQ(m_core->GetSettingsFolder().ToStdString(), program + "/core");
    EXPECT_TRUE(fs::is_directory(program + "/core"));
    EXPECT_FALSE(m_core->IsPerUser());
    // The doubled slash is collapsed in the stored path.
    EXPECT_EQ(m_core->GetDocumentationPath(), "/opt/kelvora/help/index.html");
    for (int id : {14, 16, 17})
        EXPECT_NE(m_core->GetRegistry().FindRecord(id), nullptr) << id;
}

TEST_F(GUICoreTest, AMissingDocumentationFileIsReported)
{
    // The file is never created, so opening it has to fail.
    const std::string documentation = (m_config / "help" / "index.html").string();
    ASSERT_TRUE(Initialize("Vornlab/Kelvora", documentation.c_str()));
    // The error names the full path that failed to open.
    m_core->ExecuteCommand(ccDocumentation);
    EXPECT_TRUE(m_trace.HasError("Nepodarilo se otevrit dokumentaci " + documentation));
}

TEST_F(GUICoreTest, JoinsPathsWithOneSlash)
{
    EXPECT_EQ(CGUICore::JoinPath("/a/", "/b"), "/a/b");
    EXPECT_EQ(CGUICore::JoinPath("/a", "b/c"), "/a/b/c");
    EXPECT_EQ(CGUICore::JoinPath("/a//", "b"), "/a/b");
}

TEST_F(GUICoreTest, DeliversMessagesToActivePluginsOnly)
{
    CFakePlugin& first = Plugin("First");
    CFakePlugin& second = Plugin("Second");
    CFakePlugin& third = Plugin("Third");
    Start({&first, &second, &third});
    // A deactivated plug-in stays in the list but receives no more messages.
    m_core->TogglePlugin(0); // First off
    ASSERT_FALSE(first.IsActive());
    m_log.clear();

    // CMessageParam::Int(7) is logged as 2/7, and each empty {} parameter as 0/0.
    m_core->BroadcastMessage(50, CMessageParam::Int(7), {}, {}, {}, {}, {});
    EXPECT_EQ(m_log, (CallLog{"Second:message 50 2/7 0/0", "Third:message 50 2/7 0/0"}));

    m_log.clear();
    second.m_answer = 0;
    third.m_answer = 9;
    // QueryMessage stops at the first non-empty answer: Second's Int(0) counts even though its
    // value is zero, so Third is never asked and the log holds one entry.
    CMessageParam answer = m_core->QueryMessage(77, {}, {}, {}, {}, {}, {});
    EXPECT_EQ(answer.GetInt(), 0); // Second answers first, with a non-empty 0
    EXPECT_EQ(answer.m_type, uint32_t(mpInt));
    EXPECT_EQ(m_log.size(), 1u);

    EXPECT_EQ(m_core->SendMessageToPlugin("Third", 77, {}, {}, {}, {}, {}, {}).GetInt(), 9);
    // An inactive plug-in and an unknown name both give an empty result and the same error.
    for (const char* name : {"First", "Nobody"}) {
        EXPECT_TRUE(m_core->SendMessageToPlugin(name, 77, {}, {}, {}, {}, {}, {}).IsEmpty());
        EXPECT_TRUE(
            m_trace.HasError(std::string("Plugin '") + name + "' is not installed or active."));
    }
    EXPECT_EQ(m_core->FindActivePlugin("First"), nullptr);
    EXPECT_EQ(m_core->FindActivePlugin("Third"), &third);

    // An empty name returns the given id unchanged; a named plug-in that is not active gives 0 and
    // an error.
    EXPECT_EQ(m_core->GetUniqueCommandId("", 12), 12);
    EXPECT_EQ(m_core->GetUniqueCommandId("First", 0), 0);
    EXPECT_TRUE(m_trace.HasError("Plugin 'First' is not active."));
}

TEST_F(GUICoreTest, TogglingAsksThePluginAndShowsTheRefusal)
{
    CFakePlugin& stubborn = Plugin("Stubborn");
    stubborn.m_canDeactivate = false;
    Start({&stubborn});
    {
        CBoxAnswer answer(QMessageBox::Ok);
        // Toggling through the command id asks CanDeactivate; a refusal shows one Error box and
        // leaves the plug-in active.
        m_core->ExecuteCommand(m_core->GetRegistry().LookupId(coTogglePlugin, 0));
        EXPECT_EQ(answer.m_titles, std::vector<std::string>{"Error"});
        EXPECT_EQ(answer.m_texts, std::vector<std::string>{"Cannot deactivate Stubborn plugin"});
    }
    EXPECT_TRUE(stubborn.IsActive());
    stubborn.m_canDeactivate = true;
    m_core->TogglePlugin(0);
    EXPECT_FALSE(stubborn.IsActive());
    m_core->TogglePlugin(0);
    EXPECT_TRUE(stubborn.IsActive());
    // The refused attempt leaves no deactivate entry in the log.
    EXPECT_EQ(Only("Stubborn:"),
              (CallLog{"Stubborn:initialize", "Stubborn:activate", "Stubborn:message 0 0/0 0/0",
                       "Stubborn:deactivate", "Stubborn:activate"}));
    // Index 3 is past the only plug-in, so nothing changes and only an error is traced.
    m_core->TogglePlugin(3);
    EXPECT_TRUE(m_trace.HasError("Neplatny index pluginu."));
}

TEST_F(GUICoreTest, ExitCanBeVetoedByPluginsAndTheApplication)
{
    CFakePlugin& first = Plugin("First");
    CFakePlugin& second = Plugin("Second");
    Start({&first, &second});
    m_log.clear();

    // First vetoes by answering the exit query with Int(1).
    first.m_vetoExit = true;
    m_core->ExecuteCommand(ccExitApplication);
    EXPECT_FALSE(m_core->IsFinished());
    EXPECT_EQ(m_log, (CallLog{"First:message 1 0/0 0/0"})); // the first veto ends the round

    first.m_vetoExit = false;
    // Now only the application vetoes; it is asked after every plug-in has agreed, and its query
    // is logged as message 0.
    m_application.m_vetoExit = true;
    m_log.clear();
    m_core->ExecuteCommand(ccExitApplication);
    EXPECT_FALSE(m_core->IsFinished());
    EXPECT_EQ(m_log, (CallLog{"First:message 1 0/0 0/0", "Second:message 1 0/0 0/0",
                              "app:message 0 0 0"}));

    m_application.m_vetoExit = false;
    // ProcessMessages returns true while the core runs and false once it has finished.
    EXPECT_TRUE(m_core->ProcessMessages());
    m_core->ExecuteCommand(ccExitApplication); // a profile is current: no question
    EXPECT_TRUE(m_core->IsFinished());
    EXPECT_FALSE(m_core->ProcessMessages());
}

TEST_F(GUICoreTest, AsksBeforeExitWithoutAProfileAndOnlyYesEnds)
{
    // With an empty sub-path no profile is current, which is what makes the exit question appear.
    ASSERT_TRUE(Initialize(""));
    ASSERT_TRUE(m_core->CreatePlugins(nullptr, 0));
    ASSERT_TRUE(m_core->GetCurrentProfilePath().IsEmpty());
    // All three buttons are tried on the same core; No and Cancel leave it running, so the next
    // round can ask again.
    for (auto button : {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Yes}) {
        // Starts true, so the check fails if the probe never sees the box open.
        bool finishedDuringQuestion = true;
        QTimer probe;
        // Samples IsFinished while the question is showing, to prove the core does not finish
        // before the answer.
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (QApplication::activeModalWidget())
                finishedDuringQuestion = m_core->IsFinished();
        });
        probe.start(1);
        CBoxAnswer answer(button);
        m_core->ExecuteCommand(ccExitApplication);
        // ASSERT stops the test before m_texts[0] would be read from an empty vector.
        ASSERT_EQ(answer.m_titles, std::vector<std::string>{"Warning"});
        EXPECT_EQ(
            answer.m_texts[0],
            "Do you really want to exit application?\n\nIf you press 'Yes' your bloody settings "
            "won't be saved, cos you havn't chosen user profile.");
        EXPECT_FALSE(finishedDuringQuestion);
        EXPECT_EQ(m_core->IsFinished(), button == QMessageBox::Yes);
    }
}

TEST_F(GUICoreTest, ShutsDownInOrderAndDropsTheToggleCommandsFirst)
{
    CFakePlugin& first = Plugin("First");
    CFakePlugin& second = Plugin("Second");
    CFakePlugin& third = Plugin("Third");
    Start({&first, &second, &third});
    // Second is already inactive, so shutdown deactivates only First and Third, in list order,
    // then releases all three in reverse order.
    m_core->TogglePlugin(1);
    m_log.clear();
    ASSERT_TRUE(m_core->Shutdown());
    EXPECT_EQ(m_log, (CallLog{"First:deactivate", "Third:deactivate", "Third:release",
                              "Second:release", "First:release"}));
    EXPECT_TRUE(m_core->GetPlugins().empty());
    EXPECT_TRUE(m_core->IsFinished());
    // After shutdown, no registry entry is left whose owner is the plug-in toggle.
    for (const auto& [id, record] : m_core->GetRegistry().GetRecords())
        EXPECT_NE(m_core->GetRegistry().GetEntry(id).m_owner, coTogglePlugin)
            << record.m_text.c_str();
    // Shutdown writes the file that ZIZIZ_LOCAL_CONFIG names.
    EXPECT_TRUE(fs::exists(m_config / "config.bin"));
}

TEST_F(GUICoreTest, DestroyWithoutShutdownStillEndsThePlugins)
{
    CFakePlugin& first = Plugin("First");
    CFakePlugin& second = Plugin("Second");
    Start({&first, &second});
    m_log.clear();
    m_core.reset(); // Destroy
    // Destruction alone deactivates and releases in the same order that Shutdown uses.
    EXPECT_EQ(m_log, (CallLog{"First:deactivate", "Second:deactivate", "Second:release",
                              "First:release"}));
}

TEST_F(GUICoreTest, AQuitEventEndsTheLoopInOrder)
{
    Start({});
    // The posted Quit is handled by the next ProcessMessages, which returns false, leaves the core
    // finished and traces an error.
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
    EXPECT_FALSE(m_core->ProcessMessages());
    EXPECT_TRUE(m_core->IsFinished());
    EXPECT_TRUE(m_trace.HasError("Tohle nemelo snad ani nastat."));
}

TEST_F(GUICoreTest, MissingResourcesEndTheStart)
{
    const std::string rcc = Platform::GetProgramFolder() + "GUICoreRC.rcc";
    const std::string aside = rcc + ".aside";
    // The resource file is moved aside so that Initialize cannot load it, and it is restored
    // straight after, before the checks, so later tests still find it.
    ASSERT_EQ(std::rename(rcc.c_str(), aside.c_str()), 0);
    const bool initialized = Initialize();
    std::rename(aside.c_str(), rcc.c_str());
    EXPECT_FALSE(initialized);
    EXPECT_TRUE(m_trace.HasError("Pruser nepodarilo se nacist GUICoreRC.rcc."));
    // A failed start leaves no main window.
    EXPECT_EQ(m_core->GetMainWindow(), nullptr);
}

TEST_F(GUICoreTest, ASecondSplashIsRefused)
{
    QPixmap picture(40, 20);
    m_core->CreateSplash(picture, 0x004CFF, 0xFFFFFF, QRect(), QFont());
    // A second splash while one exists is refused with an error.
    m_core->CreateSplash(picture, 0x004CFF, 0xFFFFFF, QRect(), QFont());
    EXPECT_TRUE(m_trace.HasError("Splash already created."));
    // The text is formatted printf-style and also shows up in the trace.
    m_core->SplashPrintf("Activating plugin %s...", "X");
    EXPECT_TRUE(m_trace.Contains("Activating plugin X..."));
    m_core->DestroySplash();
}

} // namespace
