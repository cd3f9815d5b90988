// The property model: named, typed settings that a publisher (the analysis application, the video
// processing core, the GUI core's dialogs) shows and lets the user edit in a property list.
//
// A property does not own its value: it points at a variable of its publisher, which must outlive
// the property. Properties are grouped under block headers and owned by the list they are added to
// (CPropertiesList, propertieslist.h). A property reads, shows, validates and writes its variable;
// every write made by an edit is announced to the list's listeners in the order changing, write,
// changed, finished (committed). Everything here runs on the GUI thread.
//
// The kinds are templates over the value type and small function objects (utils.h):
//   TTextEditableProperty<T, ToText, FromText, TextValidator, ValueValidator>  numbers and text
//   TChoiceProperty<T>                                                          int, bool,
//   CTriState CHotKeyProperty (hotkeyprop.h)                                              a stored
//   hot key
// with the aliases CIntProperty, CUIntProperty, CUIntMinProperty, CDoubleProperty, CTextProperty,
// CIntChoiceProperty, CBoolChoiceProperty and CTriStateChoiceProperty for the kinds in use.
#pragma once

#include "shared/cstring.h"
#include "shared/trace.h"
#include "shared/tristate.h"
#include "shared/utils.h"

#include <QPainter>
#include <QPalette>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <Qt>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

class CPropertiesList;
class CProperty;
class QFont;
class QFontMetrics;
class QLineEdit;
class QListView;
class QPainter;
class QWidget;

// Bits of a property's flags word (shared by the properties of one publisher, which switches
// whole groups at run time).
constexpr uint32_t kPropertyReadOnly = 1;    // name drawn grey, never edited
constexpr uint32_t kPropertyValueHidden = 2; // value blank unless being edited; clicks ignored

// How an edit ends.
enum EditEnd : int
{
    eeCancel = 0,          // nothing is written
    eeCommitIfChanged = 1, // written when the editor's content changed (focus moved on, Tab)
    eeCommit = 2,          // Enter or a choice picked
};

// A mouse press on a row (viewport coordinates) with the keys held at that moment.
struct CPropertyClick
{
    QPoint pos;
    QPoint globalPos;
    bool reverse = false; // right button
    Qt::KeyboardModifiers modifiers;
};

// Plays the error beep (a rejected Enter or Tab). Tests replace it to count beeps; nullptr restores
// the platform beep.
void SetPropertyBeep(std::function<void()> beep);
void PropertyBeep();

// A small control drawn at the right end of a property's value cell (propext.h has the spinner).
class CPropertyExtension
{
public:
    CPropertyExtension() = default;
    virtual ~CPropertyExtension();
    CPropertyExtension(const CPropertyExtension&) = delete;
    CPropertyExtension& operator=(const CPropertyExtension&) = delete;

    // Results of OnMouseDown.
    static constexpr int kNotTaken = 0;
    static constexpr int kTaken = 1;
    static constexpr int kDragBegins = 2;

    // A press inside the extension's rectangle of cell; 2 asks the list to route mouse moves here
    // until EndDrag.
    virtual int OnMouseDown(const QRect& cell, const CPropertyClick& click);
    virtual void OnMouseMove(const QPoint& globalPos, Qt::KeyboardModifiers modifiers);
    // Ends a drag; true when its result stands (the list then fires finished with that result).
    virtual bool EndDrag(bool cancelled);
    virtual void Draw(QPainter& painter, const QRect& rect) = 0;
    virtual int GetWidth(const QFontMetrics& metrics) const = 0;
    virtual void SetProperty(CProperty* property) { m_property = property; }
    CProperty* GetProperty() const { return m_property; }
    // Whether a drag has moved past the threshold (the list shows the vertical resize cursor).
    virtual bool IsDragMoving() const { return false; }

private:
    CProperty* m_property = nullptr;
};

class CPropertiesListItem
{
public:
    CPropertiesListItem(CString name, CString description, uint32_t tag);
    virtual ~CPropertiesListItem();
    CPropertiesListItem(const CPropertiesListItem&) = delete;
    CPropertiesListItem& operator=(const CPropertiesListItem&) = delete;

    virtual bool IsBlockHeader() const { return false; }
    virtual bool IsProperty() const { return false; }
    virtual void SetList(CPropertiesList* list) { m_list = list; }
    // The row's tool tip: the name; a textual property answers its value text.
    virtual CString GetTipText() const { return m_name; }

    const CString& GetName() const { return m_name; }
    const CString& GetDescription() const { return m_description; }
    uint32_t GetTag() const { return m_tag; }
    CPropertiesList* GetList() const { return m_list; }

private:
    CString m_name;
    CString m_description;
    uint32_t m_tag;
    CPropertiesList* m_list = nullptr;
};

