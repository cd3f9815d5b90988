// The edit-mode names dialog (CEditModesDialog): a property list "Edit Mode Names" with one text
// row per mode. The dialog edits copies; the caller takes them on OK.
#pragma once

#include "guicore/editmodes.h"

#include <QDialog>

#include <array>

class QStandardItemModel;
class QTreeView;

class CEditModesDialog : public QDialog
{
    Q_OBJECT
public:
    CEditModesDialog(QWidget* parent, const std::array<CString, kEditModeCount>& names);

    std::array<CString, kEditModeCount> GetNames() const;
    // The property list (for tests and accessibility).
    QTreeView* GetPropertyList() const { return m_view; }

private:
    QStandardItemModel* m_model;
    QTreeView* m_view;
};
