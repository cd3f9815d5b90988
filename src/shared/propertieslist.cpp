/*
 * Implements a two-column property list on QTableView. Items live in m_items with a serial number
 * each, and RebuildRows flattens them into m_rows: the visible rows, which are the headers plus
 * the properties of expanded blocks. The table model and the delegate read those rows by number. A
 * mouse press is posted so it runs after the click has been processed; it finds its row again by
 * serial, so a row removed or collapsed in the meantime is ignored, and it either toggles a header
 * or starts an edit. While an edit is open, an application-wide event filter sends the editor's
 * Enter, Tab, Escape and focus loss back to the property. Calls into properties and listeners run
 * under CBusy, so items removed during them wait in m_removed and are destroyed from the event
 * loop.
 */
#include "shared/propertieslist.h"

#include "shared/propext.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

// The visible rows as a table model: column 0 the name, column 1 the value. A header's row spans
// both columns. The items stay with the list; the model only answers for them.
class CPropertiesListModel : public QAbstractTableModel
{
public:
    // The model is a child of the list, so Qt deletes it with the list, and m_list stays valid for
    // the model's whole life.
    explicit CPropertiesListModel(CPropertiesList* list) : QAbstractTableModel(list), m_list(list)
    {
    }

    // These wrappers expose the protected reset calls so the list can bracket each change of
    // m_rows; views must not read rows between the two calls.
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    // Marks every cell as changed without a reset, so the selection and the scroll position
    // survive a value refresh. With zero rows there is no valid index range, hence the check.
    void ValuesChanged()
    {
        if (rowCount({}) > 0)
            emit dataChanged(index(0, 0), index(rowCount({}) - 1, 1));
    }

    // The table is flat: only the invisible root has rows.
    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : m_list->GetRowCount();
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // GetRowItem answers null for a row out of range, so a stale index yields an empty
        // variant.
        CPropertiesListItem* item = m_list->GetRowItem(index.row());
        if (!item)
            return {};
        auto text = [](const CString& s) { return QString::fromUtf8(s.c_str()); };
        // Block headers are not properties, so property stays null for them, and their name
        // answers for both columns.
        auto* property = item->IsProperty() ? static_cast<CProperty*>(item) : nullptr;
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            // Column 0, and any header, shows the name. Column 1 shows the tip text as the value's
            // string, or nothing when the value is hidden.
            if (index.column() == 0 || !property)
                return text(item->GetName());
            if (property->IsValueHidden())
                return QString();
            return text(item->GetTipText());
        // The tool tip tells a hidden value apart from an empty one, so neither case shows a blank
        // tip.
        case Qt::ToolTipRole: {
            if (property && property->IsValueHidden())
                return QStringLiteral("<undefined>");
            const CString tip = item->GetTipText();
            return tip.IsEmpty() ? QStringLiteral("<empty>") : text(tip);
        }
        case Qt::AccessibleDescriptionRole:
            return text(item->GetDescription());
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return section == 0 ? QStringLiteral("Property") : QStringLiteral("Value");
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Nothing is editable through Qt's own editing; edits go through StartEdit and the
        // property's own editor.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    CPropertiesList* m_list;
};

