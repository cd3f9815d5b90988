// The edit-mode names dialog (CEditModesDialog): a property list "Edit Mode Names" with one text
// property per mode. The dialog edits copies; the caller takes them on OK.
#pragma once

#include "guicore/editmodes.h"

#include <QDialog>

#include <array>

class CPropertiesList;

class CEditModesDialog : public QDialog
{
    Q_OBJECT
public:
    CEditModesDialog(QWidget* parent, const std::array<CString, kEditModeCount>& names);

    // The names as edited so far.
    const std::array<CString, kEditModeCount>& GetNames() const { return m_names; }
    // The property list (for tests and accessibility).
    CPropertiesList* GetPropertyList() const { return m_list; }

private:
    // The properties edit these copies in place.
    std::array<CString, kEditModeCount> m_names;
    CPropertiesList* m_list;
};
