// The commands manager: the working copy's rules without widgets, and the dialog offscreen over a
// core that is never initialised (its commands defined straight into the registry).
#include "guicore/commandsdialog.h"

#include "guicore/guiapplication.h"
#include "guicore/guicore.h"
#include "guicore/mainwnd.h"
#include "shared/hotkeyprop.h"
#include "shared/keytable.h"
#include "shared/propertieslist.h"
#include "support/guiapplicationrelease.h"
#include "support/waitfor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

// The description is always "About " plus the text; the Description column shows it.
CCommandRecord Record(int id, const char* owner, const char* text, const char* category,
                      uint32_t flags, int key = 0, uint32_t modifiers = 0)
{
    CCommandRecord record;
    record.m_uniqueId = id;
    record.m_ownerName = owner;
    record.m_text = text;
    record.m_category = category;
    record.m_description = CString("About ") + text;
    record.m_flags = flags;
    record.m_keyCode = key;
    record.m_modifiers = modifiers;
    return record;
}

// Five commands keyed by identifier: two with no owner, two owned by VideoPC and one by
// Application. Exit's Shift+Esc and Kelvora's plain Esc share a key code but differ in modifiers.
std::map<int, CCommandRecord> SampleRecords()
{
    std::map<int, CCommandRecord> records;
    for (const CCommandRecord& record :
         {Record(1, "", "Exit", "File|XSpecial", cfMenu, kVkEscape, kHotKeyShift),
          Record(2, "", "Kelvora", "Special", 0, kVkEscape),
          Record(19, "VideoPC", "Create Project...", "File|Projects", cfMenu | cfToolbar, 'N',
                 kHotKeyCtrl),
          Record(20, "VideoPC", "play", "Control|Playback", cfMenu | cfToolbar, kVkSpace),
          Record(21, "Application", "Save Results", "file|Results", cfMenu)})
        records[record.m_uniqueId] = record;
    return records;
}

// Returns the row in the working copy's sorted order, not by identifier, or -1 when no command has
// that text.
int RowOf(const CCommandsWorkingCopy& copy, const char* text)
{
    for (int row = 0; row < copy.GetRowCount(); ++row)
        if (copy.GetCommand(row).m_text == text)
            return row;
    return -1;
}

