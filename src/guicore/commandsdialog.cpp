/*
 * Lets the user edit every command's menu and toolbar visibility and hot key, and commits the
 * result to the registry. The working copy takes its own copy of the registry's records, sorted
 * for display, plus the stored settings. Each edited row gets a working entry, and the property
 * list writes straight into that entry through pointers. The table model only reads the working
 * copy through CellText and FindKeyConflict. A changed key stroke is checked for conflicts only
 * after the edit has ended. OK commits the merged settings, reapplies every command and refreshes
 * the menus; Cancel leaves the registry untouched.
 */
#include "guicore/commandsdialog.h"

#include "guicore/guicore.h"
#include "guicore/mainwnd.h"
#include "guicore/menurules.h"
#include "shared/hotkeyprop.h"
#include "shared/keytable.h"
#include "shared/trace.h"

#include <QBitmap>
#include <QColor>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Property tags of the "Command Options" rows.
enum OptionTag : uint32_t
{
    // OnPropertyChanged reacts only to otUserDefined and otKeyStroke; menu and toolbar changes
    // just trigger a redraw.
    otMenu = 1,
    otToolbar,
    otUserDefined,
    otKeyStroke,
};

// Indexed by column, in the same order as the switch in CellText: 0 name, 1 category, 2 hot key, 3
// menu/toolbar marks, 4 owner, 5 description.
const char* const kHeaders[CCommandsWorkingCopy::kColumnCount] = {
    "Name", "Category", "Hotkey", "MT", "Plugin", "Description"};
// One sample per column except the last, which stretches to fill the view.
const char* const kWidthSamples[CCommandsWorkingCopy::kColumnCount - 1] = {
    "XXXXXXXXXXXXXXX", "XXXXXXXX|XXXXXXXX|XXXXXXXX|XXXXXXXX", "Ctrl+Shift+Alt+X", "MT",
    "XXXXXXXXXXXXXX"};

constexpr const char* kResetAllTip = "Reset to defaults";
constexpr const char* kResetOneTip = "Reset selected command to defaults";

QString ToQt(const CString& text)
{
    return QString::fromUtf8(text.c_str());
}

