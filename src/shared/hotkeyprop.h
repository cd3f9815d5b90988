// The hot-key property: a stored key stroke (virtual-key code and modifier bits, keytable.h) edited
// with a key-stroke capture widget. The first key pressed with its modifiers is committed at once;
// Enter, Tab and Escape are keys like any other, so a hot-key edit never cancels: Escape assigns
// Escape.
#pragma once

#include "shared/proplist.h"

class CKeyStrokeEdit;

class CHotKeyProperty : public CTextualProperty
{
public:
    // keyCode and modifiers must outlive the property.
    CHotKeyProperty(CString name, CString description, uint32_t tag, const uint32_t* flags,
                    std::unique_ptr<CPropertyExtension> extension, uint32_t* keyCode,
                    uint32_t* modifiers);
    ~CHotKeyProperty() override;

    bool BeginEdit(const QRect& cell, const std::optional<CPropertyClick>& click,
                   bool noEditor) override;
    QWidget* GetEditorWindow() const override;
    bool OnEnter(Qt::KeyboardModifiers modifiers) override;
    void EndEdit(int mode) override;
    int OnTab(Qt::KeyboardModifiers modifiers) override;
    void OnEscape(Qt::KeyboardModifiers modifiers) override;
    void PlaceEditor(const QRect& cell) override;
    // "none" without a key, else e.g. "Ctrl + Shift + F5".
    CString GetText() const override;

    // Stores a stroke as one committed change and ends the edit.
    void AssignKeyStroke(int virtualKey, uint32_t modifiers);

private:
    QRect EditorRect(const QRect& cell) const;

    uint32_t* m_keyCode;
    uint32_t* m_modifiers;
    QPointer<CKeyStrokeEdit> m_editor;
};
