// CCreateProjectDialog: asks for the video source of a new project, a capture device chosen from
// the list or a video file typed or picked with "Browse...".
#pragma once

#include <QDialog>
#include <QString>

#include <vector>

#include "shared/cstring.h"

class QComboBox;
class QPushButton;

class CCreateProjectDialog final : public QDialog
{
public:
    // The file dialog's filter: the patterns the open dialog has always offered, then every
    // container the video source reads.
    static const char* const kVideoFilter;

    CCreateProjectDialog(const std::vector<CString>& devices, QWidget* parent);

    // The source as the user gave it (the list's text), trimmed.
    CString GetSource() const;
    QComboBox* GetSourceBox() const { return m_source; }
    QPushButton* GetBrowseButton() const { return m_browse; }

private:
    void Browse();

    QComboBox* m_source;
    QPushButton* m_browse;
    QPushButton* m_ok;
};
