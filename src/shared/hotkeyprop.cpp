/*
 * Stores a key stroke in two integers owned by the caller and edits it through a CKeyStrokeEdit
 * created by BeginEdit. The editor's KeyStrokeCaptured signal, and Enter, Tab or Escape pressed
 * while it is open, all lead to AssignKeyStroke. AssignKeyStroke commits through CommitChange and
 * then closes the editor with EndEdit. EndEdit and the destructor disconnect the editor before
 * scheduling its deletion.
 */
#include "shared/hotkeyprop.h"

#include "shared/keystrokeedit.h"
#include "shared/keytable.h"

CHotKeyProperty::CHotKeyProperty(CString name, CString description, uint32_t tag,
                                 const uint32_t* flags,
                                 std::unique_ptr<CPropertyExtension> extension, uint32_t* keyCode,
                                 uint32_t* modifiers)
    : CTextualProperty(std::move(name), std::move(description), tag, flags, std::move(extension),
                       false),
      m_keyCode(keyCode), m_modifiers(modifiers)
{
}

CHotKeyProperty::~CHotKeyProperty()
{
    // Disconnecting first removes the lambda that captures this, so a stroke captured before
    // deleteLater runs cannot reach the destroyed property.
    if (m_editor) {
        QObject::disconnect(m_editor, nullptr, nullptr, nullptr);
        m_editor->hide();
        m_editor->deleteLater();
    }
}

CString CHotKeyProperty::GetText() const
{
    return HotKeyText(static_cast<int>(*m_keyCode), *m_modifiers, HotKeyTextStyle::Spaced);
}

QRect CHotKeyProperty::EditorRect(const QRect& cell) const
{
    // Example: a value area starting at x 100 gives an editor starting at x 102, a two-pixel gap
    // at the left.
    return ValueArea(cell).adjusted(2, 0, 0, 0);
}

bool CHotKeyProperty::BeginEdit(const QRect& cell, const std::optional<CPropertyClick>& click,
                                bool noEditor)
{
    // The last argument tells MayOpenEditor whether an editor is already open.
    if (!MayOpenEditor(cell, click, noEditor, m_editor != nullptr))
        return false;
    QWidget* parent = EditorParent();
    if (!parent)
        return false;
    auto* editor = new CKeyStrokeEdit(parent); // owned by the list's viewport; deleted by EndEdit
    DressEditor(editor, "keyStrokeEditor");
    editor->SetKeyStroke(static_cast<int>(*m_keyCode), *m_modifiers);
    editor->setGeometry(EditorRect(cell));
    m_editor = editor;
    // With the editor as context object, the connection ends with the editor; the lambda's
    // AssignKeyStroke also ends the edit.
    QObject::connect(editor, &CKeyStrokeEdit::KeyStrokeCaptured, editor,
                     [this](int vk, uint32_t modifiers) { AssignKeyStroke(vk, modifiers); });
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    return true;
}

QWidget* CHotKeyProperty::GetEditorWindow() const
{
    return m_editor;
}

void CHotKeyProperty::AssignKeyStroke(int virtualKey, uint32_t modifiers)
{
    // The mask stores only the hot-key modifier bits.
    CommitChange([&] {
        *m_keyCode = static_cast<uint32_t>(virtualKey);
        *m_modifiers = modifiers & kHotKeyModifierMask;
    });
    // Without an open editor the stroke is stored and no edit is ended.
    if (m_editor)
        EndEdit(eeCommit);
}

bool CHotKeyProperty::OnEnter(Qt::KeyboardModifiers modifiers)
{
    if (!m_editor)
        return false;
    // Enter is recorded as the stroke with its modifiers instead of confirming the edit.
    AssignKeyStroke(kVkReturn, HotKeyModifiersFromQt(modifiers));
    return true;
}

int CHotKeyProperty::OnTab(Qt::KeyboardModifiers modifiers)
{
    if (!m_editor)
        return 0;
    // Tab is the stroke here, not a move to the next row.
    AssignKeyStroke(kVkTab, HotKeyModifiersFromQt(modifiers));
    return 0;
}

void CHotKeyProperty::OnEscape(Qt::KeyboardModifiers modifiers)
{
    // Escape also becomes the stroke; without an editor the key is ignored.
    if (m_editor)
        AssignKeyStroke(kVkEscape, HotKeyModifiersFromQt(modifiers));
}

void CHotKeyProperty::EndEdit(int)
{
    // The stroke is committed as it is captured; ending only closes the editor.
    if (!m_editor) {
        ReportNoEditor();
        return;
    }
    // m_editor is cleared before NotifyEditEnded, so anything it triggers sees no open editor, and
    // a second EndEdit takes the ReportNoEditor path.
    QPointer<CKeyStrokeEdit> editor = m_editor;
    m_editor = nullptr;
    QObject::disconnect(editor, nullptr, nullptr, nullptr);
    NotifyEditEnded();
    editor->hide();
    // deleteLater rather than delete, because EndEdit can run inside the editor's own
    // KeyStrokeCaptured emission through AssignKeyStroke.
    editor->deleteLater();
}

void CHotKeyProperty::PlaceEditor(const QRect& cell)
{
    if (m_editor)
        m_editor->setGeometry(EditorRect(cell));
}