// Codes of 0 or less mean no hot key and show as an empty cell.
CString KeyText(int32_t keyCode, uint32_t modifiers)
{
    return keyCode > 0 ? HotKeyText(keyCode, modifiers, HotKeyTextStyle::Compact) : CString();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Working copy
// ---------------------------------------------------------------------------------------------

CCommandsWorkingCopy::CCommandsWorkingCopy(const std::map<int, CCommandRecord>& records,
                                           const std::map<CString, CCommandSettings>& settings)
    : m_settings(settings)
{
    // Sort key is category|text|owner passed through FoldMenuText. The stable sort keeps
    // identifier order among equal keys, and a row's number is its position in this order.
    std::vector<std::pair<std::string, const CCommandRecord*>> sorted;
    for (const auto& [id, record] : records)
        sorted.emplace_back(
            FoldMenuText(
                (record.m_category + "|" + record.m_text + "|" + record.m_ownerName).ToStdString()),
            &record);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Rows are copies, so later changes in the registry do not reach an open dialog.
    for (const auto& [key, record] : sorted)
        m_rows.push_back(*record);
}

CString CCommandsWorkingCopy::KeyOf(int row) const
{
    const CCommandRecord& command = GetCommand(row);
    // The category as its owner defined it (the main window's copy carries an extra "|"), so the
    // key is the one the registry looks up when the command is defined again.
    return CommandSettingsKey(command.m_ownerName, command.m_text, command.m_category);
}

// After ResetAll every row acts as if nothing were stored, so Effective shows the owner's
// defaults.
const CCommandSettings* CCommandsWorkingCopy::Stored(int row) const
{
    if (m_resetAll)
        return nullptr;
    const auto it = m_settings.find(KeyOf(row));
    return it == m_settings.end() ? nullptr : &it->second;
}

// Returns the row's existing working entry or creates one seeded from the defaults and any stored
// settings. std::map keeps node addresses on insertion, so the returned reference, and the
// property pointers taken from it, stay valid until ResetAll clears the map.
CWorkingCommandSettings& CCommandsWorkingCopy::Edit(int row)
{
    auto it = m_working.find(row);
    if (it != m_working.end())
        return it->second;
    const CCommandRecord& command = GetCommand(row);
    CWorkingCommandSettings working;
    // Without a user-defined key the key-stroke row shows the default key, the one in effect.
    working.m_keyCode = static_cast<uint32_t>(std::max(command.m_keyCode, 0));
    working.m_modifiers = command.m_modifiers;
    // A stored visibility is always taken over, but a stored key only when it is user-defined.
    if (const CCommandSettings* stored = Stored(row)) {
        working.m_menu = stored->m_menu;
        working.m_toolbar = stored->m_toolbar;
        working.m_userDefined = stored->m_userDefinedKey;
        if (stored->m_userDefinedKey) {
            working.m_keyCode = static_cast<uint32_t>(std::max(stored->m_keyCode, 0));
            working.m_modifiers = stored->m_modifiers;
        }
    }
    return m_working.emplace(row, working).first->second;
}

// Rows never edited use the stored settings. Edited rows are run through the same EffectiveCommand
// with settings built from the working entry, so the list shows an edit at once. For example,
// user-defined with key 0 gives an effective key of 0, an empty hot-key cell.
CCommandRecord CCommandsWorkingCopy::Effective(int row) const
{
    const auto it = m_working.find(row);
    if (it == m_working.end())
        return EffectiveCommand(GetCommand(row), Stored(row));
    const CWorkingCommandSettings& working = it->second;
    CCommandSettings settings;
    settings.m_menu = working.m_menu;
    settings.m_toolbar = working.m_toolbar;
    settings.m_userDefinedKey = working.m_userDefined;
    settings.m_keyCode = static_cast<int32_t>(working.m_keyCode);
    settings.m_modifiers = working.m_modifiers;
    return EffectiveCommand(GetCommand(row), &settings);
}

CString CCommandsWorkingCopy::CellText(int row, int column) const
{
    // An out-of-range cell yields placeholder text rather than touching m_rows.
    if (row < 0 || row >= GetRowCount() || column < 0 || column >= kColumnCount)
        return CString::Formatted("Item %d, Column %d", row, column);
    const CCommandRecord& command = GetCommand(row);
    switch (column) {
    case 0:
        return command.m_text;
    case 1:
        return command.m_category;
    case 2: {
        const CCommandRecord effective = Effective(row);
        return KeyText(effective.m_keyCode, effective.m_modifiers);
    }
    // Shows "M", "T", "MT" or nothing, from the effective flag bits.
    case 3: {
        const CCommandRecord effective = Effective(row);
        CString shown;
        if (effective.m_flags & cfMenu)
            shown += "M";
        if (effective.m_flags & cfToolbar)
            shown += "T";
        return shown;
    }
    case 4:
        return command.m_ownerName;
    default:
        return command.m_description;
    }
}

// Restores the owner's default key, clamped to at least 0, so the key-stroke row again shows the
// key in effect.
void CCommandsWorkingCopy::ClearUserKey(int row)
{
    CWorkingCommandSettings& working = Edit(row);
    const CCommandRecord& command = GetCommand(row);
    working.m_userDefined = false;
    working.m_keyCode = static_cast<uint32_t>(std::max(command.m_keyCode, 0));
    working.m_modifiers = command.m_modifiers;
}

// Goes through Edit so that an unedited row also gets an entry; that entry then replaces any
// stored settings when Commit runs.
void CCommandsWorkingCopy::ResetRow(int row)
{
    CWorkingCommandSettings& working = Edit(row);
    working.m_menu = tsAutomatic;
    working.m_toolbar = tsAutomatic;
    ClearUserKey(row);
}

// Besides dropping every edit, the flag makes Commit start from an empty map. That also drops
// stored settings whose commands are not among the rows.
void CCommandsWorkingCopy::ResetAll()
{
    m_working.clear();
    m_resetAll = true;
}

// Compares hot-key table entries rather than raw codes, matching how the host stores keys.
// Ctrl+65, for example, is entry (65 × 8) | 2 = 522. Returns the first other row with the same
// entry, or -1. Each call runs over all rows, and the model calls it per hot-key cell.
int CCommandsWorkingCopy::FindKeyConflict(int row) const
{
    const CCommandRecord mine = Effective(row);
    if (mine.m_keyCode <= 0)
        return -1;
    const int entry = HotKeyEntry(mine.m_keyCode, mine.m_modifiers);
    for (int other = 0; other < GetRowCount(); ++other) {
        if (other == row)
            continue;
        const CCommandRecord theirs = Effective(other);
        if (theirs.m_keyCode > 0 && HotKeyEntry(theirs.m_keyCode, theirs.m_modifiers) == entry)
            return other;
    }
    return -1;
}

// Marks the key as user-defined with code 0, so the other command ends up with no hot key rather
// than falling back to its default.
void CCommandsWorkingCopy::RemoveKey(int row)
{
    CWorkingCommandSettings& working = Edit(row);
    working.m_userDefined = true;
    working.m_keyCode = 0;
    working.m_modifiers = 0;
}

// Overlays the working entries on the stored settings, or on nothing after ResetAll. An entry
// whose IsDefault holds erases its key, and a key is written only when user-defined, otherwise it
// stays 0.
std::map<CString, CCommandSettings> CCommandsWorkingCopy::Commit() const
{
    std::map<CString, CCommandSettings> result;
    if (!m_resetAll)
        result = m_settings;
    for (const auto& [row, working] : m_working) {
        const CString key = KeyOf(row);
        if (working.IsDefault()) {
            result.erase(key);
            continue;
        }
        CCommandSettings settings;
        settings.m_menu = working.m_menu;
        settings.m_toolbar = working.m_toolbar;
        settings.m_userDefinedKey = working.m_userDefined;
        if (working.m_userDefined) {
            settings.m_keyCode = static_cast<int32_t>(working.m_keyCode);
            settings.m_modifiers = working.m_modifiers;
        }
        result[key] = settings;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Model
// ---------------------------------------------------------------------------------------------

CCommandsModel::CCommandsModel(CCommandsWorkingCopy& copy, QObject* parent)
    : QAbstractTableModel(parent), m_copy(copy)
{
}

// A flat table: no index has children.
int CCommandsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_copy.GetRowCount();
}

int CCommandsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : CCommandsWorkingCopy::kColumnCount;
}

QVariant CCommandsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // The accessible text equals the shown text, so screen readers read the cell contents.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return ToQt(m_copy.CellText(index.row(), index.column()));
    // Only the hot-key column gets a colour and a tooltip, and only when FindKeyConflict finds
    // another row.
    if (index.column() != 2 || (role != Qt::ForegroundRole && role != Qt::ToolTipRole))
        return {};
    // A key stroke that another command holds as well (two owners' defaults): only the command
    // added last gets it, so the list says so.
    const int other = m_copy.FindKeyConflict(index.row());
    if (other < 0)
        return {};
    if (role == Qt::ForegroundRole)
        return QColor(Qt::red);
    const CCommandRecord& command = m_copy.GetCommand(other);
    return QString("Also the key stroke of \"%1\" (%2)")
        .arg(ToQt(command.m_text), ToQt(command.m_category));
}

