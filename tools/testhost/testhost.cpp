// kelvora-testhost: a GUI core with one dummy plug-in ("TestPlugin") and a small application.
//
//     kelvora-testhost [--veto-exit] [--no-user-folder] [--refuse-deactivation]
//
// --veto-exit            the plug-in refuses every exit request (also a checkable menu item)
// --no-user-folder       no per-user settings sub-path: settings in <program folder>/core and the
//                        exit question without a profile
// --refuse-deactivation  the plug-in refuses to be switched off (also a checkable menu item)
//
// What the plug-in offers: "New Item" (Ctrl+N) counts its runs in the status bar, "Refresh" (F5),
// "Hold" (Ctrl+H) a key-state command that reports press and release, the tool window "Notes"
// with an edit field, and a configuration block. The application adds "Signal Event", which sets
// a manual-reset event that the message loop serves (and resets) once. Everything the commands do
// is written to the trace log with the prefix "testhost: ".
#include "guicore/guiapplication.h"
#include "guicore/guicore.h"
#include "guicore/messageloop.h"
#include "platform/kernelobjects.h"
#include "platform/paths.h"
#include "shared/application.h"
#include "shared/keytable.h"
#include "shared/trace.h"

#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// main fills these switches from the command line before RunApplication, so the plug-in's
// Initialize and the application's Run see the final values.
struct COptions
{
    bool vetoExit = false;
    bool noUserFolder = false;
    bool refuseDeactivation = false;
};
COptions g_options;

// DefineCommand registers each command under this local id, ExecuteCommand switches on it, and
// Deactivate undefines all five, so a new command needs an entry in all three places.
enum TestCommand
{
    tcNewItem = 0,
    tcRefresh = 1,
    tcHold = 2,
    tcVetoExit = 3,
    tcRefuseDeactivation = 4,
};

// Tells the trace log about every automatic key repeat the program receives, so that a test can
// see that a held key really repeats while its command still runs once.
class CRepeatWatcher : public QObject
{
public:
    // The filter only observes: returning false lets every event, repeats included, go on to its
    // target unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
            static_cast<QKeyEvent*>(event)->isAutoRepeat())
            KV_INFO("testhost: key repeat");
        return false;
    }
};

class CTestPlugin final : public CPluginInterface
{
public:
    void AcceptMessage(CMessageParam& result, int message, CMessageParam p1, CMessageParam p2,
                       CMessageParam, CMessageParam, CMessageParam, CMessageParam) override
    {
        switch (message) {
        case pmPluginsCreated:
            KV_INFO("testhost: plugins created");
            break;
        case pmQueryExit:
            KV_INFO("testhost: exit asked, " << (m_vetoExit ? "refused" : "agreed"));
            // Setting result to true returns the veto. When m_vetoExit is false, result stays as
            // the core passed it and the exit may go ahead.
            if (m_vetoExit)
                result = CMessageParam::Bool(true);
            break;
        case pmCommandKeyState:
            // For a key-state command, p1 carries the command id and p2 whether the key went down.
            // Holding Ctrl+H logs "key pressed for command 2", and letting go logs the released
            // line.
            KV_INFO("testhost: key " << (p2.GetBool() ? "pressed" : "released") << " for command "
                                     << p1.GetInt());
            break;
        default:
            break;
        }
    }

    CString GetName() override { return "TestPlugin"; }

    // The core calls this with the local id given to DefineCommand. tcHold has no case and falls
    // to default, so Hold shows up only through the key-state messages.
    void ExecuteCommand(int localId) override
    {
        switch (localId) {
        case tcNewItem:
            // The count lives in this object until SaveConfiguration writes it; after three runs
            // the status bar reads "New Item runs: 3".
            ++m_items;
            KV_INFO("testhost: New Item " << m_items);
            m_core->SetStatusText(CString::Formatted("New Item runs: %d", m_items));
            break;
        case tcRefresh:
            KV_INFO("testhost: Refresh");
            break;
        case tcVetoExit:
            // The core was given the address of m_vetoExit as the item's check state, so flipping
            // the bool and refreshing the menus updates the check mark.
            m_vetoExit = !m_vetoExit;
            KV_INFO("testhost: veto exit " << (m_vetoExit ? "on" : "off"));
            m_core->RefreshMenus();
            break;
        case tcRefuseDeactivation:
            // This is the same toggle as the veto but logs nothing; CanDeactivate reads the new
            // value on its next call.
            m_refuseDeactivation = !m_refuseDeactivation;
            m_core->RefreshMenus();
            break;
        default:
            break;
        }
    }

    bool Initialize(CGUICoreInterface* core) override
    {
        m_core = core;
        // The options are copied into members, so the menu toggles change only this plug-in's
        // state and g_options keeps the start-up values.
        m_vetoExit = g_options.vetoExit;
        m_refuseDeactivation = g_options.refuseDeactivation;
        return true;
    }

    // The core owns the plug-in after CreatePlugins and ends it through Release, which is why Run
    // allocates it with new and never deletes it.
    void Release() override { delete this; }

    bool CanDeactivate() override { return !m_refuseDeactivation; }

