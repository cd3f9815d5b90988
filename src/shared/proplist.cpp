/*
 * Implements the list items: a replaceable beep, the base item, the block header and the property,
 * then text-editable and choice properties and two drawing helpers. A property takes its extension
 * strip off the right of the value cell. It offers each click to the extension before any editor
 * opens, and it passes change announcements to its owning list when it has one. Text properties
 * edit in a QLineEdit over the value area in the list's viewport and write back only a changed,
 * valid text. Choice properties step on a click or open a popup list. Ending an edit clears the
 * editor member before the list is told.
 */
#include "shared/proplist.h"

#include "shared/propertieslist.h"
#include "shared/propext.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>

#include <limits>

namespace {

std::function<void()>& BeepFunction()
{
    // A function-local static: the hook starts empty, and PropertyBeep falls back to the platform
    // beep while it is empty.
    static std::function<void()> beep;
    return beep;
}

constexpr int kTextInset = 3;

// The choices of a drop-down list, read from the property when shown.
class CChoiceModel : public QAbstractListModel
{
public:
    explicit CChoiceModel(const CChoicePropertyBase* property, QObject* parent)
        : QAbstractListModel(parent), m_property(property)
    {
    }
    int rowCount(const QModelIndex& parent) const override
    {
        // A valid parent has no rows, which keeps the model a flat list.
        return parent.isValid() ? 0 : m_property->GetItemCount();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The text is fetched from the property on each request, for display and for
        // accessibility; other roles get an empty value.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return QString::fromUtf8(m_property->GetItemText(index.row()).c_str());
        return {};
    }

private:
    const CChoicePropertyBase* m_property;
};

} // namespace

void SetPropertyBeep(std::function<void()> beep)
{
    // Passing an empty function brings back the platform beep.
    BeepFunction() = std::move(beep);
}

void PropertyBeep()
{
    if (BeepFunction())
        BeepFunction()();
    else
        QApplication::beep();
}

// --- items -------------------------------------------------------------------------------------

CPropertiesListItem::CPropertiesListItem(CString name, CString description, uint32_t tag)
    : m_name(std::move(name)), m_description(std::move(description)), m_tag(tag)
{
}

CPropertiesListItem::~CPropertiesListItem() = default;

CPropertyBlockHeader::CPropertyBlockHeader(CString name, CString description, uint32_t tag,
                                           bool collapsed)
    : CPropertiesListItem(std::move(name), std::move(description), tag), m_collapsed(collapsed)
{
}

CProperty::CProperty(CString name, CString description, uint32_t tag, const uint32_t* flags,
                     std::unique_ptr<CPropertyExtension> extension)
    : CPropertiesListItem(std::move(name), std::move(description), tag), m_flags(flags),
      m_extension(std::move(extension))
{
    // The extension gets a back-pointer to its property.
    if (m_extension)
        m_extension->SetProperty(this);
}

CProperty::~CProperty() = default;

bool CProperty::BeginEdit(const QRect&, const std::optional<CPropertyClick>&, bool)
{
    // By default no editor opens, Enter is left unhandled, Tab reports 0 and Escape is treated as
    // a cancel.
    return false;
}

bool CProperty::OnEnter(Qt::KeyboardModifiers)
{
    return false;
}

void CProperty::EndEdit(int) {}

int CProperty::OnTab(Qt::KeyboardModifiers)
{
    return 0;
}

void CProperty::OnEscape(Qt::KeyboardModifiers)
{
    EndEdit(eeCancel);
}

void CProperty::DrawValue(QPainter& painter, const QRect& cell, bool)
{
    // The extension is drawn first; only the rest of the cell is filled with the base colour.
    const QRect rest = DrawExtension(painter, cell);
    painter.fillRect(rest, Palette().color(QPalette::Base));
}

bool CProperty::OnExtensionMouseDown(const QRect& cell, const CPropertyClick& click)
{
    if (!m_extension)
        return false;
    const QRect area = ValueArea(cell);
    // Only a press inside the cell and right of the value area, that is on the extension strip,
    // reaches the extension. Example: a cell at x 0..99 with a 15-pixel extension has a value area
    // ending at 84, so x 85..99 qualifies.
    if (click.pos.x() < area.right() + 1 || !cell.contains(click.pos))
        return false;
    const int result = m_extension->OnMouseDown(cell, click);
    if (result == CPropertyExtension::kDragBegins) {
        CPropertiesList* list = GetList();
        // When there is no list, or the list does not take the drag, EndDrag(false) runs at once
        // and its result becomes the committed flag of the finish.
        if (!list || !list->BeginExtensionDrag(m_extension.get())) {
            // Nobody routes the drag: it ends at once with the step it made.
            FirePropertyChangeFinished(m_extension->EndDrag(false));
        }
    }
    // A click on a hidden value's extension opens nothing either.
    return result != CPropertyExtension::kNotTaken || IsValueHidden();
}