// Because case is ignored, "Control|Playback" comes first, and "file|Results" falls between
// "File|Projects" and "File|XSpecial" by its second part.
TEST(CommandsWorkingCopy, RowsAndCells)
{
    const CCommandsWorkingCopy copy(SampleRecords(), {});
    std::vector<std::string> order;
    for (int row = 0; row < copy.GetRowCount(); ++row)
        order.push_back(copy.GetCommand(row).m_text.ToStdString());
    // category + "|" + text + "|" + owner, without case
    EXPECT_EQ(order, (std::vector<std::string>{"play", "Create Project...", "Save Results", "Exit",
                                               "Kelvora"}));
    struct Case
    {
        const char* command;
        int column;
        const char* text;
    };
    // The columns are name, category, key stroke, M and T for menu and toolbar, owner and
    // description. A command with no owner shows an empty owner cell.
    const Case cases[] = {
        {"Exit", 0, "Exit"},
        {"Exit", 1, "File|XSpecial"},
        {"Exit", 2, "Shift+Esc"},
        {"Exit", 3, "M"},
        {"Exit", 4, ""},
        {"Exit", 5, "About Exit"},
        {"Kelvora", 1, "Special"}, // as its owner defined it
        {"Kelvora", 3, ""},
        {"Create Project...", 2, "Ctrl+N"},
        {"Create Project...", 3, "MT"},
        {"Create Project...", 4, "VideoPC"},
        {"Save Results", 2, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(copy.CellText(RowOf(copy, c.command), c.column), c.text)
            << c.command << " column " << c.column;
    // Cells outside the six columns or outside the rows return a placeholder naming the row and
    // column.
    EXPECT_EQ(copy.CellText(2, 6), "Item 2, Column 6");
    EXPECT_EQ(copy.CellText(-1, 0), "Item -1, Column 0");
}

// Stored settings are keyed by owner, text and category joined with "|", so Exit, which has no
// owner, starts with "|".
TEST(CommandsWorkingCopy, OkKeepsWhatWasNotTouched)
{
    CCommandSettings hidden;
    hidden.m_menu = tsNo;
    CCommandSettings userKey;
    userKey.m_userDefinedKey = true;
    userKey.m_keyCode = 'Q';
    userKey.m_modifiers = kHotKeyCtrl;
    const std::map<CString, CCommandSettings> stored = {
        {"|Exit|File|XSpecial", userKey},
        {"VideoPC|play|Control|Playback", hidden},
        {"Tracker|Follow|Tools|Tracking", hidden}, // a plug-in that is not active now
    };
    CCommandsWorkingCopy copy(SampleRecords(), stored);
    const int exit = RowOf(copy, "Exit");
    const int play = RowOf(copy, "play");
    const int create = RowOf(copy, "Create Project...");
    // Exit shows its user key Ctrl+Q, and play, with its menu set to no, shows only T.
    EXPECT_EQ(copy.CellText(exit, 2), "Ctrl+Q");
    EXPECT_EQ(copy.CellText(play, 3), "T");

    // Only "Create Project..." changes: everything else stays as stored.
    copy.Edit(create).m_toolbar = tsNo;
    std::map<CString, CCommandSettings> result = copy.Commit();
    // Three stored records plus the one for the edited row make four; the Tracker record survives
    // although no row lists it.
    ASSERT_EQ(result.size(), 4u);
    EXPECT_EQ(result["|Exit|File|XSpecial"].m_keyCode, 'Q');
    EXPECT_EQ(result["Tracker|Follow|Tools|Tracking"].m_menu, tsNo);
    EXPECT_EQ(result["VideoPC|Create Project...|File|Projects"].m_toolbar, tsNo);
    // Create Project... has cfMenu and cfToolbar by default; with the toolbar turned off only M is
    // left.
    EXPECT_EQ(copy.CellText(create, 3), "M");

    // Back to automatic drops the record; looking at a row without changing it keeps its record.
    copy.Edit(play).m_menu = tsAutomatic;
    copy.Edit(exit);
    result = copy.Commit();
    EXPECT_EQ(result.count("VideoPC|play|Control|Playback"), 0u);
    EXPECT_EQ(result["|Exit|File|XSpecial"].m_keyCode, 'Q');

    // "User defined" off brings the default key back and the record goes.
    copy.ClearUserKey(exit);
    EXPECT_EQ(copy.CellText(exit, 2), "Shift+Esc");
    EXPECT_EQ(copy.Commit().count("|Exit|File|XSpecial"), 0u);

    // Reset to defaults drops every stored record, the inactive plug-in's too; a row changed
    // afterwards is the only one left.
    copy.ResetAll();
    // After the reset, play shows its defaults again, M and T.
    EXPECT_EQ(copy.CellText(play, 3), "MT");
    EXPECT_TRUE(copy.Commit().empty());
    copy.Edit(play).m_toolbar = tsNo;
    result = copy.Commit();
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result.begin()->first, "VideoPC|play|Control|Playback");
}

// Exit's default Shift+Esc conflicts with nothing. Set by hand to plain Esc, it collides with
// Kelvora, and FindKeyConflict returns that row.
TEST(CommandsWorkingCopy, KeyConflictsAndTakeover)
{
    CCommandsWorkingCopy copy(SampleRecords(), {});
    const int exit = RowOf(copy, "Exit");
    const int focus = RowOf(copy, "Kelvora");
    const int play = RowOf(copy, "play");
    EXPECT_EQ(copy.FindKeyConflict(exit), -1);
    CWorkingCommandSettings& working = copy.Edit(exit);
    working.m_userDefined = true;
    working.m_keyCode = kVkEscape;
    working.m_modifiers = 0;
    EXPECT_EQ(copy.FindKeyConflict(exit), focus);
    // RemoveKey stores the removal as a user-defined empty key, so the committed record has
    // m_userDefinedKey set and key code 0.
    copy.RemoveKey(focus);
    EXPECT_EQ(copy.FindKeyConflict(exit), -1);
    EXPECT_EQ(copy.CellText(focus, 2), "");
    const std::map<CString, CCommandSettings> result = copy.Commit();
    EXPECT_TRUE(result.at("|Kelvora|Special").m_userDefinedKey);
    EXPECT_EQ(result.at("|Kelvora|Special").m_keyCode, 0);
    // A command without key never conflicts.
    copy.RemoveKey(play);
    EXPECT_EQ(copy.FindKeyConflict(play), -1);
}

// New Track gets Ctrl+N, the same key stroke as Create Project.... The model colours both key
// cells and names the other holder, with its category, in the tooltip.
TEST(CommandsWorkingCopy, ListMarksKeysThatTwoCommandsHold)
{
    std::map<int, CCommandRecord> records = SampleRecords();
    records[22] = Record(22, "Tracker", "New Track", "Tools|Tracking", cfMenu, 'N', kHotKeyCtrl);
    CCommandsWorkingCopy copy(records, {});
    QObject parent;
    // The model is parented to a local QObject, which deletes it when the test ends.
    CCommandsModel model(copy, &parent);
    auto cell = [&](const char* text, int role) {
        return model.data(model.index(RowOf(copy, text), 2), role);
    };
    EXPECT_TRUE(cell("New Track", Qt::ForegroundRole).isValid());
    EXPECT_EQ(cell("New Track", Qt::ToolTipRole).toString().toStdString(),
              "Also the key stroke of \"Create Project...\" (File|Projects)");
    EXPECT_TRUE(cell("Create Project...", Qt::ForegroundRole).isValid());
    // A key no other command holds gets no foreground colour, so the role returns an invalid
    // QVariant.
    EXPECT_FALSE(cell("Exit", Qt::ForegroundRole).isValid());
    EXPECT_EQ(cell("Exit", Qt::DisplayRole).toString(), "Shift+Esc");
}

// Answers the next message box with button when it appears; returns its text through *text.
void AnswerNextBox(QMessageBox::StandardButton button, QString* text = nullptr)
{
    auto* timer = new QTimer; // deletes itself once it answered
    // The box is shown by a blocking call, so only the event loop running inside it can answer;
    // the timer polls every 10 ms, and ticks with no modal message box do nothing.
    QObject::connect(timer, &QTimer::timeout, [timer, button, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (text)
            *text = box->text();
        // Clicking the standard button closes the box with that answer.
        box->button(button)->click();
        timer->stop();
        timer->deleteLater();
    });
    timer->start(10);
}

class CommandsDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureGuiApplication();
        core = CreateGUICore();
        const CString categories[] = {"File", "Control", "Help"};
        ASSERT_TRUE(
            core->GetMainWnd().Create(core.get(), "Kelvora test", categories, 3, nullptr, 0));
        CCommandRegistry& registry = core->GetRegistry();
        const std::map<int, CCommandRecord> records = SampleRecords();
        // Commands 1 and 2 are defined under their own identifiers; the others go through
        // coFirstPlugin and coApplication.
        for (const int id : {1, 2})
            ASSERT_TRUE(registry.DefineWithId(id, records.at(id)));
        ASSERT_TRUE(registry.Define(coFirstPlugin, 1, records.at(19)));
        ASSERT_TRUE(registry.Define(coFirstPlugin, 2, records.at(20)));
        ASSERT_TRUE(registry.Define(coApplication, 1, records.at(21)));
        dialog = std::make_unique<CCommandsDialog>(*core, core->GetMainWindow());
        // The dialog is shown so that its list and options widgets are live.
        dialog->show();
    }
    void TearDown() override
    {
        // The dialog goes before the core it was built on.
        dialog.reset();
        core.reset();
    }

    int Row(const char* text) { return RowOf(dialog->GetWorkingCopy(), text); }
    // Looks up an option row by its name in the properties list. Returns null when the selected
    // command has no such row or when nothing is selected.
    CProperty* Option(const char* name)
    {
        CPropertiesList* list = dialog->GetOptions()->GetList();
        for (int row = 0; row < list->GetRowCount(); ++row)
            if (list->GetRowItem(row)->GetName() == name)
                return CPropertiesList::ToProperty(list->GetRowItem(row));
        return nullptr;
    }
    // Returns null when the row is missing or is not a hotkey property.
    CHotKeyProperty* KeyStroke() { return dynamic_cast<CHotKeyProperty*>(Option("Key stroke")); }

    GUICorePtr core;
    std::unique_ptr<CCommandsDialog> dialog;
};