// Draws the rows: headers over the whole row, properties cell by cell (the value by the property).
class CPropertiesList::CDelegate : public QStyledItemDelegate
{
public:
    explicit CDelegate(CPropertiesList* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // Rows are looked up afresh on each paint, so a row that has just gone paints nothing.
        CPropertiesListItem* item = m_list->GetRowItem(index.row());
        if (!item)
            return;
        const QPalette& palette = m_list->palette();
        // The save and restore keep the font, pen and clip set below from leaking into the next
        // cell painted.
        painter->save();
        // A header's row is spanned over both columns by RebuildRows, so option.rect covers the
        // whole row and the row is painted in one piece.
        if (item->IsBlockHeader())
            PaintHeader(*painter, option.rect, static_cast<CPropertyBlockHeader*>(item), palette);
        else
            PaintProperty(*painter, option, index.column(), static_cast<CProperty*>(item), palette);
        painter->restore();
    }

private:
    void PaintHeader(QPainter& painter, const QRect& rect, const CPropertyBlockHeader* header,
                     const QPalette& palette) const
    {
        painter.fillRect(rect, palette.color(QPalette::Button));
        // The box with a minus (expanded) or plus (collapsed) inside the toggle area.
        const int side = std::min(9, rect.height() - 4);
        const QRect box(rect.left() + (kHeaderToggleWidth - side) / 2,
                        rect.top() + (rect.height() - side) / 2, side, side);
        painter.setPen(palette.color(QPalette::ButtonText));
        painter.fillRect(box, palette.color(QPalette::Base));
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        const int cy = box.top() + side / 2;
        const int cx = box.left() + side / 2;
        // The horizontal bar is always drawn; the vertical bar is added only when the block is
        // collapsed, which turns the minus into a plus.
        painter.drawLine(box.left() + 2, cy, box.right() - 2, cy);
        if (header->IsCollapsed())
            painter.drawLine(cx, box.top() + 2, cx, box.bottom() - 2);
        painter.setFont(m_list->GetHeaderFont());
        // The name starts 2 pixels past the toggle area, so a click on the text does not fall
        // inside the toggle zone that RunPostedPress tests.
        painter.drawText(rect.adjusted(kHeaderToggleWidth + 2, 0, -2, 0),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromUtf8(header->GetName().c_str()));
        painter.setPen(palette.color(QPalette::Mid));
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    }

    void PaintProperty(QPainter& painter, const QStyleOptionViewItem& option, int column,
                       CProperty* property, const QPalette& palette) const
    {
        const QRect& rect = option.rect;
        const QRect cell = rect.adjusted(0, 0, -1, -1); // right and bottom grid lines
        if (column == 0) {
            const bool selected = option.state & QStyle::State_Selected;
            painter.fillRect(cell, palette.color(selected ? QPalette::Highlight : QPalette::Base));
            QColor textColour =
                palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
            // Read-only names use the disabled text colour even on a selected row.
            if (property->IsReadOnly())
                textColour = palette.color(QPalette::Disabled, QPalette::Text);
            painter.setPen(textColour);
            painter.drawText(cell.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             QString::fromUtf8(property->GetName().c_str()));
        } else {
            painter.setFont(m_list->font());
            // The clip keeps the property's own drawing inside its cell and off the grid lines.
            // The third argument tells the property whether its edit is the open one.
            painter.setClipRect(cell);
            property->DrawValue(painter, cell, property == m_list->GetEditingProperty());
            painter.setClipping(false);
        }
        painter.setPen(palette.color(QPalette::Midlight));
        painter.drawLine(rect.topRight(), rect.bottomRight());
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    }

    CPropertiesList* m_list;
};

// Worked example with clientWidth 301: usable is 300. If widestName is 150, name is min(200, 170)
// = 170 and value is 300 − 170 − 1 = 129. If widestName is 250, name is capped at 200 and value is
// 99. A width of 0 or less gives 0 for both.
PropertyColumnWidths ComputePropertyColumnWidths(int clientWidth, int widestName)
{
    const int usable = std::max(0, clientWidth - 1);
    const int name = std::max(0, std::min(usable * 2 / 3, widestName + 20));
    const int value = std::max(0, usable - name - 1);
    return {name, value};
}

// Only the outermost scope purges; nested scopes just decrement. The purge is posted, not done
// here, because a removed item's method may still be on the stack below this scope.
CPropertiesList::CBusy::~CBusy()
{
    if (--m_list->m_busy == 0 && !m_list->m_removed.empty())
        m_list->PostPurge();
}

void CPropertiesList::PostPurge()
{
    // The timer's context is the list, so it never fires after the list is gone. It tests m_busy
    // again because a new call may have started before the timer ran.
    QTimer::singleShot(0, this, [this] {
        if (m_busy == 0)
            m_removed.clear();
    });
}