    void Activate() override
    {
        KV_INFO("testhost: activate");
        const CCommandIcon noIcon;
        // 'N' with kHotKeyCtrl gives Ctrl+N; the flags put the command in the menu and on the
        // toolbar with its text.
        m_core->DefineCommand(this, "New Item", "File|Items", "Create a new test item", tcNewItem,
                              cfMenu | cfToolbar | cfToolbarText, 'N', kHotKeyCtrl, nullptr,
                              nullptr, noIcon, nullptr, 0);
        m_core->DefineCommand(this, "Refresh", "View|Test", "Refresh the test view", tcRefresh,
                              cfMenu, kVkF1 + 4, 0, nullptr, nullptr, noIcon, nullptr, 0);
        m_core->DefineCommand(this, "Hold", "Control|Test", "Report the key state", tcHold,
                              cfMenu | cfKeyState, 'H', kHotKeyCtrl, nullptr, nullptr, noIcon,
                              nullptr, 0);
        m_core->DefineCommand(this, "Veto Exit", "Tools|Test", "Refuse exit requests", tcVetoExit,
                              cfMenu, 0, 0, nullptr, &m_vetoExit, noIcon, nullptr, 0);
        m_core->DefineCommand(this, "Refuse Deactivation", "Tools|Test",
                              "Refuse to be switched off", tcRefuseDeactivation, cfMenu, 0, 0,
                              nullptr, &m_refuseDeactivation, noIcon, nullptr, 0);

        // A new Notes window is built on each activation. The layout, label and field are its
        // children and are destroyed with it when m_notes is reset.
        m_notes = std::make_unique<QWidget>();
        m_notes->setAccessibleName("Notes");
        auto* layout = new QVBoxLayout(m_notes.get()); // owned by m_notes
        auto* label = new QLabel("Note:", m_notes.get());
        auto* field = new QLineEdit(m_notes.get());
        // UI tests can find the window and the field by these accessible names.
        field->setAccessibleName("Note field");
        label->setBuddy(field);
        layout->addWidget(label);
        layout->addWidget(field);
        m_notes->resize(240, 80);
        m_core->RegisterToolWindow(m_notes.get(), "Notes", "Test", -1, "Notes");
        m_core->ShowToolWindow(m_notes.get());
    }

    void Deactivate() override
    {
        KV_INFO("testhost: deactivate");
        for (int id : {tcNewItem, tcRefresh, tcHold, tcVetoExit, tcRefuseDeactivation})
            m_core->UndefineCommand(this, id);
        // The check covers a Deactivate without a prior Activate. Unregistering comes before the
        // reset so that the core lets go of the widget before it is deleted.
        if (m_notes) {
            m_core->UnregisterToolWindow(m_notes.get());
            m_notes.reset();
        }
    }

    bool LoadConfiguration(const ByteVector& bytes, bool configFile) override
    {
        // This reads the single u32 that SaveConfiguration writes, and fewer than four bytes give
        // false. The count is only logged and m_items is not restored: after saving 3, the next
        // run logs "3 items" but counts from 1 again.
        CByteReader reader(bytes);
        uint32_t items = 0;
        if (!reader.ReadU32(items))
            return false;
        KV_INFO("testhost: configuration loaded (" << (configFile ? "config" : "profile") << "), "
                                                   << items << " items");
        return true;
    }

    bool SaveConfiguration(ByteVector& bytes, bool) override
    {
        // Four bytes hold m_items, the layout LoadConfiguration expects; the bool that tells
        // config file from profile is ignored.
        CByteWriter(bytes).WriteU32(static_cast<uint32_t>(m_items));
        return true;
    }

private:
    // Initialize sets this, and every later call uses it, so Initialize must run before Activate
    // or ExecuteCommand.
    CGUICoreInterface* m_core = nullptr;
    int m_items = 0;
    bool m_vetoExit = false;
    bool m_refuseDeactivation = false;
    std::unique_ptr<QWidget> m_notes;
};

class CTestApplication final : public CApplicationInterface, public CGUIApplicationInterface
{
public:
    void AcceptMessage(CMessageParam&, int message, CMessageParam p1, CMessageParam, CMessageParam,
                       CMessageParam, CMessageParam, CMessageParam) override
    {
        // p1 tells whether the application gained or lost activation; every other message is
        // ignored and the result is left as passed.
        if (message == amAppActivated)
            KV_INFO("testhost: application " << (p1.GetBool() ? "activated" : "deactivated"));
    }

    void ExecuteCommand(int localId) override
    {
        KV_INFO("application command " << localId);
        // Id 0 is Signal Event, defined in Run with no plug-in. Setting the manual-reset event
        // wakes the message loop, which serves it.
        if (localId == 0)
            m_event.Set();
    }