class CPropertyBlockHeader : public CPropertiesListItem
{
public:
    CPropertyBlockHeader(CString name, CString description, uint32_t tag = 0,
                         bool collapsed = false);
    bool IsBlockHeader() const override { return true; }
    bool IsCollapsed() const { return m_collapsed; }
    void SetCollapsed(bool collapsed) { m_collapsed = collapsed; }

private:
    bool m_collapsed;
};

class CProperty : public CPropertiesListItem
{
public:
    // flags may be null (always editable, value shown); it must outlive the property. The property
    // owns the extension and tells it its property.
    CProperty(CString name, CString description, uint32_t tag, const uint32_t* flags,
              std::unique_ptr<CPropertyExtension> extension);
    ~CProperty() override;

    bool IsProperty() const override { return true; }
    virtual bool IsReadOnly() const { return (GetFlags() & kPropertyReadOnly) != 0; }
    // Opens the in-place editor over the value area of cell (viewport coordinates of the list) or
    // acts on the click; true when an editor was opened. click is empty for a start by keyboard;
    // noEditor is set when this click has just ended this property's own edit.
    virtual bool BeginEdit(const QRect& cell, const std::optional<CPropertyClick>& click,
                           bool noEditor);
    virtual QWidget* GetEditorWindow() const { return nullptr; }
    // Enter in the editor; modifiers are the keys held with it.
    virtual bool OnEnter(Qt::KeyboardModifiers modifiers);
    // Closes the editor (see EditEnd) and tells the list that the edit ended.
    virtual void EndEdit(int mode);
    // Tab in the editor: 2 when the edit was committed and the list may move on, else 0.
    virtual int OnTab(Qt::KeyboardModifiers modifiers);
    // Escape in the editor: cancels (the hot-key property assigns Escape instead).
    virtual void OnEscape(Qt::KeyboardModifiers modifiers);
    virtual bool IsEditable() const { return !IsReadOnly(); }
    virtual void DrawValue(QPainter& painter, const QRect& cell, bool isBeingEdited);
    // A press on the extension goes to it; true when the extension took it. A drag it begins is
    // handed to the list.
    virtual bool OnExtensionMouseDown(const QRect& cell, const CPropertyClick& click);
    // Draws the extension at the right end of cell and returns the rest of the cell.
    virtual QRect DrawExtension(QPainter& painter, const QRect& cell);
    // Keeps an open editor over the value area when the cell moved (scroll, column resize).
    virtual void PlaceEditor(const QRect& cell);

    uint32_t GetFlags() const { return m_flags ? *m_flags : 0; }
    bool IsValueHidden() const { return (GetFlags() & kPropertyValueHidden) != 0; }
    CPropertyExtension* GetExtension() const { return m_extension.get(); }
    // The cell without the extension at its right end.
    QRect ValueArea(const QRect& cell) const;

    // Announcements to the owning list's listeners (nothing without a list).
    void FirePropertyChanging();
    void FirePropertyChanged();
    void FirePropertyChangeFinished(bool committed);
    // One committed change: changing, write, changed, finished(true).
    template <typename Write> void CommitChange(Write&& write)
    {
        FirePropertyChanging();
        write();
        FirePropertyChanged();
        FirePropertyChangeFinished(true);
    }

protected:
    // Tells the list that this property's edit ended (part of every EndEdit).
    void NotifyEditEnded();
    // The widget editors are placed in, and the list's font and palette (the application's
    // without a list).
    QWidget* EditorParent() const;
    QFont ListFont() const;
    // The start of every BeginEdit: false when the click went to the row's extension (which then
    // handled it), when no editor is wanted or when one is open already.
    bool MayOpenEditor(const QRect& cell, const std::optional<CPropertyClick>& click, bool noEditor,
                       bool editorOpen);
    // Gives a new editor its object name, the property's name for accessibility and the font.
    void DressEditor(QWidget* editor, const char* objectName) const;
    QPalette Palette() const;
    // Logs the "no editor" error of an EndEdit without an open editor and still tells the list.
    void ReportNoEditor();

private:
    const uint32_t* m_flags;
    std::unique_ptr<CPropertyExtension> m_extension;
};

class CTextualProperty : public CProperty
{
public:
    CTextualProperty(CString name, CString description, uint32_t tag, const uint32_t* flags,
                     std::unique_ptr<CPropertyExtension> extension, bool rightAligned);
    CString GetTipText() const override { return GetText(); }
    void DrawValue(QPainter& painter, const QRect& cell, bool isBeingEdited) override;
    virtual CString GetText() const { return {}; }
    bool IsRightAligned() const { return m_rightAligned; }

private:
    bool m_rightAligned;
};

// Text editing in a line edit placed over the value. The text turns red while it is not
// acceptable; Enter and Tab refuse it with a beep, focus loss drops it. An unchanged text is never
// written back (a double shown with 6 digits would otherwise be rounded).
class CTextEditablePropertyBase : public CTextualProperty
{
public:
    using CTextualProperty::CTextualProperty;
    ~CTextEditablePropertyBase() override;

