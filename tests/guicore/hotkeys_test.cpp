// Hot keys as the application-wide filter dispatches them, and the keyboard filter that leaves
// keys to focused controls.
#include "guicore/hotkeys.h"

#include "guicore/guicore.h"
#include "guicore/keyboardfilter.h"
#include "guicore/mainwnd.h"
#include "guicoretesthelpers.h"
#include "shared/keytable.h"
#include "support/tracecapture.h"

#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPushButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <tuple>

namespace {

namespace fs = std::filesystem;

// Two categories handed to Initialize with the count 2.
const CString kCategories[] = {"File", "Edit"};

// A control that counts the key events that reach it (the ones the dispatcher did not swallow).
class CKeyRecorder : public QWidget
{
public:
    using QWidget::QWidget;
    // Counts presses and releases together; Send only compares the count before and after an
    // event.
    int m_seen = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++m_seen; }
    void keyReleaseEvent(QKeyEvent*) override { ++m_seen; }
};

class HotKeyTest : public ::testing::Test
{
protected:
    // Starts a core with one plug-in, defines four hot-key commands on it, activates the main
    // window, puts a recording control inside it and clears the log, so each test sees only its
    // own calls.
    void SetUp() override
    {
        TestApplication();
        m_config = fs::temp_directory_path() / ("kvhotkeys-" + std::to_string(::getpid()));
        fs::create_directories(m_config);
        ::setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
        m_core = CreateGUICore();
        ASSERT_TRUE(m_core->Initialize("Keys", &m_application, kCategories, 2, nullptr, 0, 0,
                                       kNoStatusExtension, nullptr, 0, "", "Vornlab/Kelvora"));
        CPluginInterface* plugins[] = {&m_plugin};
        ASSERT_TRUE(m_core->CreatePlugins(plugins, 1));
        Define(0, "New", 'N', hkCtrl, cfMenu);
        // With cfKeyState, the command gets press and release as messages instead of an execute
        // call, as the key-state test's log shows.
        Define(1, "Hold", 'H', hkCtrl, cfMenu | cfKeyState);
        // F5 with no modifier, the key that Qt::Key_F5 triggers in the edit-field test.
        Define(2, "Refresh", kVkF1 + 4, 0, cfMenu);
        // The core keeps this pointer, so flipping m_gate enables or disables Ctrl+G at once,
        // without redefining the command.
        Define(3, "Gated", 'G', hkCtrl, cfMenu, &m_gate);
        m_window = m_core->GetMainWindow();
        QApplication::setActiveWindow(m_window);
        // Owned by the main window's host widget.
        m_target = new CKeyRecorder(static_cast<QMainWindow*>(m_window)->centralWidget());
        m_log.clear();
    }
    void TearDown() override
    {
        // The core is shut down before it is destroyed, then the folder is removed.
        m_core->Shutdown();
        m_core.reset();
        fs::remove_all(m_config);
    }

    // The local id is the number the plug-in logs as "Keys:execute <local>" when the hot key
    // fires.
    void Define(int local, const char* text, int32_t key, uint32_t modifiers, uint32_t flags,
                const bool* enable = nullptr)
    {
        ASSERT_TRUE(m_core->DefineCommand(&m_plugin, text, "File|Keys", text, local, flags, key,
                                          modifiers, enable, nullptr, CCommandIcon(), nullptr, 0));
    }

    // Sends a key event to the recording control the way the window system delivers it; true
    // when the key reached the control, false when the dispatcher swallowed it.
    bool Send(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false,
              unsigned long time = 0)
    {
        const int seen = m_target->m_seen;
        QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
        // Each event gets a fresh, increasing time stamp unless one is given; giving two events
        // the same stamp imitates X's repeat pair.
        event.setTimestamp(time ? time : ++m_clock);
        QApplication::sendEvent(m_target, &event);
        // The command runs from a posted event, so the queue is processed before the result is
        // read.
        QCoreApplication::processEvents(); // the posted command runs
        return m_target->m_seen > seen;
    }

    // Runs the event loop until the log holds entry (the release of a key-state key settles
    // after a moment).
    bool WaitFor(const std::string& entry)
    {
        // Waits for at most ten seconds, processing events in slices of up to 10 ms.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (std::find(m_log.begin(), m_log.end(), entry) != m_log.end())
                return true;
        }
        return false;
    }

    CTraceCapture m_trace;
    fs::path m_config;
    CallLog m_log;
    CFakeApplication m_application{m_log};
    CFakePlugin m_plugin{"Keys", m_log};
    GUICorePtr m_core;
    QWidget* m_window = nullptr;
    CKeyRecorder* m_target = nullptr;
    bool m_gate = false;
    unsigned long m_clock = 1000;
};

TEST_F(HotKeyTest, AHeldKeyRunsItsCommandOnce)
{
    // Press, auto-repeat, a release and press pair with one stamp, then the real release: all are
    // swallowed, and the command runs once.
    EXPECT_FALSE(Send(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier));
    EXPECT_FALSE(Send(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier, true));
    // X repeats a held key as a release and a press with one time stamp, not always marked.
    EXPECT_FALSE(Send(QEvent::KeyRelease, Qt::Key_N, Qt::ControlModifier, false, 5000));
    EXPECT_FALSE(Send(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier, false, 5000));
    EXPECT_FALSE(Send(QEvent::KeyRelease, Qt::Key_N, Qt::ControlModifier));
    EXPECT_EQ(m_log, (CallLog{"Keys:execute 0"}));

    // A new press after the release runs the command again, giving a second entry.
    EXPECT_FALSE(Send(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier));
    EXPECT_EQ(m_log.size(), 2u);

    // Not hot keys: N alone, and Ctrl+G while its enable flag is false.
    EXPECT_TRUE(Send(QEvent::KeyPress, Qt::Key_N, Qt::NoModifier));
    EXPECT_TRUE(Send(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier));
    m_gate = true;
    EXPECT_FALSE(Send(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier));
    EXPECT_EQ(m_log.back(), "Keys:execute 3");
}