// Rows get a fixed height of text height + 4. Qt's edit triggers and Tab navigation are off,
// because editing and Tab are driven by the list's own input handling.
CPropertiesList::CPropertiesList(QWidget* parent)
    : QTableView(parent), m_model(new CPropertiesListModel(this))
{
    setObjectName("propertiesList");
    setAccessibleName("Properties");
    setModel(m_model);
    setItemDelegate(new CDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setSortIndicatorShown(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    // After the user drags or double-clicks a divider, the widths go back to their rule.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        if (!m_settingWidths)
            QTimer::singleShot(0, this, [this] { UpdateColumnWidths(); });
    });
    connect(horizontalHeader(), &QHeaderView::sectionHandleDoubleClicked, this,
            [this] { QTimer::singleShot(0, this, [this] { UpdateColumnWidths(); }); });
    // Every change of the current row, whether from a click, the keyboard or SelectRow, reaches
    // listeners through NotifySelection, which drops repeats.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { NotifySelection(); });
    UpdateColumnWidths();
}

// m_destroying keeps DropEditSilently from restoring the listeners and OnEditEnded from moving
// focus into a dying widget. Listeners are cleared before the cancel and the drag's EndDrag(true),
// so neither notifies anyone.
CPropertiesList::~CPropertiesList()
{
    m_destroying = true;
    if (m_editing)
        KV_ERROR("K tomuhle nemelo nikdy dojit.");
    // No listener hears of anything from here on: an open edit or drag is abandoned.
    m_listeners.clear();
    DropEditSilently();
    if (CPropertyExtension* dragged = std::exchange(m_dragged, nullptr))
        dragged->EndDrag(true);
    // The model is reset before the items die, so the view drops its rows while their pointers are
    // still valid.
    m_model->BeginReset();
    m_rows.clear();
    m_model->EndReset();
    m_items.clear();
    m_removed.clear();
}

// A null item is ignored. SetList runs first so the item can reach the list. Only property names
// widen the name column, because headers span both columns. m_widestName only grows until
// RemoveAllItems sets it back to 50. Serials start at 1, so 0 can mean none. Each add rebuilds
// every row, so AddItems with n items rebuilds n times.
void CPropertiesList::AddItemImpl(std::unique_ptr<CPropertiesListItem> item)
{
    if (!item)
        return;
    item->SetList(this);
    if (item->IsProperty())
        m_widestName =
            std::max(m_widestName,
                     fontMetrics().horizontalAdvance(QString::fromUtf8(item->GetName().c_str())));
    m_items.push_back({std::move(item), m_nextSerial++});
    RebuildRows();
}

void CPropertiesList::AddItems(std::vector<std::unique_ptr<CPropertiesListItem>> items)
{
    for (auto& item : items)
        AddItemImpl(std::move(item));
}

void CPropertiesList::RemoveAllItems()
{
    // The edit and the drag hold pointers into the items, so both end before any row or item goes.
    DropEditSilently();
    if (CPropertyExtension* dragged = std::exchange(m_dragged, nullptr)) {
        dragged->EndDrag(false); // the value stays as dragged; nobody is told any more
        viewport()->unsetCursor();
    }
    m_model->BeginReset();
    m_rows.clear();
    m_model->EndReset();
    // Header spans are keyed by row number and must go with the rows.
    clearSpans();
    // The caller may be inside one of these items (a listener called from its commit): they are
    // destroyed once control is back in the event loop.
    for (Entry& entry : m_items)
        m_removed.push_back(std::move(entry.item));
    m_items.clear();
    m_widestName = 50;
    // With no rows there is no selected item, so listeners hear of a null selection, once.
    NotifySelection();
    PostPurge();
}