// Before any selection the options list is empty. Selecting Exit fills six rows, and the
// key-stroke property writes "Shift + Esc" with spaces where the list cell has "Shift+Esc".
TEST_F(CommandsDialog, ListAndOptionsOfTheSelectedCommand)
{
    QAbstractItemModel* model = dialog->GetList()->model();
    ASSERT_EQ(model->rowCount(), 5);
    std::vector<std::string> headers;
    for (int column = 0; column < model->columnCount(); ++column)
        headers.push_back(model->headerData(column, Qt::Horizontal).toString().toStdString());
    EXPECT_EQ(headers, (std::vector<std::string>{"Name", "Category", "Hotkey", "MT", "Plugin",
                                                 "Description"}));
    EXPECT_EQ(dialog->GetOptions()->GetList()->GetRowCount(), 0);

    dialog->SelectRow(Row("Exit"));
    std::vector<std::string> rows;
    CPropertiesList* list = dialog->GetOptions()->GetList();
    for (int row = 0; row < list->GetRowCount(); ++row)
        rows.push_back(list->GetRowItem(row)->GetName().ToStdString());
    EXPECT_EQ(rows, (std::vector<std::string>{"Appearance", "Show in menu", "Show in toolbar",
                                              "Hotkey", "User defined", "Key stroke"}));
    ASSERT_NE(KeyStroke(), nullptr);
    EXPECT_EQ(KeyStroke()->GetText(), "Shift + Esc");
}