TEST_F(HotKeyTest, AKeyStateCommandHearsPressAndReleaseOnce)
{
    // Press gives "message 4 2/1 1/1" and release "2/1 1/0": the first parameter carries 1, Hold's
    // local id, and the second goes from 1 to 0.
    EXPECT_FALSE(Send(QEvent::KeyPress, Qt::Key_H, Qt::ControlModifier));
    EXPECT_FALSE(Send(QEvent::KeyRelease, Qt::Key_H, Qt::ControlModifier, false, 7000));
    EXPECT_FALSE(Send(QEvent::KeyPress, Qt::Key_H, Qt::ControlModifier, false, 7000));
    // Ctrl goes up first; the release of H alone still belongs to the command.
    EXPECT_TRUE(Send(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier));
    EXPECT_FALSE(Send(QEvent::KeyRelease, Qt::Key_H, Qt::NoModifier));
    // The release message arrives later, so the test waits for it before checking the whole log.
    ASSERT_TRUE(WaitFor("Keys:message 4 2/1 1/0"));
    // Exactly one press message despite the repeated pair.
    EXPECT_EQ(m_log, (CallLog{"Keys:message 4 2/1 1/1", "Keys:message 4 2/1 1/0"}));
}

TEST_F(HotKeyTest, NothingIsDispatchedUnderAModalDialogOrAMask)
{
    QDialog dialog(m_window);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    // Under an application-modal dialog, Ctrl+N reaches the control instead of running the
    // command.
    EXPECT_TRUE(Send(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier));
    dialog.hide();

    m_window->setEnabled(false); // Qt drops keys to a disabled control itself: only the log tells
    Send(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier);
    m_window->setEnabled(true);
    EXPECT_TRUE(m_log.empty());

    // With Shift masked out, Ctrl+Shift+N is Ctrl+N.
    EXPECT_EQ(m_core->SetHotKeyModifierMask(hkCtrl | hkAlt), 0xFFFFFFFFu);
    EXPECT_FALSE(Send(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(m_log, (CallLog{"Keys:execute 0"}));
}

TEST_F(HotKeyTest, AFocusedEditFieldKeepsTypingKeys)
{
    auto* field =
        new QLineEdit(static_cast<QMainWindow*>(m_window)->centralWidget()); // owned there
    field->show();
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    // Each key goes through ShortcutOverride and then KeyPress, as the window system delivers
    // them; the field keeps Ctrl+N, so nothing runs.
    for (auto [key, modifiers, text] : {std::tuple{Qt::Key_A, Qt::NoModifier, "a"},
                                        std::tuple{Qt::Key_N, Qt::ControlModifier, ""},
                                        std::tuple{Qt::Key_B, Qt::NoModifier, "b"}}) {
        QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, text);
        QApplication::sendEvent(field, &override);
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(field, &press);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(field->text().toStdString(), "ab");
    EXPECT_TRUE(m_log.empty());
    // An edit field does not keep F5, so its command still runs.
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(field, &f5);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_log, (CallLog{"Keys:execute 2"}));
}

// Claims every key by answering the filter's query event with SetKeep(true).
class CWantsEverything : public QWidget
{
public:
    bool event(QEvent* event) override
    {
        if (event->type() == CKeyboardFilterQuery::Type()) {
            static_cast<CKeyboardFilterQuery*>(event)->SetKeep(true);
            return true;
        }
        return QWidget::event(event);
    }
};

TEST(KeyboardFilterTest, LeavesKeysToControlsByClass)
{
    TestApplication();
    QLineEdit edit;
    QComboBox combo;
    QPushButton button;
    QTreeView tree;
    QListView list;
    CWantsEverything custom;
    QWidget plain;
    struct CCase
    {
        QWidget* widget;
        int key;
        uint32_t modifiers;
        bool keeps;
    };
    // Each row gives the control, key, modifiers and whether the control keeps the key: an edit
    // keeps letters and Ctrl+letter but not Ctrl+Shift, Alt, F5, Escape or Tab; a button and a
    // list keep Return but a tree does not; a plain widget keeps nothing.
    const CCase cases[] = {
        {&edit, 'A', 0, true},
        {&edit, 'C', hkCtrl, true},
        {&edit, 'C', hkCtrl | hkShift, false},
        {&edit, '1', hkAlt, false},
        {&edit, kVkF1 + 4, 0, false},
        {&edit, kVkEscape, 0, false},
        {&edit, kVkTab, 0, false},
        {&combo, 'X', 0, true},
        {&combo, kVkEscape, 0, false},
        {&button, kVkReturn, 0, true},
        {&button, 'A', 0, false},
        {&list, kVkReturn, 0, true},
        {&tree, kVkReturn, 0, false},
        {&custom, kVkEscape, hkAlt, true},
        {&plain, 'A', 0, false},
    };
    // One filter instance serves every case, so the answers depend only on the widget and the key.
    CKeyboardFilter& filter = CKeyboardFilter::Instance();
    for (const CCase& c : cases)
        EXPECT_EQ(filter.WidgetKeepsKey(c.widget, HotKeyEntry(c.key, c.modifiers)), c.keeps)
            << c.widget->metaObject()->className() << " key " << c.key << " modifiers "
            << c.modifiers;
}

} // namespace
