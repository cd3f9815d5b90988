/*
 * Drives a CPropertiesList inside a shown CPropertiesWindow with synthetic mouse and key events
 * and checks bound values, editor state and listener notifications. The fixture builds two blocks
 * of rows bound to its own member variables, so a test reads the member to see what was committed,
 * and CRecordingListener records the order of changing, changed and finished notifications. Edit
 * starts and focus-loss ends are posted events, so interactions are followed by Settle before
 * state is checked. Later tests cover edits whose rows, list contents or window go away meanwhile,
 * and a listener that rebuilds the list from inside a notification.
 */
#include "shared/propertieslist.h"

#include "proptesthelpers.h"
#include "shared/hotkeyprop.h"
#include "shared/propertieswindow.h"
#include "shared/propext.h"
#include "support/tracecapture.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QShortcut>
#include <QTest>

namespace {

using PropTest::CBeepCounter;
using PropTest::CRecordingListener;
using Events = std::vector<std::string>;

// Runs what the list posted (edit starts, focus-loss ends) without waiting for time to pass.
void Settle()
{
    // Several rounds are run so that events posted while earlier posted events are handled also
    // get processed.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A window with two blocks:
//   0 "Block A"   1 "Width" (0…100, spinner)   2 "Read only"   3 "Rate" (double)   4 "Keep" (bool)
//   5 "Block B"   6 "Secret" (value hidden)    7 "Name" (text)
class PropertiesListTest : public ::testing::Test
{
protected:
    // Each test gets a fresh window; the fourth constructor argument points to the row's flags, so
    // rows with nullptr there are editable while readOnly and hidden mark two rows.
    void SetUp() override
    {
        PropTest::Application();
        window = std::make_unique<CPropertiesWindow>("Test properties");
        list = window->GetList();
        // The listener is attached before rows are added, and its events are cleared at the end so
        // a test sees only its own.
        list->AddListener(&listener);
        list->AddItem(std::make_unique<CPropertyBlockHeader>("Block A", "The first block."));
        // AddItem returns the typed row, kept so tests can compare it with the editing or selected
        // property.
        width = list->AddItem(std::make_unique<CIntProperty>(
            "Width", "Width in percent.", 1, nullptr, MakeSpinner<int32_t>(&widthValue, 0, 100),
            &widthValue, RangeValidator<int32_t>(0, 100)));
        list->AddItem(std::make_unique<CIntProperty>("Read only", "Cannot change.", 2, &readOnly,
                                                     nullptr, &fixedValue,
                                                     RangeValidator<int32_t>(0, 100)));
        rate = list->AddItem(
            std::make_unique<CDoubleProperty>("Rate", "Frames per second.", 3, nullptr, nullptr,
                                              &rateValue, RangeValidator<double>(0.0, 1000.0)));
        keep = list->AddItem(std::make_unique<CBoolChoiceProperty>(
            "Keep", "Keep all frames.", 4, nullptr, nullptr, &keepValue, BoolChoices()));
        list->AddItem(std::make_unique<CPropertyBlockHeader>("Block B", "The second block."));
        list->AddItem(std::make_unique<CIntProperty>("Secret", "Hidden value.", 6, &hidden, nullptr,
                                                     &secretValue,
                                                     RangeValidator<int32_t>(0, 100)));
        name = list->AddItem(
            std::make_unique<CTextProperty>("Name", "A name.", 7, nullptr, nullptr, &nameValue));
        window->resize(320, 400);
        window->show();
        // Cell rectangles and clicks need a laid-out visible window, so setup waits until it is
        // exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        listener.events.clear();
    }

    void TearDown() override
    {
        // A test may have destroyed the window already, and then the list pointer must not be
        // used.
        if (window)
            list->RemoveListener(&listener);
        window.reset();
        // Runs what the teardown posted before the next test starts.
        Settle();
    }

    // Five pixels into the value cell, away from the spinner and drop buttons at its right end, so
    // a click here opens the text editor.
    QPoint ValuePoint(int row) const
    {
        const QRect cell = list->GetCellRect(row, 1);
        return QPoint(cell.left() + 5, cell.center().y());
    }
    QPoint NamePoint(int row) const { return list->GetCellRect(row, 0).center(); }

    void Click(QPoint point, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(list->viewport(), button, modifiers, point);
        Settle();
    }

    // Null when no edit runs or when the editor is not a QLineEdit, such as a choice drop-down.
    QLineEdit* TextEditor() const
    {
        CProperty* editing = list->GetEditingProperty();
        return editing ? qobject_cast<QLineEdit*>(editing->GetEditorWindow()) : nullptr;
    }

    // Replaces the editor's text as a user would.
    void Type(const QString& text)
    {
        QLineEdit* editor = TextEditor();
        ASSERT_NE(editor, nullptr);
        // Selecting all first makes the typed text replace the old text rather than add to it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
    }

    int32_t widthValue = 30;
    int32_t fixedValue = 1;
    double rateValue = 25.0;
    bool keepValue = true;
    int32_t secretValue = 9;
    CString nameValue = "abc";
    uint32_t readOnly = kPropertyReadOnly;
    uint32_t hidden = kPropertyValueHidden;
    std::unique_ptr<CPropertiesWindow> window;
    CPropertiesList* list = nullptr;
    CIntProperty* width = nullptr;
    CDoubleProperty* rate = nullptr;
    CBoolChoiceProperty* keep = nullptr;
    CTextProperty* name = nullptr;
    CRecordingListener listener;
};

TEST_F(PropertiesListTest, InvalidTextTurnsRedAndEnterBeepsOnceKeepingTheValue)
{
    // Counts beeps while it lives.
    CBeepCounter beeps;
    Click(ValuePoint(1));
    ASSERT_EQ(list->GetEditingProperty(), width);
    QLineEdit* editor = TextEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "30");
    EXPECT_EQ(editor->accessibleName(), "Width");
    // Red text marks invalid input; the start value 30 must not be red.
    EXPECT_NE(editor->palette().color(QPalette::Text), QColor(255, 0, 0));

    // 101 is past the 0..100 range, so the text turns red and Enter beeps once, keeps 30, leaves
    // the editor open and notifies nothing.
    Type("101");
    EXPECT_EQ(editor->palette().color(QPalette::Text), QColor(255, 0, 0));
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();
    EXPECT_EQ(beeps.count, 1);
    EXPECT_EQ(widthValue, 30);
    EXPECT_EQ(list->GetEditingProperty(), width); // the editor stays open
    EXPECT_TRUE(listener.Changes().empty());

    Type("100");
    EXPECT_NE(editor->palette().color(QPalette::Text), QColor(255, 0, 0));
}

TEST_F(PropertiesListTest, ValidEnterCommitsInOrder)
{
    Click(ValuePoint(3));
    ASSERT_EQ(list->GetEditingProperty(), rate);
    // Spaces are trimmed and the comma is read as decimal point, giving 12.5; the finish carries 1
    // for a committed change, while a cancelled drag below ends with 0.
    Type(" 12,5 ");
    QTest::keyClick(TextEditor(), Qt::Key_Enter);
    Settle();
    EXPECT_EQ(rateValue, 12.5);
    EXPECT_EQ(listener.Changes(), (Events{"changing Rate", "changed Rate", "finished Rate 1"}));
    EXPECT_EQ(list->GetEditingProperty(), nullptr);
    // After the commit focus returns to the list, unless no widget has focus at all.
    EXPECT_TRUE(list->hasFocus() || !QApplication::focusWidget());
}

TEST_F(PropertiesListTest, EnterOnUnchangedTextCommitsNothing)
{
    rateValue = 1.0 / 3.0; // shown with 6 digits; writing it back would round it
    Click(ValuePoint(3));
    ASSERT_NE(TextEditor(), nullptr);
    QTest::keyClick(TextEditor(), Qt::Key_Return);
    Settle();
    EXPECT_EQ(rateValue, 1.0 / 3.0);
    EXPECT_TRUE(listener.Changes().empty());
    EXPECT_EQ(list->GetEditingProperty(), nullptr);
}

TEST_F(PropertiesListTest, EscapeCancels)
{
    Click(ValuePoint(1));
    Type("77");
    // Escape drops the typed 77 and ends the edit without notifications.
    QTest::keyClick(TextEditor(), Qt::Key_Escape);
    Settle();
    EXPECT_EQ(widthValue, 30);
    EXPECT_TRUE(listener.Changes().empty());
    EXPECT_EQ(list->GetEditingProperty(), nullptr);
}

TEST_F(PropertiesListTest, EditorKeysAreClaimedBeforeShortcuts)
{
    int fired = 0;
    // Window-wide shortcuts on Return, Escape and Tab would fire if the editor let these keys
    // pass; fired must stay 0 through a commit and a cancel.
    for (auto key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Tab}) {
        auto* shortcut = new QShortcut(QKeySequence(key), window.get());
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, [&] { ++fired; });
    }
    Click(ValuePoint(1));
    Type("44");
    QTest::keyClick(TextEditor(), Qt::Key_Return);
    Settle();
    EXPECT_EQ(widthValue, 44);
    Click(ValuePoint(1));
    QTest::keyClick(TextEditor(), Qt::Key_Escape);
    Settle();
    EXPECT_EQ(fired, 0);
}

