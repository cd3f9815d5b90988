// The commands manager: the user's menu, toolbar and hot-key settings of every command.
//
// CCommandsWorkingCopy is the dialog's logic without widgets: the rows (every defined command,
// sorted by category + "|" + text + "|" + owner without case), a working settings record per row
// made on first use, the effective values the list shows, key-stroke conflicts and the settings
// that OK stores. Nothing reaches the registry before Commit.
//
// CCommandsDialog shows it: a list view over CCommandsModel (texts supplied on demand), the
// "Command Options" property list of the selected row, the two reset buttons, OK and Cancel.
// User-interface thread only.
#pragma once

#include "guicore/command.h"
#include "shared/propertieswindow.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <map>
#include <vector>

class CGUICore;
class CCommandRegistry;
class QTableView;

// The settings record of one row while the dialog is open. The key fields are unsigned because
// the key-stroke property edits them in place.
struct CWorkingCommandSettings
{
    CTriState m_menu = tsAutomatic;
    CTriState m_toolbar = tsAutomatic;
    bool m_userDefined = false;
    uint32_t m_keyCode = 0;
    uint32_t m_modifiers = 0;

    bool IsDefault() const
    {
        return m_menu == tsAutomatic && m_toolbar == tsAutomatic && !m_userDefined;
    }
};

class CCommandsWorkingCopy
{
public:
    static constexpr int kColumnCount = 6;

    // records: the registry's records, with the categories their owners defined; settings: the
    // user's command settings. Both are copied.
    CCommandsWorkingCopy(const std::map<int, CCommandRecord>& records,
                         const std::map<CString, CCommandSettings>& settings);

    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    const CCommandRecord& GetCommand(int row) const { return m_rows[static_cast<size_t>(row)]; }
    // The row's working record, made on first use from the user's record (or the defaults). The
    // address stays valid until the record is discarded by ResetAll.
    CWorkingCommandSettings& Edit(int row);
    // The command with the row's settings applied (working record, else the user's record).
    CCommandRecord Effective(int row) const;
    // The text of a cell; an unknown column gives "Item %d, Column %d".
    CString CellText(int row, int column) const;

    // "User defined" switched off: the key goes back to the command's default.
    void ClearUserKey(int row);
    // The row back to the defaults: automatic visibilities, the default key.
    void ResetRow(int row);
    // Every working record discarded and, on Commit, every stored setting dropped.
    void ResetAll();
    // The first other row whose effective key is the same as this row's, or -1.
    int FindKeyConflict(int row) const;
    // The other row gives its key up: user-defined without key.
    void RemoveKey(int row);

    // The user's settings after OK: the ones the user did not touch here stay as they were
    // (including those of commands that are not defined now); touched rows store their record
    // when it differs from the defaults and drop it otherwise. After ResetAll only touched rows
    // that differ remain.
    std::map<CString, CCommandSettings> Commit() const;

private:
    const CCommandSettings* Stored(int row) const;
    CString KeyOf(int row) const;

    std::vector<CCommandRecord> m_rows;
    std::map<CString, CCommandSettings> m_settings;
    std::map<int, CWorkingCommandSettings> m_working;
    bool m_resetAll = false;
};

// The list's rows over the working copy.
class CCommandsModel : public QAbstractTableModel
{
public:
    CCommandsModel(CCommandsWorkingCopy& copy, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The row's texts changed (-1: every row).
    void RowChanged(int row);

private:
    CCommandsWorkingCopy& m_copy;
};

class CCommandsDialog : public QDialog, public CPropertiesWindowListener
{
public:
    CCommandsDialog(CGUICore& core, QWidget* parent);
    ~CCommandsDialog() override;

    // The parts, for tests.
    QTableView* GetList() const { return m_list; }
    CPropertiesWindow* GetOptions() const { return m_options; }
    CCommandsWorkingCopy& GetWorkingCopy() { return m_copy; }
    int GetSelectedRow() const { return m_selected; }
    void SelectRow(int row);
    // The buttons' actions: "Reset to defaults" (asks first) and the selected row's reset.
    void ResetAllAsked();
    void ResetSelected();

    // CPropertiesWindowListener
    void OnPropertyChanging(CPropertiesWindow* window, CProperty* property) override;
    void OnPropertyChanged(CPropertiesWindow* window, CProperty* property) override;
    void OnPropertyChangeFinished(CPropertiesWindow* window, CProperty* property,
                                  bool committed) override;

    void accept() override;

private:
    void RebuildOptions();
    void Redraw();
    void CheckKeyConflict(int row, uint32_t previousKey, uint32_t previousModifiers,
                          bool previousUserDefined);

    CGUICore& m_core;
    CCommandsWorkingCopy m_copy;
    CCommandsModel* m_model;      // owned by the dialog
    QTableView* m_list;           // owned by the dialog
    CPropertiesWindow* m_options; // owned by the dialog
    int m_selected = -1;
    // The key before the edit that is being announced.
    uint32_t m_previousKey = 0;
    uint32_t m_previousModifiers = 0;
    bool m_previousUserDefined = false;
};

// Shows the dialog modally over the main window (command "Opend Commands Manager"); OK applies the
// settings to every command, Cancel discards them.
void ShowCommandsManager(CGUICore& core);
