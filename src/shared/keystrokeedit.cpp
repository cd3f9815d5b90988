/*
 * Captures one key stroke. While modifiers alone are held it shows them as a pending prefix such
 * as "Ctrl + Shift + ", and the first other key sets the stroke and emits KeyStrokeCaptured. It
 * claims every key, Tab and shortcut keys included, both in event() and through an
 * application-wide event filter. The filter is installed on focus in and removed on focus out or
 * destruction. Losing focus drops the pending prefix and shows the stored stroke again.
 */
#include "shared/keystrokeedit.h"

#include "shared/keytable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

CKeyStrokeEdit::CKeyStrokeEdit(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Input-method composition is switched off so keys arrive as plain key events.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setAccessibleName("Key stroke");
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

CKeyStrokeEdit::~CKeyStrokeEdit()
{
    if (m_filtering)
        qApp->removeEventFilter(this);
}

void CKeyStrokeEdit::SetKeyStroke(int virtualKey, uint32_t modifiers)
{
    m_virtualKey = virtualKey;
    m_modifiers = modifiers & kHotKeyModifierMask;
    // A set stroke replaces any pending prefix.
    m_pending = false;
    m_pendingModifiers = 0;
    setAccessibleDescription(GetDisplayText());
    update();
}

QString CKeyStrokeEdit::GetDisplayText() const
{
    // The prefix shows only while some modifier is held; with none held the stored stroke is shown
    // even when pending.
    if (m_pending && m_pendingModifiers != 0) {
        QStringList parts;
        if (m_pendingModifiers & kHotKeyCtrl)
            parts << "Ctrl";
        if (m_pendingModifiers & kHotKeyShift)
            parts << "Shift";
        if (m_pendingModifiers & kHotKeyAlt)
            parts << "Alt";
        return parts.join(" + ") + " + ";
    }
    return QString::fromStdString(HotKeyTextStd(m_virtualKey, m_modifiers));
}

QSize CKeyStrokeEdit::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The width fits the longest combined text plus 8 pixels, and the height one line plus 4.
    return {metrics.horizontalAdvance("Ctrl + Shift + Alt + Page Down") + 8, metrics.height() + 4};
}

bool CKeyStrokeEdit::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Every key belongs to the stroke being recorded, not to a shortcut.
        event->accept();
        return true;
    case QEvent::KeyPress:
        // Tab and Shift+Tab would otherwise move the focus before keyPressEvent sees them.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    default:
        return QWidget::event(event);
    }
}

void CKeyStrokeEdit::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    const int vk = VirtualKeyFromKeyEvent(*event);
    uint32_t modifiers = HotKeyModifiersFromQt(event->modifiers());
    // A vk of 0 is a key without a virtual-key mapping; like a modifier, it only updates the
    // prefix and captures nothing.
    if (vk == 0 || IsModifierVirtualKey(vk)) {
        // Only modifiers so far: show them and wait for the key. Platforms differ in whether a
        // modifier's own press already carries its bit.
        if (vk == kVkShift)
            modifiers |= kHotKeyShift;
        else if (vk == kVkControl)
            modifiers |= kHotKeyCtrl;
        else if (vk == kVkMenu)
            modifiers |= kHotKeyAlt;
        m_pending = true;
        m_pendingModifiers = modifiers;
        update();
        return;
    }
    // SetKeyStroke masks the modifiers, so the signal carries m_modifiers rather than the raw
    // bits.
    SetKeyStroke(vk, modifiers);
    emit KeyStrokeCaptured(vk, m_modifiers);
}

void CKeyStrokeEdit::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
    if (m_pending) {
        // Re-read on each release so the prefix shrinks as keys are let go; e.g. releasing Shift
        // from Ctrl+Shift leaves "Ctrl + ".
        m_pendingModifiers = HotKeyModifiersFromQt(event->modifiers());
        // Qt reports a released modifier as still held in its own release event.
        const int vk = VirtualKeyFromKeyEvent(*event);
        if (vk == kVkShift)
            m_pendingModifiers &= ~kHotKeyShift;
        else if (vk == kVkControl)
            m_pendingModifiers &= ~kHotKeyCtrl;
        else if (vk == kVkMenu)
            m_pendingModifiers &= ~kHotKeyAlt;
        update();
    }
}

void CKeyStrokeEdit::focusInEvent(QFocusEvent* event)
{
    // m_filtering keeps the filter from being installed twice when focus-in arrives again without
    // a focus-out.
    if (!m_filtering) {
        qApp->installEventFilter(this);
        m_filtering = true;
    }
    QWidget::focusInEvent(event);
}

bool CKeyStrokeEdit::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees every object's events but takes only those aimed at this widget, before they
    // reach its own event(). Key releases are included here.
    if (watched != this)
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        event->accept();
        return true;
    case QEvent::KeyPress:
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    case QEvent::KeyRelease:
        keyReleaseEvent(static_cast<QKeyEvent*>(event));
        return true;
    default:
        return false;
    }
}

void CKeyStrokeEdit::focusOutEvent(QFocusEvent* event)
{
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    // A prefix left from modifiers still held when focus went is dropped.
    m_pending = false;
    m_pendingModifiers = 0;
    update();
    QWidget::focusOutEvent(event);
}

void CKeyStrokeEdit::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(rect().adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     GetDisplayText());
}