TEST_F(PropertiesListTest, AnApplicationWideHotKeyFilterCannotTakeTheEditorKeys)
{
    PropTest::CGreedyHotKeys hotKeys; // installed before the edit starts, as at program start
    Click(ValuePoint(1));
    Type("45");
    QTest::keyClick(TextEditor(), Qt::Key_Return);
    Settle();
    EXPECT_EQ(widthValue, 45);
    Click(ValuePoint(1));
    Type("46");
    QTest::keyClick(TextEditor(), Qt::Key_Escape);
    Settle();
    EXPECT_EQ(widthValue, 45);
    EXPECT_EQ(list->GetEditingProperty(), nullptr);
    EXPECT_EQ(hotKeys.taken, 0);
    // Without an edit the filter has the keys again.
    list->setFocus();
    // With no edit running, Escape on the list reaches the filter, which takes it.
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_EQ(hotKeys.taken, 1);
}

TEST_F(PropertiesListTest, CollapseByTheFirst14PixelsAndByLeftRight)
{
    ASSERT_EQ(list->GetRowCount(), 8);
    const QRect header = list->GetCellRect(0, 0);
    // Only a click within the first 14 pixels of the header row toggles the block: offset 30 does
    // nothing, 5 collapses to 4 rows and 13 expands again.
    Click(QPoint(header.left() + 30, header.center().y())); // outside the toggle area
    EXPECT_EQ(list->GetRowCount(), 8);
    Click(QPoint(header.left() + 5, header.center().y()));
    EXPECT_EQ(list->GetRowCount(), 4); // Block A alone, then Block B and its two rows
    EXPECT_EQ(list->GetRowItem(1)->GetName().ToStdString(), "Block B");
    Click(QPoint(header.left() + 13, header.center().y()));
    EXPECT_EQ(list->GetRowCount(), 8);

    list->setFocus();
    // Row 5 is the "Block B" header; Left collapses it to 6 rows, a second Left changes nothing
    // and Right expands it.
    list->SelectRow(5);
    QTest::keyClick(list, Qt::Key_Left);
    EXPECT_EQ(list->GetRowCount(), 6);
    QTest::keyClick(list, Qt::Key_Left); // already collapsed: nothing changes
    EXPECT_EQ(list->GetRowCount(), 6);
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_EQ(list->GetRowCount(), 8);
}

