/*
 * Lets the user choose one of the known profiles and set two options. The combo box lists m_known
 * in order, so its current index is also an index into m_known; GetSelectedPath relies on this
 * when the dialog closes. OK stays disabled while nothing is chosen.
 */
#include "guicore/switchprofiledialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

CSwitchProfileDialog::CSwitchProfileDialog(QWidget* parent, const std::vector<CKnownProfile>& known,
                                           int selected)
    : QDialog(parent), m_known(known)
{
    setWindowTitle("Switch User Profile");
    setAccessibleName("Switch User Profile");

    m_profiles = new QComboBox(this);
    m_profiles->setObjectName("profile");
    m_profiles->setAccessibleName("Profile");
    for (const CKnownProfile& profile : m_known)
        m_profiles->addItem(QString::fromUtf8(profile.m_name.c_str()));
    // Any selected that is out of range becomes -1, which leaves the combo box with no current
    // item.
    m_profiles->setCurrentIndex(
        selected >= 0 && static_cast<size_t>(selected) < m_known.size() ? selected : -1);

    m_guest = new QCheckBox("Guest (changes are not saved)", this);
    m_guest->setObjectName("guest");
    m_guest->setAccessibleName("Guest");
    m_layouts = new QCheckBox("Take window layouts from the profile", this);
    m_layouts->setObjectName("layouts");
    m_layouts->setAccessibleName("Take window layouts from the profile");

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setAccessibleName("OK");
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName("Cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // OK means nothing without a profile to switch to.
    auto updateOk = [this] { m_ok->setEnabled(m_profiles->currentIndex() >= 0); };
    connect(m_profiles, &QComboBox::currentIndexChanged, this, updateOk);
    // The connection only reacts to changes, so this call sets OK for the starting selection,
    // which is disabled when selected was out of range.
    updateOk();

    auto* form = new QFormLayout;
    form->addRow("Profile:", m_profiles);
    // Given the dialog as parent, this layout becomes the dialog's own. The profile row comes
    // first, then the two boxes, then the buttons.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_guest);
    layout->addWidget(m_layouts);
    layout->addWidget(buttons);
}

CString CSwitchProfileDialog::GetSelectedPath() const
{
    const int index = m_profiles->currentIndex();
    // An index of -1 (nothing chosen) gives an empty path instead of reading outside m_known.
    return index >= 0 && static_cast<size_t>(index) < m_known.size() ? m_known[index].m_path
                                                                     : CString();
}

bool CSwitchProfileDialog::IsGuest() const
{
    return m_guest->isChecked();
}

bool CSwitchProfileDialog::TakesLayouts() const
{
    return m_layouts->isChecked();
}