QRect CProperty::DrawExtension(QPainter& painter, const QRect& cell)
{
    if (!m_extension)
        return cell;
    const QRect area = ValueArea(cell);
    // The strip runs from just right of the value area to the cell's right edge: in the example
    // above that is 99 − 84 = 15 pixels.
    const QRect rect(area.right() + 1, cell.top(), cell.right() - area.right(), cell.height());
    painter.fillRect(rect, Palette().color(QPalette::Base));
    // A hidden value still gets its strip filled, but the control is not drawn.
    if (!IsValueHidden())
        m_extension->Draw(painter, rect);
    return area;
}

void CProperty::PlaceEditor(const QRect& cell)
{
    if (QWidget* editor = GetEditorWindow())
        editor->setGeometry(ValueArea(cell));
}

QRect CProperty::ValueArea(const QRect& cell) const
{
    if (!m_extension)
        return cell;
    // The width is capped at the cell width, so the value area is never negative: a 15-pixel
    // extension in a 10-pixel cell leaves an empty value area.
    const int width = std::min(m_extension->GetWidth(QFontMetrics(ListFont())), cell.width());
    return cell.adjusted(0, 0, -width, 0);
}

void CProperty::FirePropertyChanging()
{
    // This and the next three relays do nothing while the property is in no list.
    if (CPropertiesList* list = GetList())
        list->FirePropertyChanging(this);
}

void CProperty::FirePropertyChanged()
{
    if (CPropertiesList* list = GetList())
        list->FirePropertyChanged(this);
}

void CProperty::FirePropertyChangeFinished(bool committed)
{
    if (CPropertiesList* list = GetList())
        list->FirePropertyChangeFinished(this, committed);
}

void CProperty::NotifyEditEnded()
{
    if (CPropertiesList* list = GetList())
        list->OnEditEnded(this);
}

QWidget* CProperty::EditorParent() const
{
    CPropertiesList* list = GetList();
    // Null when the property is in no list; both BeginEdit overrides then open nothing.
    return list ? list->viewport() : nullptr;
}

bool CProperty::MayOpenEditor(const QRect& cell, const std::optional<CPropertyClick>& click,
                              bool noEditor, bool editorOpen)
{
    // OnExtensionMouseDown runs here for its effect, and a click it takes suppresses the editor.
    // Otherwise an editor opens only when editors are allowed and none is open yet.
    if (click && OnExtensionMouseDown(cell, *click))
        return false;
    return !noEditor && !editorOpen;
}

void CProperty::DressEditor(QWidget* editor, const char* objectName) const
{
    editor->setObjectName(objectName);
    editor->setAccessibleName(QString::fromUtf8(GetName().c_str()));
    editor->setFont(ListFont());
}

QFont CProperty::ListFont() const
{
    CPropertiesList* list = GetList();
    // Outside a list the application font is used, and Palette below falls back to the application
    // palette in the same way.
    return list ? list->font() : QApplication::font();
}

QPalette CProperty::Palette() const
{
    CPropertiesList* list = GetList();
    return list ? list->palette() : QApplication::palette();
}

void CProperty::ReportNoEditor()
{
    // Logs an error and still tells the list, so the list's edit state ends even though there was
    // no editor.
    KV_ERROR("Editacni okno neexistuje.");
    NotifyEditEnded();
}

// --- textual properties ------------------------------------------------------------------------

CTextualProperty::CTextualProperty(CString name, CString description, uint32_t tag,
                                   const uint32_t* flags,
                                   std::unique_ptr<CPropertyExtension> extension, bool rightAligned)
    : CProperty(std::move(name), std::move(description), tag, flags, std::move(extension)),
      m_rightAligned(rightAligned)
{
}