TEST_F(PropertiesListTest, CollapsingEndsTheEditFirst)
{
    Click(ValuePoint(3));
    Type("50");
    // Collapsing while Rate is being edited commits the typed 50 first, with the full set of
    // notifications.
    list->SetCollapsed(CPropertiesList::ToHeader(list->GetRowItem(0)), true);
    Settle();
    EXPECT_EQ(list->GetEditingProperty(), nullptr);
    EXPECT_EQ(rateValue, 50.0);
    EXPECT_EQ(listener.Changes(), (Events{"changing Rate", "changed Rate", "finished Rate 1"}));
}

TEST_F(PropertiesListTest, ClickOnTheRowBeingEditedEndsTheEditAndOpensNothing)
{
    // Collects trace errors, which must stay at none when the click lands on the row being edited.
    CTraceCapture trace;
    Click(ValuePoint(3));
    ASSERT_EQ(list->GetEditingProperty(), rate);
    Type("60");
    // The click on the name cell moves focus, which commits 60 and ends the edit without opening
    // another.
    Click(NamePoint(3));
    EXPECT_EQ(list->GetEditingProperty(), nullptr);
    EXPECT_EQ(rateValue, 60.0); // focus moved on: the changed text is committed
    EXPECT_EQ(trace.CountErrors(), 0u);
    // A further click opens the editor again.
    Click(ValuePoint(3));
    EXPECT_EQ(list->GetEditingProperty(), rate);
}

