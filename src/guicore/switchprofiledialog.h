// The profile chooser (CSwitchProfileDialog): which profile to switch to, whether to run as guest
// and whether to take the window layouts from the new profile.
#pragma once

#include "guicore/profiles.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

class CSwitchProfileDialog : public QDialog
{
    Q_OBJECT
public:
    // known: the profiles to offer, by name; selected: the one chosen at first (-1: none).
    CSwitchProfileDialog(QWidget* parent, const std::vector<CKnownProfile>& known, int selected);

    // After OK: the chosen profile's path and the two boxes.
    CString GetSelectedPath() const;
    bool IsGuest() const;
    bool TakesLayouts() const;

private:
    std::vector<CKnownProfile> m_known;
    QComboBox* m_profiles;
    QCheckBox* m_guest;
    QCheckBox* m_layouts;
    QPushButton* m_ok;
};