    bool BeginEdit(const QRect& cell, const std::optional<CPropertyClick>& click,
                   bool noEditor) override;
    QWidget* GetEditorWindow() const override;
    bool OnEnter(Qt::KeyboardModifiers modifiers) override;
    void EndEdit(int mode) override;
    int OnTab(Qt::KeyboardModifiers modifiers) override;
    void PlaceEditor(const QRect& cell) override;

    virtual bool IsValidText(const CString& text) const = 0;
    // Writes the value of an accepted text; false (and nothing written) otherwise.
    virtual bool SetFromText(const CString& text) = 0;

private:
    void UpdateEditorColour();
    CString EditorText() const;

    QPointer<QLineEdit> m_editor;
    CString m_initialText;
};

template <typename T, typename ToText, typename FromText, typename TextValidator,
          typename ValueValidator>
class TTextEditableProperty : public CTextEditablePropertyBase
{
public:
    TTextEditableProperty(CString name, CString description, uint32_t tag, const uint32_t* flags,
                          std::unique_ptr<CPropertyExtension> extension, T* variable,
                          ValueValidator valueValidator = ValueValidator(),
                          bool rightAligned = false, ToText toText = ToText(),
                          FromText fromText = FromText(),
                          TextValidator textValidator = TextValidator())
        : CTextEditablePropertyBase(std::move(name), std::move(description), tag, flags,
                                    std::move(extension), rightAligned),
          m_variable(variable), m_toText(std::move(toText)), m_fromText(std::move(fromText)),
          m_textValidator(std::move(textValidator)), m_valueValidator(std::move(valueValidator))
    {
    }

    CString GetText() const override { return m_toText(*m_variable); }

    bool IsValidText(const CString& text) const override
    {
        if (!m_textValidator(text))
            return false;
        const std::optional<T> value = m_fromText(text);
        return value && m_valueValidator(*value);
    }

    bool SetFromText(const CString& text) override
    {
        const std::optional<T> value = m_textValidator(text) ? m_fromText(text) : std::nullopt;
        if (!value || !m_valueValidator(*value)) {
            // Callers validate first; an invalid text must never reach the variable.
            KV_ERROR("Pruser!! Sem by se to nemelo dostat.");
            return false;
        }
        *m_variable = *value;
        return true;
    }

    T* GetVariable() const { return m_variable; }

private:
    T* m_variable;
    ToText m_toText;
    FromText m_fromText;
    TextValidator m_textValidator;
    ValueValidator m_valueValidator;
};

template <typename T, typename ValueValidator>
using TNumberProperty = TTextEditableProperty<T, TNumberToString<T>, TNumberFromString<T>,
                                              TNumberStringValidator<T>, ValueValidator>;
// Signed 32-bit within a range, unsigned 32-bit unchecked or with a minimum, double in a range.
using CIntProperty = TNumberProperty<int32_t, TRangeValidator<int32_t>>;
using CUIntProperty = TNumberProperty<uint32_t, TAlwaysValid>;
using CUIntMinProperty = TNumberProperty<uint32_t, TMinimumValidator<uint32_t>>;
using CDoubleProperty = TNumberProperty<double, TRangeValidator<double>>;
// Any text, stored unchanged.
using CTextProperty =
    TTextEditableProperty<CString, TTextToString, TTextFromString, TAnyText, TAlwaysValid>;

// A choice among a table of texts. A click in the value steps to the next choice (the previous
// with the right button), wrapping; the drop button, a click outside the value or the keyboard
// opens a drop-down list.
class CChoicePropertyBase : public CTextualProperty
{
public:
    using CTextualProperty::CTextualProperty;
    ~CChoicePropertyBase() override;

    bool BeginEdit(const QRect& cell, const std::optional<CPropertyClick>& click,
                   bool noEditor) override;
    QWidget* GetEditorWindow() const override;
    bool OnEnter(Qt::KeyboardModifiers modifiers) override;
    void EndEdit(int mode) override;
    int OnTab(Qt::KeyboardModifiers modifiers) override;
    QRect DrawExtension(QPainter& painter, const QRect& cell) override;
    void PlaceEditor(const QRect& cell) override;

    virtual CString GetItemText(int index) const = 0;
    virtual void SelectItem(int index) = 0;
    virtual int GetItemCount() const = 0;
    // The index of the current value; GetItemCount() when no choice holds it.
    virtual int GetSelectedIndex() const = 0;
    virtual bool HasDropButton() const = 0;

    // The index one step from the current value, wrapping; a value outside the table steps to
    // the first choice.
    int SteppedIndex(bool reverse) const;

protected:
    // The area of the drop button at the right end of rest (empty without one).
    QRect DropButtonRect(const QRect& rest) const;

private:
    int ListSelection() const;