TEST_F(PropertiesListTest, ReadOnlyRowOpensNothing)
{
    // A read-only row is selected, as the description pane shows, but opens no editor.
    Click(ValuePoint(2));
    EXPECT_EQ(list->GetEditingProperty(), nullptr);
    EXPECT_EQ(window->GetDescriptionName(), "Read only");
}

TEST_F(PropertiesListTest, TabSkipsReadOnlyRowsAndStopsAtTheEnd)
{
    Click(ValuePoint(1));
    Type("40");
    // Tab commits 40 and starts editing the next editable row, skipping "Read only", which also
    // becomes the selection.
    QTest::keyClick(TextEditor(), Qt::Key_Tab);
    Settle();
    EXPECT_EQ(widthValue, 40);
    EXPECT_EQ(list->GetEditingProperty(), rate); // "Read only" was skipped
    EXPECT_EQ(list->GetSelectedItem(), rate);

    Click(ValuePoint(7));
    ASSERT_EQ(list->GetEditingProperty(), name);
    Type("xyz");
    // On the last row Tab commits and ends the edit, keeping the row selected.
    QTest::keyClick(TextEditor(), Qt::Key_Tab);
    Settle();
    EXPECT_EQ(nameValue.ToStdString(), "xyz");
    EXPECT_EQ(list->GetEditingProperty(), nullptr);
    EXPECT_EQ(list->GetSelectedItem(), name);
}

TEST_F(PropertiesListTest, InvalidTabBeepsAndFocusLossDropsInvalidText)
{
    CBeepCounter beeps;
    Click(ValuePoint(1));
    Type("abc");
    // Tab on invalid text beeps and keeps the editor open, as Enter does.
    QTest::keyClick(TextEditor(), Qt::Key_Tab);
    Settle();
    EXPECT_EQ(beeps.count, 1);
    EXPECT_EQ(list->GetEditingProperty(), width);
    // eeCommitIfChanged drops invalid text rather than committing it: width stays 30 with no
    // notifications.
    list->EndEdit(eeCommitIfChanged); // what focus loss does
    EXPECT_EQ(widthValue, 30);
    EXPECT_TRUE(listener.Changes().empty());
}

TEST_F(PropertiesListTest, DescriptionPaneFollowsTheSelection)
{
    // The pane shows the selected row's name and description for properties and block headers
    // alike, and empties when all rows go.
    Click(NamePoint(3));
    EXPECT_EQ(window->GetDescriptionName(), "Rate");
    EXPECT_EQ(window->GetDescriptionText(), "Frames per second.");
    Click(NamePoint(5));
    EXPECT_EQ(window->GetDescriptionName(), "Block B");
    EXPECT_EQ(window->GetDescriptionText(), "The second block.");
    list->RemoveAllItems();
    EXPECT_EQ(window->GetDescriptionName(), "");
    EXPECT_EQ(window->GetDescriptionText(), "");
}

TEST_F(PropertiesListTest, BooleanTogglesOnLeftAndRightClick)
{
    // A left click on a boolean value toggles and commits at once without an editor; a right click
    // toggles it back.
    Click(ValuePoint(4));
    EXPECT_FALSE(keepValue);
    EXPECT_EQ(listener.Changes(), (Events{"changing Keep", "changed Keep", "finished Keep 1"}));
    Click(ValuePoint(4), Qt::RightButton);
    EXPECT_TRUE(keepValue);
    EXPECT_EQ(list->GetEditingProperty(), nullptr);
}

