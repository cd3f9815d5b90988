// The profile manager (CProfilesDialog): the profiles of the profiles folder by name, edited in
// place, with buttons to create, copy, delete, import, export, reload and load profiles, and the
// folder itself. The file work is done by the operations of profiles.h; this is only their view.
#pragma once

#include "guicore/profiles.h"

#include <QDialog>

class QAction;
class QLineEdit;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

class CProfilesDialog : public QDialog
{
    Q_OBJECT
public:
    CProfilesDialog(QWidget* parent, CGUICore& core);

    // After "Load selected profile" (the dialog then ends with Accepted): that profile's path.
    const CString& GetSelectedPath() const { return m_selectedPath; }

    // Rescans the folder; selects the profile at path when given and, with edit, opens its name
    // for editing.
    void Reload(const CString& selectPath = CString(), bool edit = false);
    // The path of the selected profile, or empty.
    CString SelectedProfile() const;
    // The buttons' actions, in toolbar order: new, copy, delete, import, export, reload, load.
    QAction* GetAction(int index) const { return m_actions[static_cast<size_t>(index)]; }
    QTreeView* GetList() const { return m_view; }

private:
    void NewProfile();
    void CopySelected();
    void DeleteSelected();
    void Import();
    void Export();
    void LoadSelected();
    void ChooseFolder();
    void OnItemChanged(QStandardItem* item);

    CGUICore& m_core;
    std::vector<CKnownProfile> m_profiles;
    QStandardItemModel* m_model;
    QTreeView* m_view;
    QLineEdit* m_folder;
    std::array<QAction*, 7> m_actions{};
    CString m_selectedPath;
    bool m_filling = false;
};
