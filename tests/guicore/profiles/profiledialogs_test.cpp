// The three dialogs of profiles and edit modes, driven offscreen.
#include "../settings/settingstesthelpers.h"
#include "guicore/editmodesdialog.h"
#include "guicore/guiapplication.h"
#include "guicore/guicore.h"
#include "guicore/profilesdialog.h"
#include "guicore/settings/profileformat.h"
#include "guicore/switchprofiledialog.h"
#include "shared/propertieslist.h"
#include "support/guiapplicationrelease.h"
#include "support/tracecapture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

namespace {

// Every test shares one application object. The statics keep argc and argv valid for the whole
// process, because any QApplication built from them keeps using them for its whole lifetime.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "profiledialogs_test";
    static char* argv[] = {name, nullptr};
    return *EnsureGuiApplication(&argc, argv);
}

// Answers the next message box with button, and remembers its title and text.
struct CMessageBoxAnswer
{
    QString title;
    QString text;
    // The click is queued with a zero timeout, so it runs only once the event loop spins. That
    // happens inside the modal loop of the message box opened by the next triggered action, so Arm
    // must come before the trigger. The lambda captures this, so the object must outlive the
    // pending timer. If no modal message box is active when the timer fires, nothing is clicked,
    // and title and text keep their earlier values.
    void Arm(QMessageBox::StandardButton button)
    {
        QTimer::singleShot(0, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            title = box->windowTitle();
            text = box->text();
            // The armed button must be one that the active box shows, because its button() lookup
            // is dereferenced without a check.
            box->button(button)->click();
        });
    }
};

// Starts a core with two command categories, no status-bar extensions and no plug-ins. Shutdown
// runs on destruction only if Initialize succeeded, so tests must check ok before relying on the
// core.
class CCore
{
public:
    CCore()
    {
        App();
        m_core = CreateGUICore();
        const CString categories[] = {"File", "View"};
        ok = m_core->Initialize("Test", nullptr, categories, 2, nullptr, 0, kNoStatusExtension,
                                kNoStatusExtension, nullptr, 0, CString(), "Vornlab/Kelvora");
        if (ok)
            m_core->CreatePlugins(nullptr, 0);
    }
    ~CCore()
    {
        if (ok)
            m_core->Shutdown();
    }
    CGUICore& operator*() { return *m_core; }
    bool ok = false;

private:
    GUICorePtr m_core;
};

} // namespace

// The edit-modes dialog must show one header row with one text property per mode under it, and it
// must edit its own copies of the names it was given.
TEST(EditModesDialog, OneBlockOfTenTextPropertiesOverCopies)
{
    App();
    std::array<CString, kEditModeCount> names;
    for (size_t i = 0; i < names.size(); ++i)
        names[i] = DefaultEditModeName(i);
    CEditModesDialog dialog(nullptr, names);
    CPropertiesList* list = dialog.GetPropertyList();
    EXPECT_EQ(list->accessibleName(), "Property Window");
    // One header row plus one row per edit mode gives 11 rows, so row index 10 holds the tenth
    // mode.
    ASSERT_EQ(list->GetRowCount(), 11);
    CPropertiesListItem* block = list->GetRowItem(0);
    ASSERT_NE(CPropertiesList::ToHeader(block), nullptr);
    EXPECT_EQ(block->GetName(), "Edit Mode Names");
    EXPECT_EQ(block->GetDescription(), "Names for edit modes.");
    CPropertiesListItem* tenth = list->GetRowItem(10);
    EXPECT_EQ(tenth->GetName(), "Edit Mode 10");
    EXPECT_EQ(tenth->GetDescription(), "Name for edit mode 10.");
    // The label counts from 1, but the tip shows the current name. The default name for index 9 is
    // "Edit Mode 0", so label and tip differ on this row.
    EXPECT_EQ(tenth->GetTipText(), "Edit Mode 0");

    // Row 4 is mode index 3, because row 0 is the block header. That is why the result is checked
    // through GetNames()[3].
    auto* fourth =
        dynamic_cast<CTextEditablePropertyBase*>(CPropertiesList::ToProperty(list->GetRowItem(4)));
    ASSERT_NE(fourth, nullptr);
    ASSERT_TRUE(fourth->SetFromText("Zoom"));
    EXPECT_EQ(dialog.GetNames()[3], "Zoom");
    EXPECT_EQ(dialog.GetNames()[0], "Edit Mode 1");
    // The array passed to the constructor stays unchanged after the edit, so the dialog works on
    // its own copy of the names.
    EXPECT_EQ(names[3], "Edit Mode 4") << "the dialog edits copies";
}