TEST_F(PropertiesListTest, SpinnerClickResetAndDrag)
{
    // The top-right corner of the value cell is the upper spinner half; a click there adds 1,
    // taking 30 to 31.
    const QRect cell = list->GetCellRect(1, 1);
    const QPoint upper(cell.right() - 2, cell.top() + 2);
    Click(upper);
    EXPECT_EQ(widthValue, 31);
    EXPECT_EQ(listener.Changes(), (Events{"changing Width", "changed Width", "finished Width 1"}));
    EXPECT_EQ(list->GetEditingProperty(), nullptr); // a click on the spinner opens no editor

    // The right-click reset is a whole committed change.
    listener.events.clear();
    // A right click on the spinner sets the value to 0.
    Click(upper, Qt::RightButton);
    EXPECT_EQ(widthValue, 0);
    EXPECT_EQ(listener.Changes(), (Events{"changing Width", "changed Width", "finished Width 1"}));

    // Press, drag up, release: one changing, a changed per step, one committed finish.
    listener.events.clear();
    // The press alone steps from 0 to 1, and a 20-pixel move upward with the button held gives 20,
    // each step sending a changed.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, upper);
    Settle();
    EXPECT_EQ(widthValue, 1);
    // The move event has the left button in its buttons state, so the list treats it as a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(upper.x(), upper.y() - 20),
                     list->viewport()->mapToGlobal(QPointF(upper.x(), upper.y() - 20)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    EXPECT_EQ(widthValue, 20);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, QPoint(upper.x(), upper.y() - 20));
    Settle();
    EXPECT_EQ(listener.Changes(),
              (Events{"changing Width", "changed Width", "changed Width", "finished Width 1"}));

    // Losing the drag cancels it: the value returns and the finish is not committed.
    listener.events.clear();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, upper);
    Settle();
    QApplication::sendEvent(list->viewport(), &move);
    // Hiding the list mid-drag must leave widthValue at 20 and end with an uncommitted finish.
    list->hide();
    EXPECT_EQ(widthValue, 20);
    EXPECT_EQ(listener.Changes().back(), "finished Width 0");
}

TEST_F(PropertiesListTest, ToolTips)
{
    // Tool tips come from the model's ToolTipRole on the value column: a hidden value gives
    // "<undefined>", an empty text "<empty>" and a header its name.
    auto tip = [&](int row) {
        return list->model()->data(list->model()->index(row, 1), Qt::ToolTipRole).toString();
    };
    EXPECT_EQ(tip(6), "<undefined>");
    EXPECT_EQ(tip(3), "25");
    nameValue = "";
    EXPECT_EQ(tip(7), "<empty>");
    EXPECT_EQ(tip(0), "Block A");
    EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Property");
    EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Value");
}

TEST_F(PropertiesListTest, PostedStartForARowThatWentDoesNothing)
{
    // The press is processed, its edit start is still queued, and the row goes meanwhile.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, ValuePoint(3));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, ValuePoint(3));
    // Collapsing removes row 3 before Settle runs the queued edit start, which must then find no
    // row and open nothing.
    list->SetCollapsed(CPropertiesList::ToHeader(list->GetRowItem(0)), true);
    Settle();
    EXPECT_EQ(list->GetEditingProperty(), nullptr);

    list->SetCollapsed(CPropertiesList::ToHeader(list->GetRowItem(0)), false);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, ValuePoint(4));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, ValuePoint(4));
    // Likewise the queued toggle for Keep must do nothing once RemoveAllItems ran: no
    // notifications and no rows.
    list->RemoveAllItems();
    Settle();
    EXPECT_TRUE(listener.Changes().empty());
    EXPECT_EQ(list->GetRowCount(), 0);
}

