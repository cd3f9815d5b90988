#include "guicore/hotkeys.h"

#include "guicore/guicore.h"
#include "guicore/keyboardfilter.h"
#include "guicore/mainwnd.h"
#include "shared/keytable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QTimer>
#include <QWidget>

namespace {
// How long a released key-state key waits for the press that would make the release part of an
// automatic repeat (the X server sends both at once).
constexpr int kReleaseSettleMs = 40;
} // namespace

CHotKeyDispatcher::CHotKeyDispatcher(CGUICore& core) : m_core(core) {}

void CHotKeyDispatcher::FinishRelease(int vk, unsigned long at)
{
    // Still the last release of this key, and no repeat press consumed it: the key is up.
    if (vk != m_releasedKey || at != m_releasedAt)
        return;
    m_releasedKey = 0;
    auto pressed = m_pressed.find(vk);
    if (pressed == m_pressed.end())
        return;
    const int id = pressed->second;
    m_pressed.erase(pressed);
    m_core.NotifyCommandKeyState(id, false);
}

CHotKeyDispatcher::~CHotKeyDispatcher() = default;

bool CHotKeyDispatcher::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    // Key events reach the window first and then each widget up the parent chain; the first
    // widget to receive one decides.
    if (!watched->isWidgetType())
        return false;
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    const int vk = VirtualKeyFromKeyEvent(*keyEvent);
    if (vk <= 0)
        return false;

    const unsigned long at = static_cast<unsigned long>(keyEvent->timestamp());
    const bool repeat = keyEvent->isAutoRepeat() ||
                        (type == QEvent::KeyPress && vk == m_releasedKey && at == m_releasedAt);
    if (type == QEvent::KeyPress && repeat && vk == m_releasedKey)
        m_releasedKey = 0; // the release before it was part of the repeat

    // A key-state command hears the release of the key that started it, even when its modifier
    // was let go first. The release is decided a moment later, when no repeat press followed it.
    if (type == QEvent::KeyRelease && !repeat && m_pressed.count(vk)) {
        m_releasedKey = vk;
        m_releasedAt = at;
        QTimer::singleShot(kReleaseSettleMs, this, [this, vk, at] { FinishRelease(vk, at); });
        return true;
    }
    if (type == QEvent::KeyPress && !repeat && m_pressed.count(vk))
        FinishRelease(vk, m_releasedAt); // a new press after a real release: report that first

    QWidget* mainWindow = m_core.GetMainWindow();
    if (!mainWindow || !mainWindow->isEnabled() || QApplication::activeModalWidget() ||
        QApplication::activePopupWidget())
        return false;

    const uint32_t modifiers =
        HotKeyModifiersFromQt(keyEvent->modifiers()) & m_core.GetHotKeyModifierMask();
    const int entry = HotKeyEntry(vk, modifiers);
    const CMainWindow::CHotKey& hotKey = m_core.GetMainWnd().GetHotKey(entry);
    if (hotKey.m_uniqueId < 1 || (hotKey.m_enable && !*hotKey.m_enable))
        return false;
    QWidget* focus = QApplication::focusWidget();
    if (m_core.GetKeyboardFilter()->WidgetKeepsKey(focus ? focus : static_cast<QWidget*>(watched),
                                                   entry))
        return false;

    const int id = hotKey.m_uniqueId;
    switch (type) {
    case QEvent::ShortcutOverride:
        // Claim the key so that no menu mnemonic or shortcut takes it; the press follows.
        event->accept();
        return true;
    default:
        break;
    }
    if (type == QEvent::KeyRelease) {
        m_releasedKey = vk;
        m_releasedAt = at;
        return true; // swallowed in every case
    }
    if (repeat)
        return true; // a held key runs its command once
    const CCommandRecord* record = m_core.GetRegistry().FindRecord(id);
    if (record && (record->m_flags & cfKeyState)) {
        m_pressed[vk] = id;
        m_core.NotifyCommandKeyState(id, true);
        return true;
    }
    // Like a posted command message: the command runs once the key event is done with.
    CMainWindow* window = &m_core.GetMainWnd();
    QMetaObject::invokeMethod(
        mainWindow, [window, id] { window->OnCommand(id); }, Qt::QueuedConnection);
    return true;
}
