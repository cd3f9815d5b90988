#include "guicore/hotkeys.h"

#include "guicore/guicore.h"
#include "guicore/keyboardfilter.h"
#include "guicore/mainwnd.h"
#include "shared/keytable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QWidget>

CHotKeyDispatcher::CHotKeyDispatcher(CGUICore& core) : m_core(core) {}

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

    // A key-state command hears the release of the key that started it, even when its modifier
    // was let go first.
    if (type == QEvent::KeyRelease && !keyEvent->isAutoRepeat()) {
        auto pressed = m_pressed.find(vk);
        if (pressed != m_pressed.end()) {
            const int id = pressed->second;
            m_pressed.erase(pressed);
            m_core.NotifyCommandKeyState(id, false);
            return true;
        }
    }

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
    case QEvent::KeyRelease:
        return true; // swallowed in every case
    default:
        break;
    }
    if (keyEvent->isAutoRepeat())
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
