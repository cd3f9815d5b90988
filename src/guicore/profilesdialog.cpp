/*
 * Shows the profiles folder as a one-column list that the user can rename in place, with toolbar
 * actions for the profile file operations and a folder chooser. Reload rescans the folder into
 * m_profiles and rebuilds the model row by row, so model row i is m_profiles[i]. The actions that
 * change files reload afterwards to keep that pairing. m_filling makes OnItemChanged ignore texts
 * the dialog sets itself, so only the user's edits rename files. LoadSelected stores the chosen
 * path and accepts, and the caller reads that path and switches.
 */
#include "guicore/profilesdialog.h"

#include "guicore/guicore.h"
#include "guicore/settings/profileformat.h"
#include "shared/trace.h"

#include <QAction>
#include <QBitmap>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Filter for both the import and the export file dialogs.
const char* const kFilter = "User Profiles (*.up);;All Files (*)";

QString ToQt(const CString& text)
{
    // Texts cross between CString and QString as UTF-8 in both directions.
    return QString::fromUtf8(text.c_str());
}

CString FromQt(const QString& text)
{
    return CString(text.toUtf8().toStdString());
}

// The name field holds at most 49 bytes: the editor stops at 49 characters and the writer cuts
// a longer UTF-8 name at a character boundary.
class CNameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setMaxLength(static_cast<int>(kMaxProfileNameLength));
            line->setAccessibleName("Profile name");
        }
        return editor;
    }
};

} // namespace

CProfilesDialog::CProfilesDialog(QWidget* parent, CGUICore& core) : QDialog(parent), m_core(core)
{
    setWindowTitle("User Profiles");
    setAccessibleName("User Profiles");

    auto* toolbar = new QToolBar(this);
    toolbar->setAccessibleName("Profile tools");
    // The strip holds the seven 16x16 icons side by side. Magenta is made transparent.
    QPixmap strip(":/GUICoreRC/bitmaps/201.png");
    if (!strip.isNull())
        strip.setMask(strip.createMaskFromColor(QColor(255, 0, 255)));
    const char* const tips[7] = {"New profile",          "Copy profile",   "Delete profile",
                                 "Import profile",       "Export profile", "Reload profile list",
                                 "Load selected profile"};
    // The index into m_actions follows the order of tips, and the connect calls below rely on that
    // order.
    for (int i = 0; i < 7; ++i) {
        // Icon i is cut at x = i*16; for example, the export icon (i = 4) starts at x = 64.
        // Without the strip, each action gets an empty icon.
        QIcon icon = strip.isNull() ? QIcon() : QIcon(strip.copy(i * 16, 0, 16, 16));
        QAction* action = toolbar->addAction(icon, tips[i]);
        action->setToolTip(tips[i]);
        m_actions[static_cast<size_t>(i)] = action;
    }
    connect(m_actions[0], &QAction::triggered, this, &CProfilesDialog::NewProfile);
    connect(m_actions[1], &QAction::triggered, this, &CProfilesDialog::CopySelected);
    connect(m_actions[2], &QAction::triggered, this, &CProfilesDialog::DeleteSelected);
    connect(m_actions[3], &QAction::triggered, this, &CProfilesDialog::Import);
    connect(m_actions[4], &QAction::triggered, this, &CProfilesDialog::Export);
    // Reloads with the current selection kept.
    connect(m_actions[5], &QAction::triggered, this, [this] { Reload(SelectedProfile()); });
    connect(m_actions[6], &QAction::triggered, this, &CProfilesDialog::LoadSelected);

    m_model = new QStandardItemModel(0, 1, this);
    m_model->setHorizontalHeaderLabels({"Name"});
    // itemChanged also fires for texts the dialog sets itself, which is why m_filling exists.
    connect(m_model, &QStandardItemModel::itemChanged, this, &CProfilesDialog::OnItemChanged);
    m_view = new QTreeView(this);
    m_view->setObjectName("profiles");
    m_view->setAccessibleName("Profiles");
    m_view->setRootIsDecorated(false);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new CNameDelegate(m_view));
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::SelectedClicked);

    // Read-only; only ChooseFolder changes it.
    m_folder = new QLineEdit(ToQt(core.GetProfilesFolder()), this);
    m_folder->setObjectName("folder");
    m_folder->setAccessibleName("Profiles folder");
    m_folder->setReadOnly(true);
    auto* browse = new QPushButton("...", this);
    browse->setObjectName("chooseFolder");
    browse->setAccessibleName("Choose profiles folder");
    connect(browse, &QPushButton::clicked, this, &CProfilesDialog::ChooseFolder);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel("Folder:", this));
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(browse);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setAccessibleName("Close");
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addWidget(m_view, 1);
    layout->addLayout(folderRow);
    layout->addWidget(buttons);
    resize(420, 360);
    // The current profile starts out selected.
    Reload(core.GetCurrentProfilePath());
}