// Assigning a key stroke in the options changes only the working copy. The list cell follows after
// an update, while the registry stays empty and the main window still maps Shift+Esc to command 1
// until OK.
TEST_F(CommandsDialog, KeyStrokeMarksUserDefinedAndOkReappliesEveryCommand)
{
    dialog->SelectRow(Row("Exit"));
    KeyStroke()->AssignKeyStroke('Q', kHotKeyCtrl);
    EXPECT_TRUE(dialog->GetWorkingCopy().Edit(Row("Exit")).m_userDefined);
    EXPECT_TRUE(WaitFor([&] {
        return dialog->GetList()->model()->index(Row("Exit"), 2).data().toString() == "Ctrl+Q";
    }));
    // Nothing reaches the registry before OK.
    EXPECT_TRUE(core->GetRegistry().GetSettings().empty());
    EXPECT_EQ(core->GetMainWnd().FindHotKeyCommand(kVkEscape, kHotKeyShift), 1);

    dialog->accept();
    // After OK, Ctrl+Q maps to command 1, and Shift+Esc finds no command, reported as 0.
    EXPECT_EQ(core->GetMainWnd().FindHotKeyCommand('Q', kHotKeyCtrl), 1);
    EXPECT_EQ(core->GetMainWnd().FindHotKeyCommand(kVkEscape, kHotKeyShift), 0);
    const CCommandSettings& stored = core->GetRegistry().GetSettings().at("|Exit|File|XSpecial");
    EXPECT_TRUE(stored.m_userDefinedKey);
    EXPECT_EQ(stored.m_keyCode, 'Q');
    // The registry's record keeps the owner's default.
    EXPECT_EQ(core->GetRegistry().FindRecord(1)->m_keyCode, kVkEscape);
}

