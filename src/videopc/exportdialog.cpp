/*
 * Collects where and how to export: a file path, a format and one of that format's codecs. The
 * format box lists the formats in the order of m_formats, so its current index doubles as an index
 * into that vector. Each change of format runs FillCodecs, which asks the codec lister for that
 * format's codecs and then re-checks OK; path edits re-check OK too. Browse offers the same
 * formats, in the same order, as save-dialog name filters, so the filter the user picks maps back
 * to a format index.
 */
#include "videopc/exportdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "shared/trace.h"

namespace {

// "*.avi;*.mpg" → "*.avi *.mpg", the form Qt's name filters take.
QString QtPatterns(const CString& pattern)
{
    return QString::fromUtf8(pattern.c_str()).replace(';', ' ');
}

} // namespace

CExportDialog::CExportDialog(std::vector<Format> formats, CodecLister codecsOf, QWidget* parent)
    : QDialog(parent), m_formats(std::move(formats)), m_codecsOf(std::move(codecsOf)),
      m_path(new QLineEdit(this)), m_format(new QComboBox(this)), m_codec(new QComboBox(this))
{
    setWindowTitle("Export Video File");
    setAccessibleName("Export Video File");
    m_path->setAccessibleName("File");
    m_path->setMinimumWidth(360);
    m_format->setAccessibleName("Format");
    m_codec->setAccessibleName("Codec");
    // Items follow m_formats one for one; FillCodecs and Browse both depend on that.
    for (const Format& format : m_formats)
        m_format->addItem(QString::fromUtf8(format.first.c_str()) + " (" +
                          QString::fromUtf8(format.second.c_str()) + ")");

    auto* browse = new QPushButton("Browse...", this);
    browse->setAccessibleName("Browse");
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_path, 1);
    fileRow->addWidget(browse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setAccessibleName("OK");
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName("Cancel");
    auto* form = new QFormLayout(this);
    form->addRow("File:", fileRow);
    form->addRow("Format:", m_format);
    form->addRow("Codec:", m_codec);
    form->addRow(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    // The first addItem above selected index 0 before this connection existed, so that change
    // never reached FillCodecs; the explicit call below covers it.
    connect(m_format, &QComboBox::currentIndexChanged, this, [this] { FillCodecs(); });
    connect(m_path, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
    // With no formats the index is -1, the codec box stays empty and OK stays disabled.
    FillCodecs();
}

void CExportDialog::FillCodecs()
{
    // Clearing sets the codec index to -1, so a format with no codecs leaves OK disabled.
    m_codec->clear();
    const int index = m_format->currentIndex();
    if (index >= 0 && size_t(index) < m_formats.size()) {
        KV_INFO("Selecting format " << m_formats[size_t(index)].first.c_str());
        for (const CString& codec : m_codecsOf(m_formats[size_t(index)].first))
            m_codec->addItem(QString::fromUtf8(codec.c_str()));
        // Selecting the first codec lets OK enable as soon as a path exists.
        if (m_codec->count() > 0)
            m_codec->setCurrentIndex(0);
    }
    UpdateOk();
}

void CExportDialog::UpdateOk()
{
    // Nothing can be exported without a file and a codec.
    m_ok->setEnabled(!m_path->text().trimmed().isEmpty() && m_codec->currentIndex() >= 0);
}

void CExportDialog::Browse()
{
    QStringList filters;
    for (const Format& format : m_formats)
        filters << QString::fromUtf8(format.first.c_str()) + " (" + QtPatterns(format.second) + ")";
    QFileDialog dialog(this, "Export Video File", m_path->text());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    // Preselects the filter of the current format; value() yields an empty string rather than
    // failing on an out-of-range index.
    if (m_format->currentIndex() >= 0)
        dialog.selectNameFilter(filters.value(m_format->currentIndex()));
    // Cancelling, or accepting with no file, leaves the path and format unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The filter's position is the format's index; setting it refills the codecs through
    // currentIndexChanged.
    const int chosen = int(filters.indexOf(dialog.selectedNameFilter()));
    if (chosen >= 0)
        m_format->setCurrentIndex(chosen);
    // setText emits textChanged, which re-runs UpdateOk.
    m_path->setText(dialog.selectedFiles().front());
}

CString CExportDialog::GetPath() const
{
    return CString(m_path->text().trimmed().toStdString().c_str());
}

int CExportDialog::GetFormatIndex() const
{
    return m_format->currentIndex();
}

int CExportDialog::GetCodecIndex() const
{
    // -1 while the chosen format has no codecs.
    return m_codec->currentIndex();
}

CString CExportDialog::GetCodec() const
{
    // Empty while no codec is chosen; unlike the path, not trimmed.
    return CString(m_codec->currentText().toStdString().c_str());
}
