// CExportDialog: where and how to export the processed video: the file, the output format and the
// codec. The codec list is refilled whenever another format is chosen.
#pragma once

#include <QDialog>

#include <functional>
#include <utility>
#include <vector>

#include "shared/cstring.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class CExportDialog final : public QDialog
{
public:
    // (description, file pattern) of each format; codecsOf gives the codecs of a format by its
    // description.
    using Format = std::pair<CString, CString>;
    using CodecLister = std::function<std::vector<CString>(const CString& format)>;

    CExportDialog(std::vector<Format> formats, CodecLister codecsOf, QWidget* parent);

    CString GetPath() const;
    int GetFormatIndex() const;
    int GetCodecIndex() const;
    CString GetCodec() const;

    QLineEdit* GetPathEdit() const { return m_path; }
    QComboBox* GetFormatBox() const { return m_format; }
    QComboBox* GetCodecBox() const { return m_codec; }

private:
    void FillCodecs();
    void Browse();
    void UpdateOk();

    std::vector<Format> m_formats;
    CodecLister m_codecsOf;
    QLineEdit* m_path;
    QComboBox* m_format;
    QComboBox* m_codec;
    QPushButton* m_ok;
};