void CProfilesDialog::Reload(const CString& selectPath, bool edit)
{
    m_profiles = ScanProfilesFolder(m_core.GetProfilesFolder(), m_core.GetCurrentProfilePath());
    // Set around the removal and the appends, so any itemChanged raised while filling is ignored.
    m_filling = true;
    m_model->removeRows(0, m_model->rowCount());
    // Stays -1 when selectPath is empty or not in the list, so no row is made current. With edit,
    // the selected row opens its editor at once.
    int select = -1;
    for (size_t i = 0; i < m_profiles.size(); ++i) {
        auto* item = new QStandardItem(ToQt(m_profiles[i].m_name));
        if (m_profiles[i].m_current) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
        }
        m_model->appendRow(item);
        if (!selectPath.IsEmpty() && SameProfilePath(m_profiles[i].m_path, selectPath))
            select = static_cast<int>(i);
    }
    m_filling = false;
    if (select >= 0) {
        const QModelIndex index = m_model->index(select, 0);
        m_view->setCurrentIndex(index);
        if (edit)
            m_view->edit(index);
    }
}

CString CProfilesDialog::SelectedProfile() const
{
    const QModelIndex index = m_view->currentIndex();
    // An empty string when no valid row is current.
    if (!index.isValid() || static_cast<size_t>(index.row()) >= m_profiles.size())
        return CString();
    return m_profiles[static_cast<size_t>(index.row())].m_path;
}

void CProfilesDialog::OnItemChanged(QStandardItem* item)
{
    // Ignored while filling, or for a row beyond the list.
    if (m_filling || static_cast<size_t>(item->row()) >= m_profiles.size())
        return;
    CKnownProfile& profile = m_profiles[static_cast<size_t>(item->row())];
    // Cut before comparing, so the comparison matches what the file would hold.
    const CString name = CutProfileName(FromQt(item->text()));
    if (name == profile.m_name)
        return;
    // An empty name would leave a blank "Switch to" command: the old name stays.
    if (!name.IsEmpty() && RenameProfile(m_core, profile.m_path, name))
        profile.m_name = name;
    // Show what the file now holds (the old name after a failure, the cut name after success).
    m_filling = true;
    item->setText(ToQt(profile.m_name));
    m_filling = false;
}

void CProfilesDialog::NewProfile()
{
    const CString path = CreateNewProfile(m_core.GetProfilesFolder(), DefaultProfilePath(m_core));
    // After a failure the path is empty, and the list reloads with nothing selected or edited. A
    // new profile opens in edit so the user can name it.
    Reload(path, !path.IsEmpty());
}

void CProfilesDialog::CopySelected()
{
    const CString selected = SelectedProfile();
    if (selected.IsEmpty())
        return;
    const CString path = CopyProfile(selected, m_core.GetProfilesFolder());
    // A failed copy reselects the source, with no editor.
    Reload(path.IsEmpty() ? selected : path, !path.IsEmpty());
}

void CProfilesDialog::DeleteSelected()
{
    const QModelIndex index = m_view->currentIndex();
    if (!index.isValid() || static_cast<size_t>(index.row()) >= m_profiles.size())
        return;
    // Copied, because Reload replaces m_profiles.
    const CKnownProfile profile = m_profiles[static_cast<size_t>(index.row())];
    if (SameProfilePath(profile.m_path, m_core.GetCurrentProfilePath())) {
        QMessageBox::information(this, "Information", "Active profile cannot be deleted");
        return;
    }
    const auto answer = QMessageBox::question(
        this, "Confirm delete",
        ToQt("Do you really want do delete profile " + profile.m_name + "?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
    // Only Yes deletes; No and Cancel just reload. A failed remove is logged only, with no message
    // to the user.
    if (answer == QMessageBox::Yes && std::remove(profile.m_path.c_str()) != 0)
        KV_ERROR("Nepodarilo se smazat profil " << profile.m_path.c_str());
    Reload();
}

void CProfilesDialog::Import()
{
    const QString file = QFileDialog::getOpenFileName(this, "Import Profile", QString(), kFilter);
    if (file.isEmpty())
        return;
    const CString path = ImportProfile(FromQt(file), m_core.GetProfilesFolder());
    if (path.IsEmpty())
        QMessageBox::warning(
            this, "Import Profile",
            QString("%1 is not a user profile that this program can read.").arg(file));
    // Reloads after a failure too; the empty path then selects nothing.
    Reload(path);
}

void CProfilesDialog::Export()
{
    const CString selected = SelectedProfile();
    if (selected.IsEmpty())
        return;
    QFileDialog dialog(this, "Export Profile", QString(), kFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // "up" is appended when the user types no suffix.
    dialog.setDefaultSuffix("up");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // Only the first selected file is used.
    if (!ExportProfile(selected, FromQt(dialog.selectedFiles().front())))
        QMessageBox::warning(this, "Export Profile", "The profile could not be exported.");
}

void CProfilesDialog::LoadSelected()
{
    // The caller reads m_selectedPath after exec. The dialog is accepted only when a row is
    // selected.
    m_selectedPath = SelectedProfile();
    if (!m_selectedPath.IsEmpty())
        accept();
}

void CProfilesDialog::ChooseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, "Select folder where the user profiles should be stored.",
        ToQt(m_core.GetProfilesFolder()), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    CString chosen = FromQt(folder);
    // Trailing slashes are trimmed but at least one character is kept, so "/" stays "/" and
    // "/home/u/p//" becomes "/home/u/p".
    while (chosen.GetLength() > 1 && chosen[chosen.GetLength() - 1] == '/')
        chosen = chosen.Left(chosen.GetLength() - 1);
    // The core's folder changes at once, before the dialog closes, and Reload then scans the new
    // folder.
    m_core.SetProfilesFolder(chosen);
    m_folder->setText(ToQt(chosen));
    Reload();
}