void CTextualProperty::DrawValue(QPainter& painter, const QRect& cell, bool isBeingEdited)
{
    const QRect rest = DrawExtension(painter, cell);
    painter.fillRect(rest, Palette().color(QPalette::Base));
    // A hidden value stays blank unless it is being edited.
    if (IsValueHidden() && !isBeingEdited)
        return;
    painter.save();
    painter.setPen(Palette().color(QPalette::Text));
    const Qt::Alignment align =
        (m_rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    // The text is inset by kTextInset on each side and centred vertically.
    painter.drawText(rest.adjusted(kTextInset, 0, -kTextInset, 0), align,
                     QString::fromUtf8(GetText().c_str()));
    painter.restore();
}

// --- text editing ------------------------------------------------------------------------------

CTextEditablePropertyBase::~CTextEditablePropertyBase()
{
    // An editor can outlive its property only until the list is told; never let it call back.
    if (m_editor) {
        // Disconnecting first keeps the textChanged lambda, which captures this, from running
        // after the property is gone. deleteLater leaves the deletion to the event loop.
        QObject::disconnect(m_editor, nullptr, nullptr, nullptr);
        m_editor->hide();
        m_editor->deleteLater();
    }
}

bool CTextEditablePropertyBase::BeginEdit(const QRect& cell,
                                          const std::optional<CPropertyClick>& click, bool noEditor)
{
    // Fails when an extension took the click, when no editor is allowed, or when one is already
    // open.
    if (!MayOpenEditor(cell, click, noEditor, m_editor != nullptr))
        return false;
    QWidget* parent = EditorParent();
    if (!parent)
        return false;
    auto* editor = new QLineEdit(parent); // owned by the list's viewport; deleted by EndEdit
    DressEditor(editor, "propertyEditor");
    editor->setFrame(false);
    // QLineEdit limits text to 32767 characters by default.
    editor->setMaxLength(std::numeric_limits<int>::max()); // no length limit
    editor->setTextMargins(kTextInset - 1, 0, kTextInset - 1, 0);
    editor->setAlignment((IsRightAligned() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    // The text at opening is kept so that EndEdit can tell whether the user changed it.
    m_initialText = GetText();
    editor->setText(QString::fromUtf8(m_initialText.c_str()));
    editor->setGeometry(ValueArea(cell));
    m_editor = editor;
    // The editor is the context of the connection, so the connection ends when the editor is
    // deleted.
    QObject::connect(editor, &QLineEdit::textChanged, editor, [this] { UpdateEditorColour(); });
    editor->show();
    editor->selectAll();
    editor->setFocus(Qt::OtherFocusReason);
    // setText ran before the connection existed, so the first colouring is done here by hand.
    UpdateEditorColour();
    return true;
}

QWidget* CTextEditablePropertyBase::GetEditorWindow() const
{
    return m_editor;
}

CString CTextEditablePropertyBase::EditorText() const
{
    // toStdString gives UTF-8, which matches the fromUtf8 used to fill the editor.
    return m_editor ? CString(m_editor->text().toStdString()) : CString();
}

void CTextEditablePropertyBase::UpdateEditorColour()
{
    if (!m_editor)
        return;
    QPalette palette = Palette();
    // Invalid text turns red; the rest of the list palette is kept.
    if (!IsValidText(EditorText()))
        palette.setColor(QPalette::Text, QColor(255, 0, 0));
    m_editor->setPalette(palette);
}

bool CTextEditablePropertyBase::OnEnter(Qt::KeyboardModifiers)
{
    // With no editor, Enter is left to the caller. An invalid text consumes Enter with a beep and
    // leaves the editor open.
    if (!m_editor)
        return false;
    if (!IsValidText(EditorText())) {
        PropertyBeep();
        return true;
    }
    EndEdit(eeCommit);
    return true;
}

int CTextEditablePropertyBase::OnTab(Qt::KeyboardModifiers)
{
    // Returns 0 when there is no editor or the text is invalid (the editor stays open), and 2 once
    // the edit has ended.
    if (!m_editor)
        return 0;
    if (!IsValidText(EditorText())) {
        PropertyBeep();
        return 0;
    }
    EndEdit(eeCommitIfChanged);
    return 2;
}

void CTextEditablePropertyBase::EndEdit(int mode)
{
    if (!m_editor) {
        ReportNoEditor();
        return;
    }
    // The text is read before the editor is torn down.
    const CString text = EditorText();
    QPointer<QLineEdit> editor = m_editor;
    // m_editor is cleared before the list is told. During NotifyEditEnded the property therefore
    // reports no editor window, and a nested EndEdit goes to ReportNoEditor.
    m_editor = nullptr;
    QObject::disconnect(editor, nullptr, nullptr, nullptr);
    NotifyEditEnded();
    editor->hide();
    editor->deleteLater();
    // Both commit modes write only a text the user changed: an unchanged text would round the
    // value to the digits shown.
    const bool changed = !(text == m_initialText);
    if (mode != eeCancel && changed && IsValidText(text))
        CommitChange([&] { SetFromText(text); });
}

void CTextEditablePropertyBase::PlaceEditor(const QRect& cell)
{
    // Keeps an open editor over the value area when the cell moves.
    if (m_editor)
        m_editor->setGeometry(ValueArea(cell));
}

// --- choices -----------------------------------------------------------------------------------

CChoicePropertyBase::~CChoicePropertyBase()
{
    if (m_dropList) {
        // Same teardown as the text editor, so no callback can reach a destroyed property.
        QObject::disconnect(m_dropList, nullptr, nullptr, nullptr);
        m_dropList->hide();
        m_dropList->deleteLater();
    }
}

int CChoicePropertyBase::SteppedIndex(bool reverse) const
{
    const int count = GetItemCount();
    if (count <= 0)
        return -1;
    const int current = GetSelectedIndex();
    if (current < 0 || current >= count)
        return 0;
    // Wraps around both ways: with 3 items, forward from 2 gives 0 and reverse from 0 gives 2. An
    // out-of-range current index gives 0, and no items gives −1.
    return reverse ? (current + count - 1) % count : (current + 1) % count;
}

QRect CChoicePropertyBase::DropButtonRect(const QRect& rest) const
{
    if (!HasDropButton())
        return {};
    const int width = std::min(QFontMetrics(ListFont()).horizontalAdvance("XXX"), rest.width());
    // Aligned to the right of the given area and three "X" wide, but never wider than the area.
    // With no button the rect is empty.
    return QRect(rest.right() + 1 - width, rest.top(), width, rest.height());
}

QRect CChoicePropertyBase::DrawExtension(QPainter& painter, const QRect& cell)
{
    const QRect rest = CProperty::DrawExtension(painter, cell);
    if (!HasDropButton())
        return rest;
    const QRect button = DropButtonRect(rest);
    painter.fillRect(button, Palette().color(QPalette::Button));
    painter.save();
    painter.setPen(Palette().color(QPalette::Mid));
    painter.drawLine(button.topLeft(), button.topRight());
    painter.drawLine(button.bottomLeft(), button.bottomRight());
    painter.drawLine(button.topLeft(), button.bottomLeft());
    QStyleOption option;
    option.rect = button.adjusted(2, 2, -2, -2);
    option.palette = Palette();
    // A read-only property draws the arrow without the enabled state.
    option.state = IsReadOnly() ? QStyle::State_None : QStyle::State_Enabled;
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter);
    painter.restore();
    // The area left for the text excludes the button.
    return rest.adjusted(0, 0, -button.width(), 0);
}

bool CChoicePropertyBase::BeginEdit(const QRect& cell, const std::optional<CPropertyClick>& click,
                                    bool noEditor)
{
    if (!MayOpenEditor(cell, click, noEditor, m_dropList != nullptr))
        return false;
    const QRect valueArea = ValueArea(cell);
    const QRect button = DropButtonRect(valueArea);
    if (click) {
        // Without a drop button the button rect is empty, so the whole value area steps.
        const QRect stepArea = valueArea.adjusted(0, 0, -button.width(), 0);
        if (stepArea.contains(click->pos)) {
            // A click on the value steps it, committed at once.
            if (IsValueHidden())
                return false;
            const int index = SteppedIndex(click->reverse);
            if (index >= 0)
                CommitChange([&] { SelectItem(index); });
            // Returns false because stepping opens no editor.
            return false;
        }
    }
    // Opening from the keyboard (no click) and clicks on the button both reach the popup below.
    QWidget* anchor = EditorParent();
    if (!anchor)
        return false;

    // The drop-down list: a popup below the cell, right edges aligned.
    auto* list = new QListView(anchor); // deleted by EndEdit (or with the list's viewport)
    // Qt::Popup makes it a top-level window, so its geometry is set in global coordinates.
    list->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    DressEditor(list, "choiceList");
    list->setModel(new CChoiceModel(this, list));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setFrameShape(QFrame::Box);
    list->setLineWidth(1);
    const QFontMetrics metrics(ListFont());
    int widest = 0;
    for (int i = 0; i < GetItemCount(); ++i)
        widest =
            std::max(widest, metrics.horizontalAdvance(QString::fromUtf8(GetItemText(i).c_str())));
    // At least as wide as the cell, and 10 pixels wider than the widest item text.
    const int width = std::max(widest + 10, cell.width());
    // Item count times (line height + 1) plus 4, capped at 200: five items at 15 pixels give 84.
    const int height = std::min(GetItemCount() * (metrics.height() + 1) + 4, 200);
    const QPoint bottomRight = anchor->mapToGlobal(cell.bottomRight());
    // bottomRight is the cell's last pixel in global coordinates. x = right + 1 − width lines up
    // the right edges, and the popup starts one pixel below the cell.
    list->setGeometry(bottomRight.x() + 1 - width, bottomRight.y() + 1, width, height);
    const int current = GetSelectedIndex();
    // The current choice is preselected and scrolled into view only when its index is in range.
    if (current >= 0 && current < GetItemCount()) {
        const QModelIndex index = list->model()->index(current, 0);
        list->setCurrentIndex(index);
        list->scrollTo(index);
    }
    m_dropList = list;
    // A click on a row commits at once.
    QObject::connect(list, &QListView::clicked, list, [this] { EndEdit(eeCommit); });
    list->show();
    list->setFocus(Qt::PopupFocusReason);
    return true;
}

QWidget* CChoicePropertyBase::GetEditorWindow() const
{
    return m_dropList;
}

int CChoicePropertyBase::ListSelection() const
{
    if (!m_dropList || !m_dropList->selectionModel())
        return -1;
    const QModelIndexList selected = m_dropList->selectionModel()->selectedIndexes();
    // Gives −1 when nothing is selected, otherwise the first selected row.
    return selected.isEmpty() ? -1 : selected.first().row();
}

bool CChoicePropertyBase::OnEnter(Qt::KeyboardModifiers)
{
    if (!m_dropList)
        return false;
    // Same contract as the text editor's Enter, with "no selection" in place of invalid text.
    if (ListSelection() < 0) {
        PropertyBeep();
        return true;
    }
    EndEdit(eeCommit);
    return true;
}

int CChoicePropertyBase::OnTab(Qt::KeyboardModifiers)
{
    if (!m_dropList)
        return 0;
    // Same contract as the text editor's Tab: 0 while nothing is selected, 2 after the edit ended.
    if (ListSelection() < 0) {
        PropertyBeep();
        return 0;
    }
    EndEdit(eeCommitIfChanged);
    return 2;
}

void CChoicePropertyBase::EndEdit(int mode)
{
    if (!m_dropList) {
        ReportNoEditor();
        return;
    }
    // The selection is read before the popup is torn down. m_dropList is cleared before the list
    // is told, as in the text editor.
    const int selected = ListSelection();
    QPointer<QListView> list = m_dropList;
    m_dropList = nullptr;
    QObject::disconnect(list, nullptr, nullptr, nullptr);
    NotifyEditEnded();
    list->hide();
    list->deleteLater();
    // A cancel, no selection or an index beyond the current item count writes nothing.
    if (mode == eeCancel || selected < 0 || selected >= GetItemCount())
        return;
    // eeCommitIfChanged skips reselecting the current item; eeCommit writes it anyway.
    if (mode == eeCommitIfChanged && selected == GetSelectedIndex())
        return;
    CommitChange([&] { SelectItem(selected); });
}

void CChoicePropertyBase::PlaceEditor(const QRect&)
{
    // The drop-down is a popup of its own; it closes rather than follow the cell.
}

void DrawPropertyCheckBox(QPainter& painter, const QRect& rect, bool checked, bool readOnly,
                          const QPalette& palette)
{
    // The box is a square whose side is the smaller of height and width, centred vertically. A 10
    // × 16 rect gives side 10 at top + 3, and sides of 2 or less are not drawn.
    const int side = std::min(rect.height(), std::max(0, rect.width()));
    if (side <= 2)
        return;
    const QRect box(rect.left(), rect.top() + (rect.height() - side) / 2, side, side);
    QStyleOptionButton option;
    option.rect = box;
    option.palette = palette;
    option.state = (checked ? QStyle::State_On : QStyle::State_Off) |
                   (readOnly ? QStyle::State_None : QStyle::State_Enabled);
    option.features = QStyleOptionButton::Flat;
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter);
}

CBoolChoiceProperty::Choices BoolChoices()
{
    // SteppedIndex cycles through choices in this order, as it does for the tri-state table below.
    return {{"true", true}, {"false", false}};
}

CTriStateChoiceProperty::Choices TriStateChoices()
{
    return {{"No", tsNo}, {"Yes", tsYes}, {"Automatic", tsAutomatic}};
}