QVariant CCommandsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= CCommandsWorkingCopy::kColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString(kHeaders[section]);
}

// A row of -1 refreshes every row. An empty copy emits nothing, since index(0, 0) would not exist.
void CCommandsModel::RowChanged(int row)
{
    if (m_copy.GetRowCount() == 0)
        return;
    const int first = row < 0 ? 0 : row;
    const int last = row < 0 ? m_copy.GetRowCount() - 1 : row;
    emit dataChanged(index(first, 0), index(last, CCommandsWorkingCopy::kColumnCount - 1));
}

// ---------------------------------------------------------------------------------------------
// Dialog
// ---------------------------------------------------------------------------------------------

CCommandsDialog::CCommandsDialog(CGUICore& core, QWidget* parent)
    : QDialog(parent), m_core(core),
      m_copy(core.GetRegistry().GetRecords(), core.GetRegistry().GetSettings())
{
    setWindowTitle("Commands Manager");
    setAccessibleName("Commands Manager");
    setSizeGripEnabled(true);

    // One strip of 16 × 16 images, image 0 for "reset all" and 1 for "reset one". Magenta becomes
    // transparent. When the resource is missing, both buttons get empty icons.
    QPixmap strip(":/GUICoreRC/bitmaps/202.png");
    if (!strip.isNull())
        strip.setMask(strip.createMaskFromColor(QColor(255, 0, 255)));
    auto makeToolbar = [&](int image, const char* tip, const char* name) {
        auto* toolbar = new QToolBar(this); // owned by the dialog
        toolbar->setAccessibleName(name);
        toolbar->setIconSize(QSize(16, 16));
        const QIcon icon = strip.isNull() ? QIcon() : QIcon(strip.copy(image * 16, 0, 16, 16));
        QAction* action = toolbar->addAction(icon, tip); // owned by the toolbar
        action->setToolTip(tip);
        if (QWidget* button = toolbar->widgetForAction(action))
            button->setAccessibleName(tip);
        return std::make_pair(toolbar, action);
    };
    const auto [resetAllBar, resetAll] = makeToolbar(0, kResetAllTip, "Command list tools");
    const auto [resetOneBar, resetOne] = makeToolbar(1, kResetOneTip, "Command options tools");
    connect(resetAll, &QAction::triggered, this, &CCommandsDialog::ResetAllAsked);
    connect(resetOne, &QAction::triggered, this, &CCommandsDialog::ResetSelected);

    // The model keeps a reference to m_copy, which is why the copy is a member of the dialog.
    m_model = new CCommandsModel(m_copy, this);
    m_list = new QTableView(this);
    m_list->setAccessibleName("Commands");
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Single selection: the property list edits exactly one row, m_selected.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(false);
    m_list->setWordWrap(false);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 4);
    const QFontMetrics metrics(m_list->font());
    // Width is the sample text's advance plus 12 pixels of padding.
    for (int column = 0; column < CCommandsWorkingCopy::kColumnCount - 1; ++column)
        m_list->setColumnWidth(column, metrics.horizontalAdvance(kWidthSamples[column]) + 12);
    m_list->horizontalHeader()->setStretchLastSection(true);
    // Every change of the current row, including to none, goes through SelectRow, which rebuilds
    // the property list.
    connect(
        m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current) { SelectRow(current.isValid() ? current.row() : -1); });

    m_options = new CPropertiesWindow("Command Options", this);
    m_options->setAccessibleName("Command Options");
    m_options->AddListener(this);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName("OK");
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName("Cancel");
    // Enter in the list or the property list must not close the dialog.
    buttons->button(QDialogButtonBox::Ok)->setAutoDefault(false);
    buttons->button(QDialogButtonBox::Cancel)->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* left = new QVBoxLayout;
    left->addWidget(resetAllBar);
    left->addWidget(m_list, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(resetOneBar);
    right->addWidget(m_options, 1);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 3);
    columns->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addWidget(buttons);
    setMinimumSize(480, 300);
    resize(900, 480);

    // Fills the property list for the current selection; it is empty while no row is selected.
    RebuildOptions();
}

