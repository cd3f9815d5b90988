/*
 * Builds the dialog that asks for a new project's video source: an editable combo box listing the
 * capture devices passed in, next to a Browse button whose file picker writes the chosen path into
 * the box's text. OK is enabled only while that text, trimmed, is non-empty, checked again on
 * every editTextChanged. GetSource reads the same trimmed text once the dialog has closed.
 */
#include "videopc/createprojectdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

const char* const CCreateProjectDialog::kVideoFilter =
    "Video Files (*.avi *.mpg *.mpeg *.wmv *.mp4 *.m4v *.mov *.mkv *.webm *.ts *.m2ts *.flv "
    "*.ogv);;All Files (*)";

CCreateProjectDialog::CCreateProjectDialog(const std::vector<CString>& devices, QWidget* parent)
    : QDialog(parent), m_source(new QComboBox(this)), m_browse(new QPushButton("Browse...", this))
{
    setWindowTitle("Create Project");
    setAccessibleName("Create Project");
    m_source->setEditable(true);
    m_source->setAccessibleName("Video Source");
    m_source->setMinimumWidth(360);
    // Typed text such as a file path is never added to the device list, so the list always holds
    // exactly the devices given.
    m_source->setInsertPolicy(QComboBox::NoInsert);
    for (const CString& device : devices)
        m_source->addItem(QString::fromUtf8(device.c_str()));
    // Clearing both the selection and the text means no device is preselected and the initial
    // update() below disables OK.
    m_source->setCurrentIndex(-1);
    m_source->setEditText(QString());
    m_browse->setAccessibleName("Browse");

    auto* label = new QLabel("Video file or capture device:", this);
    label->setBuddy(m_source);
    auto* row = new QHBoxLayout;
    row->addWidget(m_source, 1);
    row->addWidget(m_browse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setAccessibleName("OK");
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName("Cancel");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(row);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_browse, &QPushButton::clicked, this, [this] { Browse(); });
    // A project needs a source: OK waits for one.
    auto update = [this] { m_ok->setEnabled(!m_source->currentText().trimmed().isEmpty()); };
    connect(m_source, &QComboBox::editTextChanged, this, update);
    // The signal fires only on later edits, so the starting state of OK is set by hand here.
    update();
}

CString CCreateProjectDialog::GetSource() const
{
    // Trimmed in the same way as the OK check, so a source that enabled OK never comes back as
    // blanks.
    return CString(m_source->currentText().trimmed().toStdString().c_str());
}

void CCreateProjectDialog::Browse()
{
    const QString path =
        QFileDialog::getOpenFileName(this, "Select Video File", QString(), kVideoFilter);
    // A cancelled picker returns an empty path and leaves the text as it was; setEditText emits
    // editTextChanged, so OK follows the new path.
    if (!path.isEmpty())
        m_source->setEditText(path);
}
