// The property list: a two-column view ("Property", "Value") over the rows of its items. It owns
// the items (block headers, each followed by its properties), draws them, routes mouse and keyboard
// input to them, places their editors over the value cell, and tells its listeners about selection
// and value changes.
//
// Input rules: a click selects the row and posts the start of an edit, which runs once the click
// has been processed (and does nothing when the row has gone by then). A click within the first
// 14 pixels of a header, or Left/Right on it, collapses or expands its block. One edit at a time;
// while it is open the list filters the editor's keys: Return/Enter, Tab and Escape go to the
// property (and are claimed before any shortcut, so neither an enclosing dialog nor the hot-key
// filter takes them); focus loss commits a changed text. Tab moves on to the next editable row.
//
// Lifetime: listeners are not owned and must be removed (or outlive the list). Destroying the
// list or removing its items during an edit cancels the edit without calling any listener. Items
// removed while the list is calling into a property or a listener are destroyed once that call
// returns, so a listener may rebuild the list from inside a notification. GUI thread only.
#pragma once

#include "shared/proplist.h"

#include <QPointer>
#include <QTableView>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CPropertiesList;
class CPropertiesListModel;

class CPropertiesListListener
{
public:
    virtual ~CPropertiesListListener() = default;
    // item is null when nothing is selected.
    virtual void OnSelectionChanged(CPropertiesList* list, CPropertiesListItem* item) = 0;
    virtual void OnPropertyChanging(CPropertiesList* list, CProperty* property) = 0;
    virtual void OnPropertyChanged(CPropertiesList* list, CProperty* property) = 0;
    virtual void OnPropertyChangeFinished(CPropertiesList* list, CProperty* property,
                                          bool committed) = 0;
};

// Column widths for a viewport width: the name column is min((width − 1) × 2/3, widest name + 20),
// the value column the rest less one pixel; neither goes below 0.
struct PropertyColumnWidths
{
    int name;
    int value;
};
PropertyColumnWidths ComputePropertyColumnWidths(int clientWidth, int widestName);

class CPropertiesList : public QTableView
{
public:
    // Width of the header's collapse box area.
    static constexpr int kHeaderToggleWidth = 14;

    explicit CPropertiesList(QWidget* parent = nullptr);
    ~CPropertiesList() override;

    // Takes ownership; returns the item for the caller's convenience.
    template <typename T> T* AddItem(std::unique_ptr<T> item)
    {
        T* raw = item.get();
        AddItemImpl(std::unique_ptr<CPropertiesListItem>(std::move(item)));
        return raw;
    }
    void AddItems(std::vector<std::unique_ptr<CPropertiesListItem>> items);
    // Ends an open edit or drag without committing or notifying, then removes every item.
    void RemoveAllItems();
    void AddListener(CPropertiesListListener* listener);
    void RemoveListener(CPropertiesListListener* listener);

    // Checked conversions (report and answer null when the item is not of that kind).
    static CPropertyBlockHeader* ToHeader(CPropertiesListItem* item);
    static CProperty* ToProperty(CPropertiesListItem* item);

    // Repaints the values after the publisher changed its variables.
    void RefreshValues();

    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    CPropertiesListItem* GetRowItem(int row) const;
    int GetRowOf(const CPropertiesListItem* item) const;
    size_t GetItemCount() const { return m_items.size(); }
    CPropertiesListItem* GetItem(size_t index) const;
    // The cell in viewport coordinates (a header's cell spans both columns).
    QRect GetCellRect(int row, int column) const;
    CProperty* GetEditingProperty() const { return m_editing; }
    CPropertiesListItem* GetSelectedItem() const;
    void SelectRow(int row);
    int GetWidestName() const { return m_widestName; }
    QFont GetHeaderFont() const;

    void SetCollapsed(CPropertyBlockHeader* header, bool collapsed);
    // Starts editing a row as a click would (click empty for the keyboard).
    void StartEdit(int row, const std::optional<CPropertyClick>& click, bool noEditor);
    // Ends the open edit, if any, with mode (EditEnd).
    void EndEdit(int mode);

    // Called by the properties.
    void FirePropertyChanging(CProperty* property);
    void FirePropertyChanged(CProperty* property);
    void FirePropertyChangeFinished(CProperty* property, bool committed);
    void OnEditEnded(CProperty* property);
    // An extension began a drag: mouse moves go to it until the button is released. A second drag
    // is refused.
    bool BeginExtensionDrag(CPropertyExtension* extension);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    class CDelegate;
    friend class CPropertiesListModel;
    friend class CDelegate;

    struct Entry
    {
        std::unique_ptr<CPropertiesListItem> item;
        uint64_t serial;
    };
    struct Press
    {
        uint64_t itemSerial = 0;
        int column = 0;
        CPropertyClick click;
        uint64_t editingSerial = 0; // serial of the property being edited at the press, or 0
    };
    // Counts calls into properties and listeners; items removed meanwhile die when it drops to 0.
    class CBusy
    {
    public:
        explicit CBusy(CPropertiesList* list) : m_list(list) { ++m_list->m_busy; }
        ~CBusy();
        CBusy(const CBusy&) = delete;
        CBusy& operator=(const CBusy&) = delete;

    private:
        CPropertiesList* m_list;
    };

    void PostPurge();
    void AddItemImpl(std::unique_ptr<CPropertiesListItem> item);
    void RebuildRows();
    void UpdateColumnWidths();
    void HandlePress(QMouseEvent* event);
    void RunPostedPress(const Press& press);
    void MoveToNextEditable(CProperty* from);
    void EndDragging(bool cancelled);
    void DropEditSilently();
    void NotifySelection();
    void PlaceEditor();
    uint64_t SerialOf(const CPropertiesListItem* item) const;
    int RowOfSerial(uint64_t serial) const;

    CPropertiesListModel* m_model;
    std::vector<Entry> m_items;
    std::vector<CPropertiesListItem*> m_rows;
    std::vector<CPropertiesListListener*> m_listeners;
    std::vector<std::unique_ptr<CPropertiesListItem>> m_removed; // awaiting the end of a call
    uint64_t m_nextSerial = 1;
    int m_busy = 0;
    CProperty* m_editing = nullptr;
    QPointer<QWidget> m_editor; // the open edit's editor, filtered by this list
    uint64_t m_editSerial = 0;  // changes with every edit, so a queued focus-loss end finds its own
    CPropertyExtension* m_dragged = nullptr;
    bool m_leftDown = false;
    bool m_settingWidths = false;
    bool m_destroying = false;
    int m_widestName = 50;
    CPropertiesListItem* m_notifiedSelection = nullptr;
};