TEST(SwitchProfileDialog, OkNeedsAProfileAndTheBoxesStartUnchecked)
{
    App();
    std::vector<CKnownProfile> known = {{"/p/a.up", "Ann", false}, {"/p/b.up", "Bob", true}};
    // The third argument selects the known profile at index 1, so the combo starts on the second
    // entry and its path is the selected path.
    CSwitchProfileDialog dialog(nullptr, known, 1);
    auto* combo = dialog.findChild<QComboBox*>("profile");
    auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    ASSERT_TRUE(combo && ok);
    EXPECT_EQ(combo->currentText(), "Bob");
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_FALSE(dialog.IsGuest());
    EXPECT_FALSE(dialog.TakesLayouts());
    EXPECT_EQ(dialog.GetSelectedPath(), "/p/b.up");
    // Index -1 clears the selection, and OK must follow it into the disabled state.
    combo->setCurrentIndex(-1);
    EXPECT_FALSE(ok->isEnabled());

    // With no known profiles nothing can be selected, so OK starts disabled.
    CSwitchProfileDialog empty(nullptr, {}, 0);
    EXPECT_FALSE(empty.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled());
}

// Member order matters: m_home is constructed before m_xdg reads its path. XDG_CONFIG_HOME then
// points the core's per-user settings at the scratch folder, and the local-config variable is held
// unset while the fixture lives.
class ProfilesDialogTest : public ::testing::Test
{
protected:
    CScratchFolder m_home;
    CScopedEnv m_xdg{"XDG_CONFIG_HOME", m_home.Path().c_str()};
    CScopedEnv m_local{"ZIZIZ_LOCAL_CONFIG", nullptr};
    CScratchFolder m_folder;
    CTraceCapture m_trace;
};

TEST_F(ProfilesDialogTest, NewCopyRenameAndDelete)
{
    CCore core;
    ASSERT_TRUE(core.ok);
    (*core).SetProfilesFolder(CString(m_folder.Path()));
    CProfilesDialog dialog(nullptr, *core);
    QTreeView* list = dialog.GetList();
    auto* model = qobject_cast<QStandardItemModel*>(list->model());
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Name");
    const char* const tips[] = {"New profile",          "Copy profile",   "Delete profile",
                                "Import profile",       "Export profile", "Reload profile list",
                                "Load selected profile"};
    // The seven actions are indexed 0 to 6 in the order of the tips. The rest of the test triggers
    // them by these indices: 0 new, 1 copy, 2 delete, 6 load.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(dialog.GetAction(i)->toolTip(), tips[i]);

    dialog.GetAction(0)->trigger();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->item(0)->text(), "New Profile");
    // Copy acts on the current row, which after New is the new profile, hence the name "Copy of
    // New Profile".
    dialog.GetAction(1)->trigger();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->item(list->currentIndex().row())->text(), "Copy of New Profile");

    // A name edited in the list goes into the file, cut to the field.
    const CString copyPath = dialog.SelectedProfile();
    // Editing the item text writes the name into the profile file. Of 60 characters, 49 are kept,
    // and the list item is set back to the stored 49-character name.
    model->item(list->currentIndex().row())->setText(QString(60, 'n'));
    CString name;
    ASSERT_TRUE(ReadProfileName(copyPath.ToStdString(), name));
    EXPECT_EQ(name.ToStdString(), std::string(49, 'n'));
    EXPECT_EQ(model->item(list->currentIndex().row())->text(), QString(49, 'n'));
    // An empty name is rejected and the previous 49-character name stays in the list.
    model->item(list->currentIndex().row())->setText(QString());
    EXPECT_EQ(model->item(list->currentIndex().row())->text(), QString(49, 'n'))
        << "an empty name is refused";

    // The active profile cannot be deleted; another one after Yes.
    (*core).SetCurrentProfilePath(copyPath);
    CMessageBoxAnswer answer;
    // The Information box is answered with Ok. The row count stays 2 because the copy is the
    // active profile.
    answer.Arm(QMessageBox::Ok);
    dialog.GetAction(2)->trigger();
    EXPECT_EQ(answer.title, "Information");
    EXPECT_EQ(answer.text, "Active profile cannot be deleted");
    EXPECT_EQ(model->rowCount(), 2);

    (*core).SetCurrentProfilePath(CString());
    // With no active profile, row 0 may be deleted. Answering No first must keep both rows; only
    // the second attempt, answered Yes, removes one.
    list->setCurrentIndex(model->index(0, 0));
    const QString doomed = model->item(0)->text();
    answer.Arm(QMessageBox::No);
    dialog.GetAction(2)->trigger();
    EXPECT_EQ(answer.title, "Confirm delete");
    EXPECT_EQ(answer.text, "Do you really want do delete profile " + doomed + "?");
    EXPECT_EQ(model->rowCount(), 2);
    list->setCurrentIndex(model->index(0, 0));
    answer.Arm(QMessageBox::Yes);
    dialog.GetAction(2)->trigger();
    EXPECT_EQ(model->rowCount(), 1);

    // "Load selected profile" ends the dialog with that profile.
    list->setCurrentIndex(model->index(0, 0));
    // Action 6 accepts the dialog with the selected row's profile, so result() is Accepted and a
    // path is set.
    dialog.GetAction(6)->trigger();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.GetSelectedPath().IsEmpty());
}
