// A small widget that captures one key stroke: it shows the modifiers while only they are held and
// commits on the first key that is not a modifier, reporting its virtual-key code and modifier bits
// (keytable.h). Enter, Tab and Escape are captured as keys like any other: while it has the focus
// the widget takes every key before shortcuts, focus changes, dialogs and application-wide hot-key
// filters see it (it filters the application's events itself, installed when it gains the focus,
// so it runs before filters installed earlier).
#pragma once

#include <QWidget>

#include <cstdint>

class CKeyStrokeEdit : public QWidget
{
    Q_OBJECT

public:
    explicit CKeyStrokeEdit(QWidget* parent = nullptr);
    ~CKeyStrokeEdit() override;

    // The stroke shown (and reported last); a code of 0 shows "none".
    void SetKeyStroke(int virtualKey, uint32_t modifiers);
    int GetVirtualKey() const { return m_virtualKey; }
    uint32_t GetModifiers() const { return m_modifiers; }
    // What the widget shows: the stroke, or the modifiers held so far followed by " + ".
    QString GetDisplayText() const;

    QSize sizeHint() const override;

signals:
    void KeyStrokeCaptured(int virtualKey, uint32_t modifiers);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_virtualKey = 0;
    uint32_t m_modifiers = 0;
    uint32_t m_pendingModifiers = 0; // held while no key has come yet
    bool m_pending = false;
    bool m_filtering = false;
};