TEST_F(PropertiesListTest, RemovingAllRowsDuringAnEditCallsNoListener)
{
    Click(ValuePoint(1));
    Type("99");
    // Removing all rows mid-edit discards the typed 99 without notifying anyone.
    list->RemoveAllItems();
    Settle();
    EXPECT_TRUE(listener.Changes().empty());
    EXPECT_EQ(widthValue, 30);
    EXPECT_EQ(list->GetEditingProperty(), nullptr);
}

TEST_F(PropertiesListTest, DestroyingTheWindowMidEditCallsNoListener)
{
    Click(ValuePoint(1));
    Type("99");
    CTraceCapture trace;
    window.reset(); // the list goes with it, its listener still registered
    Settle();
    EXPECT_TRUE(listener.Changes().empty());
    EXPECT_EQ(widthValue, 30);
    // Destroying the list while a listener is still registered must record this exact trace error
    // and notify no one.
    EXPECT_TRUE(trace.HasError("K tomuhle nemelo nikdy dojit."));
}

// A listener that rebuilds the list from inside a notification, as a dialog does when a row
// changes: the property whose commit is running must survive until it returns.
class CRebuildingListener : public CPropertiesListListener
{
public:
    // Set by the test before any notification arrives.
    CPropertiesList* list = nullptr;
    int32_t value = 0;
    int rebuilds = 0;
    void OnSelectionChanged(CPropertiesList*, CPropertiesListItem*) override {}
    void OnPropertyChanging(CPropertiesList*, CProperty*) override {}
    void OnPropertyChanged(CPropertiesList*, CProperty*) override {}
    // The rebuild destroys the property whose commit is making this call, so the test passes only
    // if the list keeps it alive until the call returns.
    void OnPropertyChangeFinished(CPropertiesList*, CProperty*, bool) override
    {
        ++rebuilds;
        list->RemoveAllItems();
        list->AddItem(std::make_unique<CIntProperty>("Again", "", 0, nullptr, nullptr, &value,
                                                     RangeValidator<int32_t>(0, 9)));
    }
};

TEST_F(PropertiesListTest, ListenerMayRebuildTheListDuringACommit)
{
    CRebuildingListener rebuilder;
    rebuilder.list = list;
    list->AddListener(&rebuilder);
    // One toggle gives one rebuild, after which only "Again" remains.
    Click(ValuePoint(4)); // the boolean toggles and commits
    EXPECT_EQ(rebuilder.rebuilds, 1);
    EXPECT_EQ(list->GetRowCount(), 1);
    list->RemoveListener(&rebuilder);
}

TEST_F(PropertiesListTest, ChoiceDropDownPicksWithEnter)
{
    int32_t location = 4;
    list->RemoveAllItems();
    // The choice values are not consecutive; the current 4 is the third entry, so the drop-down
    // opens on row 2.
    auto* choice = list->AddItem(std::make_unique<CIntChoiceProperty>(
        "Graph location", "", 2, nullptr, nullptr, &location,
        CIntChoiceProperty::Choices{{"Top Left", 1}, {"Top", 2}, {"Left", 4}, {"Hide", 10}}));
    Settle();
    listener.events.clear();
    // The drop button at the right end of the cell opens the list with the current choice.
    const QRect cell = list->GetCellRect(0, 1);
    Click(QPoint(cell.right() - 3, cell.center().y()));
    ASSERT_EQ(list->GetEditingProperty(), choice);
    auto* drop = qobject_cast<QListView*>(choice->GetEditorWindow());
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(drop->currentIndex().row(), 2);
    // Down then Return picks "Hide", 10, with the usual three notifications.
    QTest::keyClick(drop, Qt::Key_Down);
    QTest::keyClick(drop, Qt::Key_Return);
    Settle();
    EXPECT_EQ(location, 10);
    EXPECT_EQ(listener.Changes(), (Events{"changing Graph location", "changed Graph location",
                                          "finished Graph location 1"}));
    // A click on the text steps to the next choice, wrapping.
    Click(ValuePoint(0));
    // A click on the value text steps past the last choice back to the first, giving 1.
    EXPECT_EQ(location, 1);
}

