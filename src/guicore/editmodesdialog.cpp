/*
 * Builds the edit-mode names dialog: a property list with a header block and one text property per
 * mode, each bound to one element of the dialog's own name array, above OK and Cancel buttons
 * wired to accept and reject. The caller reads the edited copies through GetNames once exec
 * returns Accepted.
 */
#include "guicore/editmodesdialog.h"

#include "shared/propertieslist.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

CEditModesDialog::CEditModesDialog(QWidget* parent,
                                   const std::array<CString, kEditModeCount>& names)
    : QDialog(parent), m_names(names)
{
    setWindowTitle("Edit Modes");
    setAccessibleName("Edit Modes");

    m_list = new CPropertiesList(this);
    m_list->setObjectName("Property Window");
    m_list->setAccessibleName("Property Window");
    m_list->AddItem(
        std::make_unique<CPropertyBlockHeader>("Edit Mode Names", "Names for edit modes."));
    for (int i = 0; i < kEditModeCount; ++i) {
        // The labels count the tenth mode as 10, although its name and hot key say 0.
        m_list->AddItem(std::make_unique<CTextProperty>(
            CString::Formatted("Edit Mode %d", i + 1),
            CString::Formatted("Name for edit mode %d.", i + 1), static_cast<uint32_t>(i), nullptr,
            nullptr, &m_names[static_cast<size_t>(i)]));
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName("OK");
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName("Cancel");
    // accept and reject only close the dialog; the edited copies stay in m_names either way, and
    // it is the caller that ignores them on Cancel.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    resize(420, 340);
}