void CPropertiesList::AddListener(CPropertiesListListener* listener)
{
    // Null and duplicate listeners are ignored. Removal during a Fire loop is allowed, because
    // those loops iterate over a copy.
    if (listener &&
        std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void CPropertiesList::RemoveListener(CPropertiesListListener* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener),
                      m_listeners.end());
}

CPropertyBlockHeader* CPropertiesList::ToHeader(CPropertiesListItem* item)
{
    if (!item || !item->IsBlockHeader()) {
        KV_ERROR("Spatne pretypovani CPropertiesListItem na CPropertyBlockHeader");
        return nullptr;
    }
    return static_cast<CPropertyBlockHeader*>(item);
}

CProperty* CPropertiesList::ToProperty(CPropertiesListItem* item)
{
    if (!item || !item->IsProperty()) {
        KV_ERROR("Spatne pretypovani CPropertiesListItem na CProperty");
        return nullptr;
    }
    return static_cast<CProperty*>(item);
}

void CPropertiesList::RefreshValues()
{
    m_model->ValuesChanged();
    viewport()->update();
}

CPropertiesListItem* CPropertiesList::GetRowItem(int row) const
{
    return row >= 0 && row < GetRowCount() ? m_rows[static_cast<size_t>(row)] : nullptr;
}

// Linear search. Null, or an item that is hidden or no longer owned, gives −1.
int CPropertiesList::GetRowOf(const CPropertiesListItem* item) const
{
    const auto it = std::find(m_rows.begin(), m_rows.end(), item);
    return it == m_rows.end() || !item ? -1 : static_cast<int>(it - m_rows.begin());
}

CPropertiesListItem* CPropertiesList::GetItem(size_t index) const
{
    return index < m_items.size() ? m_items[index].item.get() : nullptr;
}

// Answers 0 for an item the list does not own, including one moved to m_removed; RowOfSerial maps
// 0 to −1. Serials are never reused, so a stale serial cannot match a newer item.
uint64_t CPropertiesList::SerialOf(const CPropertiesListItem* item) const
{
    for (const Entry& entry : m_items)
        if (entry.item.get() == item)
            return entry.serial;
    return 0;
}

// An owned item inside a collapsed block also gives −1, through GetRowOf.
int CPropertiesList::RowOfSerial(uint64_t serial) const
{
    if (serial == 0)
        return -1;
    for (const Entry& entry : m_items)
        if (entry.serial == serial)
            return GetRowOf(entry.item.get());
    return -1;
}

QRect CPropertiesList::GetCellRect(int row, int column) const
{
    if (!GetRowItem(row))
        return {};
    // The bottom pixel belongs to the grid line.
    return visualRect(m_model->index(row, column)).adjusted(0, 0, -1, -1);
}

CPropertiesListItem* CPropertiesList::GetSelectedItem() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? GetRowItem(current.row()) : nullptr;
}

// setCurrentIndex emits currentRowChanged, so listeners are told through NotifySelection.
// Out-of-range rows leave the selection as it was.
void CPropertiesList::SelectRow(int row)
{
    if (!GetRowItem(row))
        return;
    const QModelIndex index = m_model->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
}

QFont CPropertiesList::GetHeaderFont() const
{
    // Starts from the application's font for QMenu and enlarges it by 2 pixels if it is
    // pixel-sized, otherwise by 1.5 points.
    QFont headerFont = QApplication::font("QMenu");
    if (headerFont.pixelSize() > 0)
        headerFont.setPixelSize(headerFont.pixelSize() + 2);
    else
        headerFont.setPointSizeF(headerFont.pointSizeF() + 1.5);
    return headerFont;
}