// A second dialog starts from the stored settings, so Exit shows Ctrl+Q. Changing only play leaves
// two records: the one kept and the one added.
TEST_F(CommandsDialog, ReopenedDialogChangesOnlyWhatTheUserChanges)
{
    dialog->SelectRow(Row("Exit"));
    KeyStroke()->AssignKeyStroke('Q', kHotKeyCtrl);
    dialog->accept();

    // This dialog has no parent widget; it is never shown, only read, edited and accepted.
    CCommandsDialog again(*core, nullptr);
    EXPECT_EQ(again.GetWorkingCopy().CellText(RowOf(again.GetWorkingCopy(), "Exit"), 2), "Ctrl+Q");
    again.GetWorkingCopy().Edit(RowOf(again.GetWorkingCopy(), "play")).m_toolbar = tsNo;
    again.accept();
    const std::map<CString, CCommandSettings>& stored = core->GetRegistry().GetSettings();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored.at("|Exit|File|XSpecial").m_keyCode, 'Q');
    EXPECT_EQ(stored.at("VideoPC|play|Control|Playback").m_toolbar, tsNo);
    EXPECT_EQ(core->GetMainWnd().FindHotKeyCommand('Q', kHotKeyCtrl), 1);
}

// tsYes adds cfToolbar to the main window's command for Save Results, which has only cfMenu by
// default. Setting tsAutomatic again removes the record, leaving no settings at all.
TEST_F(CommandsDialog, ShowInToolbarGivesAButtonAndAutomaticRemovesTheRecord)
{
    dialog->SelectRow(Row("Save Results"));
    dialog->GetWorkingCopy().Edit(Row("Save Results")).m_toolbar = tsYes;
    dialog->accept();
    const CCommandRecord* shown = nullptr;
    for (const CCommandRecord& command : core->GetMainWnd().GetCommands())
        if (command.m_text == "Save Results")
            shown = &command;
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->m_flags & cfToolbar);

    CCommandsDialog again(*core, nullptr);
    again.GetWorkingCopy().Edit(RowOf(again.GetWorkingCopy(), "Save Results")).m_toolbar =
        tsAutomatic;
    again.accept();
    EXPECT_TRUE(core->GetRegistry().GetSettings().empty());
}

// The setting is stored before a fresh dialog replaces the fixture's one, so the working copy
// starts from it and play shows only T.
TEST_F(CommandsDialog, ResetToDefaultsThenCancelLeavesTheSettings)
{
    CCommandSettings hidden;
    hidden.m_menu = tsNo;
    core->GetRegistry().SetSettings({{"VideoPC|play|Control|Playback", hidden}});
    dialog = std::make_unique<CCommandsDialog>(*core, nullptr);
    EXPECT_EQ(dialog->GetWorkingCopy().CellText(Row("play"), 3), "T");

    QString question;
    // The answer is queued before the call, because ResetAllAsked blocks inside the message box.
    AnswerNextBox(QMessageBox::No, &question);
    dialog->ResetAllAsked();
    EXPECT_EQ(question,
              "Are you sure you want to delete all your command settings and reset them to "
              "defaults?");
    EXPECT_EQ(dialog->GetWorkingCopy().CellText(Row("play"), 3), "T");

    dialog->SelectRow(Row("play"));
    AnswerNextBox(QMessageBox::Yes);
    dialog->ResetAllAsked();
    EXPECT_EQ(dialog->GetWorkingCopy().CellText(Row("play"), 3), "MT");
    // The options now show the row's fresh record.
    EXPECT_EQ(dynamic_cast<CTextualProperty*>(Option("Show in menu"))->GetText(), "Automatic");

    // Cancel discards the reset, so the registry keeps its single record.
    dialog->reject();
    ASSERT_EQ(core->GetRegistry().GetSettings().size(), 1u);
    EXPECT_EQ(core->GetRegistry().GetSettings().begin()->second.m_menu, tsNo);
}