    QPointer<QListView> m_dropList;
};

template <typename T> class TChoiceProperty : public CChoicePropertyBase
{
public:
    using Choices = std::vector<std::pair<CString, T>>;

    TChoiceProperty(CString name, CString description, uint32_t tag, const uint32_t* flags,
                    std::unique_ptr<CPropertyExtension> extension, T* variable, Choices choices,
                    bool rightAligned = false)
        : CChoicePropertyBase(std::move(name), std::move(description), tag, flags,
                              std::move(extension), rightAligned),
          m_variable(variable), m_choices(std::move(choices))
    {
    }

    CString GetText() const override
    {
        const T value = Load();
        if (m_cached && m_cachedValue == value)
            return m_cachedText;
        for (const auto& [text, choice] : m_choices)
            if (choice == value) {
                m_cached = true;
                m_cachedValue = value;
                m_cachedText = text;
                return text;
            }
        KV_ERROR("Pruser!! Hodnota vlastnosti "
                 << GetName().c_str() << ": " << ValueText(value).c_str()
                 << " nema definovanou textovou reprezentaci. Zrejmne nekdo zapomel hodnotu "
                    "inicializovat nebo ji nastavil mimo obor hodnot.");
        return {};
    }

    CString GetItemText(int index) const override
    {
        return index >= 0 && index < GetItemCount() ? m_choices[static_cast<size_t>(index)].first
                                                    : CString();
    }
    void SelectItem(int index) override
    {
        if (index >= 0 && index < GetItemCount())
            *m_variable = m_choices[static_cast<size_t>(index)].second;
    }
    int GetItemCount() const override { return static_cast<int>(m_choices.size()); }
    int GetSelectedIndex() const override
    {
        const T value = Load();
        for (size_t i = 0; i < m_choices.size(); ++i)
            if (m_choices[i].second == value)
                return static_cast<int>(i);
        KV_ERROR("Pruser!! Hodnota nema definovanou textovou reprezentaci.");
        return GetItemCount();
    }
    bool HasDropButton() const override { return !std::is_same_v<T, bool>; }

    void DrawValue(QPainter& painter, const QRect& cell, bool isBeingEdited) override
    {
        if constexpr (std::is_same_v<T, bool>)
            DrawCheckBox(painter, cell, isBeingEdited);
        else
            CChoicePropertyBase::DrawValue(painter, cell, isBeingEdited);
    }

    T* GetVariable() const { return m_variable; }

private:
    // A bool is read through its byte: a variable left uninitialised may hold neither 0 nor 1,
    // and loading such a bool directly is undefined.
    T Load() const
    {
        if constexpr (std::is_same_v<T, bool>)
            return RawByte() != 0;
        else
            return *m_variable;
    }
    unsigned char RawByte() const
    {
        unsigned char raw = 0;
        std::memcpy(&raw, static_cast<const void*>(m_variable), 1);
        return raw;
    }
    static CString ValueText(const T& value)
    {
        return TNumberToString<int64_t>()(static_cast<int64_t>(value));
    }
    void DrawCheckBox(QPainter& painter, const QRect& cell, bool isBeingEdited);

    T* m_variable;
    Choices m_choices;
    mutable bool m_cached = false;
    mutable T m_cachedValue{};
    mutable CString m_cachedText;
};

// Draws the flat check box of a boolean choice into rect (checked, greyed when read-only).
void DrawPropertyCheckBox(QPainter& painter, const QRect& rect, bool checked, bool readOnly,
                          const QPalette& palette);

template <typename T>
void TChoiceProperty<T>::DrawCheckBox(QPainter& painter, const QRect& cell, bool isBeingEdited)
{
    const QRect rest = DrawExtension(painter, cell);
    painter.fillRect(rest, Palette().color(QPalette::Base));
    if (IsValueHidden() && !isBeingEdited)
        return;
    const unsigned char raw = RawByte();
    if (raw > 1)
        KV_ERROR("Pruser!! Hodnota vlastnosti "
                 << GetName().c_str() << ": " << static_cast<int>(raw)
                 << " neni true ani false. Zrejmne ji nekdo inicializovat nebo ji nastavil mimo "
                    "obor hodnot.");
    DrawPropertyCheckBox(painter, rest.adjusted(1, 1, -3, -1), raw != 0, IsReadOnly(), Palette());
}

using CIntChoiceProperty = TChoiceProperty<int32_t>;
using CBoolChoiceProperty = TChoiceProperty<bool>;
using CTriStateChoiceProperty = TChoiceProperty<CTriState>;

// The usual choice tables: "true"/"false", and no/yes/automatic for the three-state value.
CBoolChoiceProperty::Choices BoolChoices();
CTriStateChoiceProperty::Choices TriStateChoices();