void CPropertiesList::RebuildRows()
{
    // The selection is kept as a pointer because the reset clears the current index. It is
    // restored only if its item is still visible.
    CPropertiesListItem* selected = GetSelectedItem();
    m_model->BeginReset();
    m_rows.clear();
    // The collapsed flag carries from a header to the properties after it, until the next header.
    // Properties before any header are always shown.
    bool collapsed = false;
    for (const Entry& entry : m_items) {
        CPropertiesListItem* item = entry.item.get();
        if (item->IsBlockHeader()) {
            collapsed = static_cast<CPropertyBlockHeader*>(item)->IsCollapsed();
            m_rows.push_back(item);
        } else if (!collapsed) {
            m_rows.push_back(item);
        }
    }
    m_model->EndReset();
    clearSpans();
    // Spans are keyed by row number, so they are set anew for the new order of rows.
    for (int row = 0; row < GetRowCount(); ++row)
        if (m_rows[static_cast<size_t>(row)]->IsBlockHeader())
            setSpan(row, 0, 1, 2);
    const int row = GetRowOf(selected);
    if (row >= 0)
        SelectRow(row);
    // If the selected item is now hidden, listeners hear of the new current item, or of null.
    NotifySelection();
    UpdateColumnWidths();
    viewport()->update();
}

// The editor sits over the value column, so it is placed again after every width change.
void CPropertiesList::UpdateColumnWidths()
{
    const PropertyColumnWidths widths =
        ComputePropertyColumnWidths(viewport()->width(), m_widestName);
    m_settingWidths = true;
    setColumnWidth(0, widths.name);
    setColumnWidth(1, widths.value);
    m_settingWidths = false;
    PlaceEditor();
}

// If the edited property has no visible row, its editor is left where it was.
void CPropertiesList::PlaceEditor()
{
    if (!m_editing)
        return;
    const int row = GetRowOf(m_editing);
    if (row >= 0)
        m_editing->PlaceEditor(GetCellRect(row, 1));
}

void CPropertiesList::SetCollapsed(CPropertyBlockHeader* header, bool collapsed)
{
    // Asking for the state the header already has does nothing, and in that case the edit is not
    // ended.
    if (!header || header->IsCollapsed() == collapsed)
        return;
    // The edit ends before its row may disappear.
    EndEdit(eeCommitIfChanged);
    header->SetCollapsed(collapsed);
    RebuildRows();
}

// The property is expected to call OnEditEnded from its EndEdit. CBusy keeps alive any item a
// listener removes during the commit until the commit returns.
void CPropertiesList::EndEdit(int mode)
{
    if (m_editing) {
        CBusy busy(this);
        m_editing->EndEdit(mode);
    }
}

// Swapping the listeners out makes the cancel reach nobody. They are swapped back afterwards
// unless the list is being destroyed.
void CPropertiesList::DropEditSilently()
{
    if (!m_editing)
        return;
    std::vector<CPropertiesListListener*> listeners;
    listeners.swap(m_listeners);
    m_editing->EndEdit(eeCancel);
    if (m_editing) // a property that did not report its end
        OnEditEnded(m_editing);
    if (!m_destroying)
        m_listeners.swap(listeners);
}

void CPropertiesList::StartEdit(int row, const std::optional<CPropertyClick>& click, bool noEditor)
{
    // Rows out of range, headers and read-only properties start no edit.
    CPropertiesListItem* item = GetRowItem(row);
    if (!item || !item->IsProperty())
        return;
    auto* property = static_cast<CProperty*>(item);
    if (property->IsReadOnly())
        return;
    if (m_editing) {
        KV_ERROR("Pruser, pokus o vicenasobnou editaci v properties dialogu.");
        EndEdit(eeCommitIfChanged);
    }
    // The serial is taken before BeginEdit because a listener called during it may remove items.
    // CBusy keeps the property's memory alive, and the serial tells whether it still has a row.
    const uint64_t serial = SerialOf(property);
    CBusy busy(this);
    // A false answer opens no edit; the row is still repainted, since the click may have changed
    // the value.
    const bool opened = property->BeginEdit(GetCellRect(row, 1), click, noEditor);
    viewport()->update();
    if (!opened)
        return;
    m_editing = property;
    // A new serial per edit makes any focus-loss end queued for an earlier edit do nothing.
    ++m_editSerial;
    m_editor = property->GetEditorWindow();
    // Filtering at the application, installed after any application-wide hot-key filter, sees
    // the editor's keys before that filter does: it cannot take Enter, Tab or Escape.
    if (m_editor)
        qApp->installEventFilter(this);
    if (RowOfSerial(serial) < 0) // a listener removed the row while the edit opened
        DropEditSilently();
}