// ResetSelected resets only the selected row, play. Exit keeps its menu set to no, and since it
// has only cfMenu by default, its MT cell is empty.
TEST_F(CommandsDialog, ResetOneRowKeepsTheOthers)
{
    dialog->SelectRow(Row("play"));
    dialog->GetWorkingCopy().Edit(Row("play")).m_menu = tsNo;
    dialog->GetWorkingCopy().Edit(Row("Exit")).m_menu = tsNo;
    dialog->ResetSelected();
    EXPECT_EQ(dialog->GetWorkingCopy().CellText(Row("play"), 3), "MT");
    EXPECT_EQ(dialog->GetWorkingCopy().CellText(Row("Exit"), 3), "");
}

// Choosing plain Esc for Exit asks whether Kelvora should give the key up. No leaves both keys as
// they were and Exit not user defined; Yes moves Esc to Exit and empties Kelvora's key.
TEST_F(CommandsDialog, ATakenKeyIsGivenUpOnlyWhenTheUserSaysSo)
{
    const int exit = Row("Exit");
    const int focus = Row("Kelvora");
    dialog->SelectRow(exit);

    QString question;
    AnswerNextBox(QMessageBox::No, &question);
    KeyStroke()->AssignKeyStroke(kVkEscape, 0);
    // The question is filled in by the timer from inside the message box's loop, so the test waits
    // for it.
    ASSERT_TRUE(WaitFor([&] { return !question.isEmpty(); }));
    EXPECT_TRUE(question.contains("Esc")) << question.toStdString();
    EXPECT_TRUE(question.contains("Kelvora")) << question.toStdString();
    EXPECT_TRUE(WaitFor([&] { return dialog->GetWorkingCopy().CellText(exit, 2) == "Shift+Esc"; }));
    EXPECT_FALSE(dialog->GetWorkingCopy().Edit(exit).m_userDefined);
    EXPECT_EQ(dialog->GetWorkingCopy().CellText(focus, 2), "Esc");

    question.clear();
    AnswerNextBox(QMessageBox::Yes, &question);
    KeyStroke()->AssignKeyStroke(kVkEscape, 0);
    ASSERT_TRUE(WaitFor([&] { return !question.isEmpty(); }));
    EXPECT_TRUE(WaitFor([&] { return dialog->GetWorkingCopy().CellText(focus, 2).IsEmpty(); }));
    EXPECT_EQ(dialog->GetWorkingCopy().CellText(exit, 2), "Esc");
    dialog->accept();
    EXPECT_EQ(core->GetMainWnd().FindHotKeyCommand(kVkEscape, 0), 1);
}

// Escape pressed in the key-stroke editor is taken as the key stroke, not as the dialog's cancel.
// The conflict question appears, Esc goes to play, and the dialog stays open with result 0.
TEST_F(CommandsDialog, EscapeInTheKeyStrokeEditorIsAssignedAndTheDialogStaysOpen)
{
    const int play = Row("play");
    dialog->SelectRow(play);
    dialog->activateWindow();
    CPropertiesList* list = dialog->GetOptions()->GetList();
    // Editing starts on the key-stroke row so that its editor widget exists.
    list->StartEdit(list->GetRowOf(KeyStroke()), std::nullopt, false);
    QWidget* editor = KeyStroke()->GetEditorWindow();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    QString question;
    AnswerNextBox(QMessageBox::Yes, &question); // Escape belongs to "Kelvora"
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !question.isEmpty(); }));
    EXPECT_TRUE(WaitFor([&] { return dialog->GetWorkingCopy().CellText(play, 2) == "Esc"; }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 0);
}

} // namespace