CCommandsDialog::~CCommandsDialog()
{
    // Detaches from the property window, a child that is destroyed only after this destructor
    // body.
    m_options->RemoveListener(this);
}

void CCommandsDialog::SelectRow(int row)
{
    // Anything out of range means no selection.
    if (row < -1 || row >= m_copy.GetRowCount())
        row = -1;
    // Reselecting the same row returns early, so the property items and their pointers are not
    // rebuilt.
    if (row == m_selected)
        return;
    m_selected = row;
    // Keeps the list's current row in step when the selection is set from code.
    if (row >= 0 && m_list->currentIndex().row() != row)
        m_list->setCurrentIndex(m_model->index(row, 0));
    RebuildOptions();
}

// Each property points into the selected row's working entry, created by Edit. Merely selecting a
// row therefore creates an entry that Commit will write.
void CCommandsDialog::RebuildOptions()
{
    std::vector<std::unique_ptr<CPropertiesListItem>> items;
    if (m_selected >= 0) {
        CWorkingCommandSettings& working = m_copy.Edit(m_selected);
        items.push_back(
            std::make_unique<CPropertyBlockHeader>("Appearance", "Command appearance settings"));
        items.push_back(std::make_unique<CTriStateChoiceProperty>(
            "Show in menu", "Defines whether command will be accessible from menu.", otMenu,
            nullptr, nullptr, &working.m_menu, TriStateChoices()));
        items.push_back(std::make_unique<CTriStateChoiceProperty>(
            "Show in toolbar", "Defines whether command will be accessible from toolbar.",
            otToolbar, nullptr, nullptr, &working.m_toolbar, TriStateChoices()));
        items.push_back(
            std::make_unique<CPropertyBlockHeader>("Hotkey", "Command hot key assignment"));
        items.push_back(std::make_unique<CBoolChoiceProperty>(
            "User defined", "Indicates whether user defined key stroke is used.", otUserDefined,
            nullptr, nullptr, &working.m_userDefined, BoolChoices()));
        items.push_back(std::make_unique<CHotKeyProperty>(
            "Key stroke", "Assigned key stroke.", otKeyStroke, nullptr, nullptr, &working.m_keyCode,
            &working.m_modifiers));
    }
    // Replaces all items, so any previous row's pointers are dropped.
    m_options->SetItems(std::move(items));
}

// Refreshes only the selected row, or every row when none is selected, and re-reads the property
// values.
void CCommandsDialog::Redraw()
{
    m_model->RowChanged(m_selected);
    m_options->RefreshValues();
}