void CPropertiesList::OnEditEnded(CProperty* property)
{
    // Mismatched or repeated ends are reported and ignored, so m_editing is cleared only by the
    // edit that opened.
    if (!property || property != m_editing) {
        KV_ERROR("Pokus o ukonceni nezapocate editace v properties dialogu.");
        return;
    }
    m_editing = nullptr;
    if (m_editor) {
        qApp->removeEventFilter(this);
        // Keep the keyboard in the list rather than let it wander to the next widget.
        if (!m_destroying && (m_editor->hasFocus() || m_editor->isWindow()) && isVisible())
            setFocus(Qt::OtherFocusReason);
    }
    m_editor = nullptr;
    viewport()->update();
}

// Searches only the rows below, skipping headers and read-only properties; properties in collapsed
// blocks have no rows and are skipped too. Past the last editable row nothing happens, and the
// ended edit stays ended.
void CPropertiesList::MoveToNextEditable(CProperty* from)
{
    const int row = GetRowOf(from);
    if (row < 0)
        return;
    for (int next = row + 1; next < GetRowCount(); ++next) {
        CPropertiesListItem* item = m_rows[static_cast<size_t>(next)];
        if (item->IsProperty() && !static_cast<CProperty*>(item)->IsReadOnly()) {
            SelectRow(next);
            scrollTo(m_model->index(next, 0));
            StartEdit(next, std::nullopt, false);
            return;
        }
    }
}

void CPropertiesList::FirePropertyChanging(CProperty* property)
{
    // Listeners are iterated over a copy, so one may add or remove listeners during the call.
    // CBusy defers the destruction of items removed meanwhile.
    CBusy busy(this);
    const auto listeners = m_listeners;
    for (CPropertiesListListener* listener : listeners)
        listener->OnPropertyChanging(this, property);
    viewport()->update();
}

void CPropertiesList::FirePropertyChanged(CProperty* property)
{
    CBusy busy(this);
    const auto listeners = m_listeners;
    for (CPropertiesListListener* listener : listeners)
        listener->OnPropertyChanged(this, property);
    viewport()->update();
}

void CPropertiesList::FirePropertyChangeFinished(CProperty* property, bool committed)
{
    CBusy busy(this);
    const auto listeners = m_listeners;
    for (CPropertiesListListener* listener : listeners)
        listener->OnPropertyChangeFinished(this, property, committed);
    // Every cell is marked changed, not just this property's row.
    m_model->ValuesChanged();
    viewport()->update();
}

void CPropertiesList::NotifySelection()
{
    CPropertiesListItem* item = GetSelectedItem();
    // Compared by pointer with the last item told, so repeated calls with an unchanged selection
    // stay silent.
    if (item == m_notifiedSelection)
        return;
    m_notifiedSelection = item;
    const auto listeners = m_listeners;
    for (CPropertiesListListener* listener : listeners)
        listener->OnSelectionChanged(this, item);
}

bool CPropertiesList::BeginExtensionDrag(CPropertyExtension* extension)
{
    if (m_dragged) {
        KV_ERROR("Pruser, pokus o vicenasobne tazeni property extension.");
        return false;
    }
    m_dragged = extension;
    // m_leftDown is kept by HandlePress and mouseReleaseEvent. If the release was processed before
    // the posted press started this drag, the drag ends at once, uncancelled.
    if (!m_leftDown) // the button came up before the posted press ran: the click was all of it
        EndDragging(false);
    return true;
}

