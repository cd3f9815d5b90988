/*
 * Tests CKeyStrokeEdit, which captures one key stroke with its modifiers, and CHotKeyProperty, a
 * properties-list row bound to a key code and a modifier mask that edits through such a control.
 * The fixture shows a list with a header row and the hot key row bound to its keyCode and
 * modifiers fields. OpenEditor clicks cell (1, 1) to start editing. Escape, Tab, Enter and
 * registered hot keys are expected to be captured as strokes and committed at once, with the
 * changing, changed and finished events reported to the listener.
 */
#include "shared/hotkeyprop.h"

#include "proptesthelpers.h"
#include "shared/keystrokeedit.h"
#include "shared/keytable.h"
#include "shared/propertieslist.h"

#include <gtest/gtest.h>

#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

namespace {

using PropTest::CRecordingListener;
using Events = std::vector<std::string>;

// Runs the event loop several times so queued work, such as closing an editor, finishes before the
// checks.
void Settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST(KeyStrokeEdit, CapturesTheFirstNonModifierKey)
{
    PropTest::Application();
    QWidget window;
    auto* edit = new CKeyStrokeEdit(&window);
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    int shortcutFired = 0;
    // A window shortcut on Escape counts its activations, to show that the edit takes Escape
    // first.
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutFired; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    edit->setFocus();
    QSignalSpy captured(edit, &CKeyStrokeEdit::KeyStrokeCaptured);
    EXPECT_EQ(edit->accessibleName(), "Key stroke");
    EXPECT_EQ(edit->GetDisplayText(), "none");

    // Modifiers alone wait for the key and show what is held.
    QTest::keyPress(edit, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyPress(edit, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(captured.count(), 0);
    EXPECT_EQ(edit->GetDisplayText(), "Ctrl + Shift + ");
    QTest::keyPress(edit, Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(captured.count(), 1);
    // The signal gives the key code, here 0x74 for F5, then the modifier mask.
    EXPECT_EQ(captured.at(0).at(0).toInt(), 0x74);
    EXPECT_EQ(captured.at(0).at(1).toUInt(), kHotKeyCtrl | kHotKeyShift);
    EXPECT_EQ(edit->GetDisplayText(), "Ctrl + Shift + F5");

    // Escape and Tab are keys here: no shortcut fires and the focus stays.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->GetVirtualKey(), 27);
    EXPECT_EQ(shortcutFired, 0);
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(edit->GetVirtualKey(), 9);
    EXPECT_EQ(edit->GetModifiers(), 0u);
    EXPECT_TRUE(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(edit->GetVirtualKey(), 9);
    EXPECT_EQ(edit->GetModifiers(), kHotKeyShift);
    QTest::keyClick(edit, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(edit->GetVirtualKey(), 13);
    EXPECT_EQ(edit->GetDisplayText(), "Alt + Enter");
    // Five strokes were captured: Ctrl+Shift+F5, Escape, Tab, Shift+Tab and Alt+Enter.
    EXPECT_EQ(captured.count(), 5);
}

class HotKeyPropertyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PropTest::Application();
        list = std::make_unique<CPropertiesList>();
        list->AddListener(&listener);
        list->AddItem(
            std::make_unique<CPropertyBlockHeader>("Hotkey", "Command hot key assignment"));
        // The property reads and writes keyCode and modifiers through these pointers.
        property = list->AddItem(std::make_unique<CHotKeyProperty>(
            "Key stroke", "Assigned key stroke.", 0, nullptr, nullptr, &keyCode, &modifiers));
        list->resize(300, 200);
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
        // Clears the events raised while the list was built, so each test sees only its own.
        listener.events.clear();
    }
    void TearDown() override
    {
        // The list is destroyed before Settle so that its deferred deletions run within the test.
        list.reset();
        Settle();
    }

    QWidget* OpenEditor()
    {
        const QRect cell = list->GetCellRect(1, 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        Settle();
        // The editor window, or null if the click opened none.
        return property->GetEditorWindow();
    }

    uint32_t keyCode = 'N';
    uint32_t modifiers = kHotKeyCtrl;
    std::unique_ptr<CPropertiesList> list;
    CHotKeyProperty* property = nullptr;
    CRecordingListener listener;
};

TEST_F(HotKeyPropertyTest, TextOfTheStoredStroke)
{
    // GetText reads the bound fields on every call, so changing them changes the text. Key code 0
    // reads as "none".
    EXPECT_EQ(property->GetText().ToStdString(), "Ctrl + N");
    keyCode = 0;
    EXPECT_EQ(property->GetText().ToStdString(), "none");
    keyCode = 0x74;
    modifiers = kHotKeyShift | kHotKeyCtrl;
    EXPECT_EQ(property->GetText().ToStdString(), "Ctrl + Shift + F5");
}

TEST_F(HotKeyPropertyTest, EscapeAssignsEscape)
{
    QWidget* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    // Escape assigns Escape rather than cancelling. It commits with one changing, one changed and
    // one finished event, then the editor closes.
    QTest::keyClick(editor, Qt::Key_Escape);
    Settle();
    EXPECT_EQ(keyCode, 27u);
    EXPECT_EQ(modifiers, 0u);
    EXPECT_EQ(listener.Changes(),
              (Events{"changing Key stroke", "changed Key stroke", "finished Key stroke 1"}));
    EXPECT_EQ(property->GetEditorWindow(), nullptr);
    EXPECT_EQ(list->GetEditingProperty(), nullptr);
}

TEST_F(HotKeyPropertyTest, ACapturedStrokeCommitsAtOnce)
{
    QWidget* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    QTest::keyPress(editor, Qt::Key_Shift, Qt::ShiftModifier);
    Settle();
    // A modifier alone commits nothing.
    EXPECT_TRUE(listener.Changes().empty());
    QTest::keyPress(editor, Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    Settle();
    EXPECT_EQ(keyCode, 0x74u);
    EXPECT_EQ(modifiers, kHotKeyCtrl | kHotKeyShift);
    EXPECT_EQ(property->GetText().ToStdString(), "Ctrl + Shift + F5");
    // The stroke is committed on the first non-modifier key, which ends the edit.
    EXPECT_EQ(listener.Changes().size(), 3u);
    EXPECT_EQ(list->GetEditingProperty(), nullptr);
}

TEST_F(HotKeyPropertyTest, ARegisteredHotKeyIsCapturedNotRun)
{
    PropTest::CGreedyHotKeys hotKeys;
    keyCode = 'Q';
    // Ctrl+N is captured as the new stroke in place of 'Q', and the hot key helper must record
    // nothing taken.
    QTest::keyClick(OpenEditor(), Qt::Key_N, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(keyCode, uint32_t('N'));
    EXPECT_EQ(modifiers, kHotKeyCtrl);
    QTest::keyClick(OpenEditor(), Qt::Key_Escape);
    Settle();
    EXPECT_EQ(keyCode, 27u);
    EXPECT_EQ(hotKeys.taken, 0);
}

TEST_F(HotKeyPropertyTest, TabAndEnterAreStored)
{
    // Tab and Enter are stored as strokes rather than moving the focus or confirming the edit.
    QTest::keyClick(OpenEditor(), Qt::Key_Tab, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(keyCode, 9u);
    EXPECT_EQ(modifiers, kHotKeyCtrl);
    QTest::keyClick(OpenEditor(), Qt::Key_Return);
    Settle();
    EXPECT_EQ(keyCode, 13u);
    EXPECT_EQ(modifiers, 0u);
}

} // namespace