TEST_F(PropertiesListTest, EnterOnTheListStartsEditingTheFocusedRow)
{
    list->setFocus();
    list->SelectRow(3);
    // Ctrl+Return starts no edit; plain Return opens the text editor with all text selected.
    QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier); // with Ctrl: not an edit
    EXPECT_EQ(list->GetEditingProperty(), nullptr);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(list->GetEditingProperty(), rate);
    ASSERT_NE(TextEditor(), nullptr);
    EXPECT_EQ(TextEditor()->text(), "25");
    EXPECT_EQ(TextEditor()->selectedText(), "25");
}

TEST_F(PropertiesListTest, ColumnWidthsReturnToTheirRuleAfterTheUserDragsTheDivider)
{
    // The widths follow ComputePropertyColumnWidths from the viewport width and the widest name,
    // and after a manual resize of the name column the list puts the rule back.
    const PropertyColumnWidths rule =
        ComputePropertyColumnWidths(list->viewport()->width(), list->GetWidestName());
    EXPECT_EQ(list->columnWidth(0), rule.name);
    EXPECT_EQ(list->columnWidth(1), rule.value);
    list->horizontalHeader()->resizeSection(0, 10); // what a drag on the divider does
    Settle();
    EXPECT_EQ(list->columnWidth(0), rule.name);
}

TEST_F(PropertiesListTest, TabInADropDownCommitsTheChoiceAndMovesOn)
{
    int32_t location = 4;
    int32_t after = 0;
    list->RemoveAllItems();
    auto* choice = list->AddItem(std::make_unique<CIntChoiceProperty>(
        "Graph location", "", 2, nullptr, nullptr, &location,
        CIntChoiceProperty::Choices{{"Top Left", 1}, {"Left", 4}, {"Hide", 10}}));
    auto* next = list->AddItem(std::make_unique<CIntProperty>(
        "Width", "", 0, nullptr, nullptr, &after, RangeValidator<int32_t>(0, 9)));
    Settle();
    list->setFocus();
    list->SelectRow(0);
    QTest::keyClick(list, Qt::Key_Return); // no click point: the drop-down opens
    ASSERT_EQ(list->GetEditingProperty(), choice);
    QWidget* drop = choice->GetEditorWindow();
    ASSERT_NE(drop, nullptr);
    // The drop-down has a non-empty accessible name.
    EXPECT_FALSE(drop->accessibleName().isEmpty());
    // Up moves from "Left" to "Top Left", and Tab commits 1 and opens the editor of the next row.
    QTest::keyClick(drop, Qt::Key_Up);
    QTest::keyClick(drop, Qt::Key_Tab);
    Settle();
    EXPECT_EQ(location, 1);
    EXPECT_EQ(list->GetEditingProperty(), next);

    // Escape in the drop-down changes nothing.
    list->EndEdit(eeCancel);
    // The cancel ends the Width edit that Tab opened, so Return can open the drop-down again.
    list->SelectRow(0);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(list->GetEditingProperty(), choice);
    // Down then Escape leaves location at 1 and ends the edit.
    QTest::keyClick(choice->GetEditorWindow(), Qt::Key_Down);
    QTest::keyClick(choice->GetEditorWindow(), Qt::Key_Escape);
    Settle();
    EXPECT_EQ(location, 1);
    EXPECT_EQ(list->GetEditingProperty(), nullptr);
}

TEST(PropertiesListConversions, CheckedConversionsReport)
{
    PropTest::Application();
    CTraceCapture trace;
    CPropertyBlockHeader header("h", "");
    // A checked cast to the wrong item type returns null and reports an error to the trace; the
    // right type passes the pointer through.
    EXPECT_EQ(CPropertiesList::ToProperty(&header), nullptr);
    EXPECT_TRUE(trace.HasError("Spatne pretypovani CPropertiesListItem na CProperty"));
    int32_t v = 0;
    CIntProperty property("p", "", 0, nullptr, nullptr, &v, RangeValidator<int32_t>(0, 1));
    EXPECT_EQ(CPropertiesList::ToHeader(&property), nullptr);
    EXPECT_TRUE(trace.HasError("Spatne pretypovani CPropertiesListItem na CPropertyBlockHeader"));
    EXPECT_EQ(CPropertiesList::ToHeader(&header), &header);
}

} // namespace