void CPropertiesList::EndDragging(bool cancelled)
{
    if (!m_dragged) {
        KV_ERROR("Pruser, pokus o ukonceni nezapocateho tazeni property extension.");
        return;
    }
    // m_dragged is cleared before EndDrag, so an end reached again from inside EndDrag is reported
    // rather than run twice.
    CPropertyExtension* extension = std::exchange(m_dragged, nullptr);
    viewport()->unsetCursor();
    CBusy busy(this);
    const bool result = extension->EndDrag(cancelled);
    // Listeners hear that the change finished, with EndDrag's answer as committed, whenever the
    // extension has a property.
    if (CProperty* property = extension->GetProperty())
        FirePropertyChangeFinished(property, result);
}

// --- input -------------------------------------------------------------------------------------

namespace {

// These are the keys the list takes from an open editor.
bool IsEditorKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab ||
           key == Qt::Key_Backtab || key == Qt::Key_Escape;
}

} // namespace

bool CPropertiesList::eventFilter(QObject* watched, QEvent* event)
{
    // The filter is installed on the application, so it sees events for every object; only the
    // current editor's events are acted on.
    if (!m_editing || !m_editor || watched != m_editor)
        return QTableView::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Accepting ShortcutOverride makes Qt deliver the key to the editor as a key press instead
        // of firing a shortcut.
        if (IsEditorKey(static_cast<QKeyEvent*>(event)->key())) {
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!IsEditorKey(key->key()))
            break;
        key->accept();
        // The property is kept locally because OnEnter, OnEscape or OnTab may end the edit and
        // clear m_editing.
        CProperty* property = m_editing;
        CBusy busy(this);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            property->OnEnter(key->modifiers());
        } else if (key->key() == Qt::Key_Escape) {
            property->OnEscape(key->modifiers());
        } else if (property->OnTab(key->modifiers()) == 2) {
            MoveToNextEditable(property);
        }
        return true;
    }
    case QEvent::FocusOut: {
        // A context menu of the editor, or another window becoming active, leaves the edit
        // open: the focus comes back to the editor with its window.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
            break;
    }
        [[fallthrough]];
    case QEvent::Hide:
        // Focus left the editor (or its popup closed): the edit ends once this event is over.
        QTimer::singleShot(0, this, [this, serial = m_editSerial] {
            if (m_editing && m_editSerial == serial)
                EndEdit(eeCommitIfChanged);
        });
        break;
    default:
        break;
    }
    return QTableView::eventFilter(watched, event);
}

// Accepting a ShortcutOverride makes the key arrive as a KeyPress for keyPressEvent. Shift is left
// out of the held modifiers, so Shift+arrows and shifted characters are claimed too.
bool CPropertiesList::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The list wants Enter while it is pressed, and the arrows and characters, before an
        // enclosing dialog or a hot key does.
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers held =
            key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const bool arrow = key->key() == Qt::Key_Left || key->key() == Qt::Key_Right ||
                           key->key() == Qt::Key_Up || key->key() == Qt::Key_Down;
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const bool character =
            held == Qt::NoModifier && !key->text().isEmpty() && key->text().at(0).isPrint();
        if ((held == Qt::NoModifier && (arrow || enter)) || character) {
            event->accept();
            return true;
        }
    }
    return QTableView::event(event);
}

void CPropertiesList::HandlePress(QMouseEvent* event)
{
    // m_leftDown is set before the early returns, so BeginExtensionDrag can tell whether the
    // button is still down when the posted press runs.
    if (event->button() == Qt::LeftButton)
        m_leftDown = true;
    // Presses during a drag, and buttons other than left and right, are ignored. A double click
    // takes this same path as a second press.
    if (m_dragged || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton))
        return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return;
    SelectRow(index.row());
    Press press;
    // The press keeps a serial, not a pointer, because the item may be removed before the posted
    // call runs.
    press.itemSerial = SerialOf(GetRowItem(index.row()));
    press.column = index.column();
    press.click.pos = pos;
    press.click.globalPos = event->globalPosition().toPoint();
    press.click.reverse = event->button() == Qt::RightButton;
    press.click.modifiers = event->modifiers();
    // If the press lands on the property already being edited, RunPostedPress passes noEditor as
    // true.
    press.editingSerial = m_editing ? SerialOf(m_editing) : 0;
    // The edit starts after the click has been processed.
    QTimer::singleShot(0, this, [this, press] { RunPostedPress(press); });
}