void CCommandsDialog::ResetAllAsked()
{
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        this, "Warning",
        "Are you sure you want to delete all your command settings and reset them to defaults?",
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // No and Cancel both leave everything as it was.
    if (answer != QMessageBox::Yes)
        return;
    // The property list points into the working records: empty it before they go.
    m_options->SetItems({});
    m_copy.ResetAll();
    RebuildOptions();
    // Every row may have changed, so the whole table is refreshed.
    m_model->RowChanged(-1);
}

void CCommandsDialog::ResetSelected()
{
    if (m_selected < 0)
        return;
    m_copy.ResetRow(m_selected);
    Redraw();
}

// Records the values before an edit so that CheckKeyConflict can restore them when the user
// declines.
void CCommandsDialog::OnPropertyChanging(CPropertiesWindow*, CProperty*)
{
    if (m_selected < 0)
        return;
    const CWorkingCommandSettings& working = m_copy.Edit(m_selected);
    m_previousKey = working.m_keyCode;
    m_previousModifiers = working.m_modifiers;
    m_previousUserDefined = working.m_userDefined;
}

void CCommandsDialog::OnPropertyChanged(CPropertiesWindow*, CProperty* property)
{
    if (m_selected < 0 || !property)
        return;
    switch (property->GetTag()) {
    // Switching "User defined" off brings back the owner's default key.
    case otUserDefined:
        if (!m_copy.Edit(m_selected).m_userDefined)
            m_copy.ClearUserKey(m_selected);
        break;
    case otKeyStroke: {
        // Any key-stroke edit makes the key user-defined.
        m_copy.Edit(m_selected).m_userDefined = true;
        // Asked once the edit has ended: a message box must not open inside the editor's key
        // handling.
        const int row = m_selected;
        // Copies are captured because another edit may overwrite the member fields before the
        // timer fires.
        const uint32_t key = m_previousKey, modifiers = m_previousModifiers;
        const bool userDefined = m_previousUserDefined;
        QTimer::singleShot(0, this, [this, row, key, modifiers, userDefined] {
            CheckKeyConflict(row, key, modifiers, userDefined);
        });
        break;
    }
    default:
        break;
    }
    // The redraw is deferred as well, so it runs after the property window has finished its own
    // handling.
    QTimer::singleShot(0, this, [this] { Redraw(); });
}

// Nothing to do once an edit has ended; OnPropertyChanged already handled the change.
void CCommandsDialog::OnPropertyChangeFinished(CPropertiesWindow*, CProperty*, bool) {}

// Handles only the first conflicting row that FindKeyConflict finds. Yes takes the key away from
// the other command; No puts back the previous key, modifiers and user-defined state of this row.
void CCommandsDialog::CheckKeyConflict(int row, uint32_t previousKey, uint32_t previousModifiers,
                                       bool previousUserDefined)
{
    const int other = m_copy.FindKeyConflict(row);
    if (other < 0)
        return;
    const CCommandRecord mine = m_copy.Effective(row);
    const CCommandRecord& theirs = m_copy.GetCommand(other);
    const QString text =
        QString("The key stroke %1 is already assigned to the command \"%2\" (%3).\n\nAssign it to "
                "\"%4\" and remove it from \"%2\"?")
            .arg(ToQt(KeyText(mine.m_keyCode, mine.m_modifiers)), ToQt(theirs.m_text),
                 ToQt(theirs.m_category), ToQt(mine.m_text));
    QMessageBox box(QMessageBox::Question, "Key stroke in use", text,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setAccessibleName("Key stroke in use");
    // No is the default, so a hasty Enter keeps the other command's key.
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() == QMessageBox::Yes) {
        m_copy.RemoveKey(other);
        m_model->RowChanged(other);
    } else {
        CWorkingCommandSettings& working = m_copy.Edit(row);
        working.m_keyCode = previousKey;
        working.m_modifiers = previousModifiers;
        working.m_userDefined = previousUserDefined;
        m_model->RowChanged(row);
    }
    // The property values shown may have been restored, so they are read again.
    m_options->RefreshValues();
}

// Only here do the edits reach the registry. ReapplyAll adds every command again without the
// conflict rules, then the menus are rebuilt.
void CCommandsDialog::accept()
{
    CCommandRegistry& registry = m_core.GetRegistry();
    registry.SetSettings(m_copy.Commit());
    registry.ReapplyAll();
    m_core.RefreshMenus();
    QDialog::accept();
}

// Modal and on the stack: the working copy lives only while the dialog is open.
void ShowCommandsManager(CGUICore& core)
{
    CCommandsDialog dialog(core, core.GetMainWindow());
    dialog.exec();
}