    int Run() override
    {
        GUICorePtr core = CreateGUICore();
        core->CreateSplash(SplashPicture(), 0x004CFF, 0xFFFFFF, QRect(12, 150, 296, 24),
                           QFont("Sans", 10));
        const CString categories[] = {"File",    "View", "Control", "Tools",
                                      "Windows", "Edit", "Help"};
        const QFontMetrics metrics(QApplication::font());
        // Field widths are measured from sample texts in the application font, so "Edit Mode 99"
        // and "999.9 fps" just fit.
        const CStatusBarExtension extensions[] = {
            {0, metrics.horizontalAdvance("Edit Mode 99")},
            {1, metrics.horizontalAdvance("999.9 fps")},
        };
        // Both callbacks accept any data and save nothing.
        CConfigurationCallback callback{"TestHost", [](const ByteVector&, bool) { return true; },
                                        [](ByteVector&, bool) { return true; }};
        const CString documentation =
            CGUICore::JoinPath(CString(Platform_ProgramFolder()), "help/index.html");
        // The counts 7 and 2 must match the arrays above; --no-user-folder passes an empty
        // settings sub-path. On failure the splash is removed and 1 becomes the exit code.
        if (!core->Initialize("Kelvora Test Host", this, categories, 7, extensions, 2, 0,
                              kNoStatusExtension, &callback, 1, documentation,
                              g_options.noUserFolder ? "" : "Vornlab/Kelvora")) {
            core->DestroySplash();
            return 1;
        }
        // Installed after the core's hot-key filter, so it sees the keys first.
        CRepeatWatcher repeats;
        // The filter object lives on this stack frame until Run returns, which covers the whole
        // message loop.
        QCoreApplication::instance()->installEventFilter(&repeats);
        CPluginInterface* plugins[] = {new CTestPlugin()}; // the core releases it
        core->CreatePlugins(plugins, 1);
        // The splash stays up while the plug-ins are created and is removed only afterwards.
        core->DestroySplash();
        // A null plug-in makes Signal Event the application's own command, so its id 0 reaches
        // CTestApplication::ExecuteCommand.
        core->DefineCommand(nullptr, "Signal Event", "Tools|Loop", "Set the test event", 0, cfMenu,
                            0, 0, nullptr, nullptr, CCommandIcon(), nullptr, 0);

        // The first callback names the objects to wait on, and the second runs when one is
        // signalled. A manual-reset event stays set, so without the Reset it would be served on
        // every pass.
        CMessageLoop loop(
            *core, [this] { return std::vector<Platform::CWaitable*>{&m_event}; },
            [this](Platform::CWaitable*) {
                KV_INFO("testhost: event served");
                m_event.Reset();
            });
        loop.Run();

        // The core shuts down first, then the application's own command is removed.
        core->Shutdown();
        core->UndefineCommand(nullptr, 0);
        KV_INFO("testhost: finished");
        return 0;
    }

private:
    Platform::CEvent m_event{Platform::EventReset::Manual};

    static const char* Platform_ProgramFolder();

    // The picture is 320 by 180 with a zigzag of five strokes: stroke 0 runs from (20,90) up to
    // (48,40), stroke 1 from (76,90) down to (104,140), alternating by i % 2.
    static QPixmap SplashPicture()
    {
        QPixmap picture(320, 180);
        picture.fill(QColor(255, 255, 255));
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 76, 0), 3));
        for (int i = 0; i < 5; ++i)
            painter.drawLine(20 + i * 56, 90, 48 + i * 56, 40 + (i % 2) * 100);
        painter.setFont(QFont("Sans", 18, QFont::Bold));
        painter.drawText(QRect(0, 8, 320, 30), Qt::AlignCenter, "Kelvora Test Host");
        return picture;
    }
};

const char* CTestApplication::Platform_ProgramFolder()
{
    // The static local is built on the first call and lives until program end, so the returned
    // pointer stays valid for every caller.
    static const std::string folder = Platform::GetProgramFolder();
    return folder.c_str();
}

std::unique_ptr<CApplicationInterface> MakeApplication(const char*, void*)
{
    // Both arguments are ignored; each call makes a new application object for the framework.
    return std::make_unique<CTestApplication>();
}

} // namespace

int main(int argc, char** argv)
{
    // Options are checked before Qt sees argv. Arguments with a single dash or none are left to
    // Qt, and an unknown double-dash argument ends the program.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--veto-exit") == 0)
            g_options.vetoExit = true;
        else if (std::strcmp(argv[i], "--no-user-folder") == 0)
            g_options.noUserFolder = true;
        else if (std::strcmp(argv[i], "--refuse-deactivation") == 0)
            g_options.refuseDeactivation = true;
        else if (std::strncmp(argv[i], "--", 2) == 0) { // Qt's own options have one dash
            std::printf(
                "usage: kelvora-testhost [--veto-exit] [--no-user-folder] [--refuse-deactivation]\n"
                "  --veto-exit            the test plug-in refuses every exit request\n"
                "  --no-user-folder       settings in <program folder>/core, exit asks first\n"
                "  --refuse-deactivation  the test plug-in refuses to be switched off\n");
            // "--help" prints the usage and exits with 0; any other unknown double-dash option
            // prints the same text and exits with 2.
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    // The GUI application must exist before RunApplication creates the application through the
    // registered factory, and it is released only after that returns.
    EnsureGuiApplication(&argc, argv);
    RegisterApplicationFactory(&MakeApplication);
    const int result = RunApplication("KelvoraTestHost", nullptr);
    ReleaseGuiApplication();
    return result;
}