void CPropertiesList::RunPostedPress(const Press& press)
{
    const int row = RowOfSerial(press.itemSerial);
    if (row < 0)
        return; // the row went away (removed or collapsed) meanwhile
    CPropertiesListItem* item = GetRowItem(row);
    // A header toggles only when the click falls within kHeaderToggleWidth of its left edge;
    // elsewhere on a header the press only selects the row.
    if (item->IsBlockHeader()) {
        const QRect cell = GetCellRect(row, 0);
        if (press.click.pos.x() - cell.left() < kHeaderToggleWidth) {
            auto* header = static_cast<CPropertyBlockHeader*>(item);
            SetCollapsed(header, !header->IsCollapsed());
        }
        return;
    }
    StartEdit(row, press.click, press.editingSerial == press.itemSerial);
}

void CPropertiesList::mousePressEvent(QMouseEvent* event)
{
    HandlePress(event);
    event->accept();
}

void CPropertiesList::mouseDoubleClickEvent(QMouseEvent* event)
{
    HandlePress(event);
    event->accept();
}

void CPropertiesList::mouseMoveEvent(QMouseEvent* event)
{
    // Mouse tracking is off, so moves arrive only while a button is held. m_dragged is tested
    // again because OnMouseMove may end the drag.
    if (m_dragged) {
        m_dragged->OnMouseMove(event->globalPosition().toPoint(), event->modifiers());
        if (m_dragged && m_dragged->IsDragMoving())
            viewport()->setCursor(Qt::SizeVerCursor);
    }
    event->accept();
}

void CPropertiesList::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the left button ends a drag, uncancelled.
    if (event->button() == Qt::LeftButton) {
        m_leftDown = false;
        if (m_dragged)
            EndDragging(false);
    }
    event->accept();
}

void CPropertiesList::keyPressEvent(QKeyEvent* event)
{
    if (m_dragged && event->key() == Qt::Key_Escape) {
        EndDragging(true);
        return;
    }
    // Shift counts as a modifier here, unlike in event(), so Shift+Enter falls through to
    // QTableView.
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    CPropertiesListItem* item = GetRowItem(row);
    // Enter on a header is accepted but starts nothing, because StartEdit ignores headers.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        held == Qt::NoModifier) {
        if (item)
            StartEdit(row, std::nullopt, false);
        event->accept();
        return;
    }
    // Left collapses a header's block and Right expands it; on a property both keys go on to
    // QTableView.
    if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) && item &&
        item->IsBlockHeader()) {
        SetCollapsed(static_cast<CPropertyBlockHeader*>(item), event->key() == Qt::Key_Left);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void CPropertiesList::focusOutEvent(QFocusEvent* event)
{
    // Losing the keyboard to another window is the platform's "capture lost": the drag is undone.
    if (m_dragged && event->reason() == Qt::ActiveWindowFocusReason)
        EndDragging(true);
    QTableView::focusOutEvent(event);
}

void CPropertiesList::hideEvent(QHideEvent* event)
{
    // The release may never arrive for a hidden widget, so the drag is cancelled here.
    if (m_dragged)
        EndDragging(true);
    QTableView::hideEvent(event);
}

void CPropertiesList::resizeEvent(QResizeEvent* event)
{
    // The base call runs first so the viewport already has its new width when the widths are
    // computed.
    QTableView::resizeEvent(event);
    UpdateColumnWidths();
}

void CPropertiesList::scrollContentsBy(int dx, int dy)
{
    // The editor is a separate widget and does not scroll with the contents, so it is placed again
    // after each scroll.
    QTableView::scrollContentsBy(dx, dy);
    PlaceEditor();
}
