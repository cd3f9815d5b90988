// The hot-key dispatcher: an application-wide event filter that turns key presses into commands.
//
// A key goes through the main window's hot-key table in its stored form (virtual-key code +
// modifiers ANDed with the core's modifier mask). A matching, enabled command runs once on the
// first press (auto-repeats are swallowed) or, for a key-state command, its owner hears the press
// and the release; the release is swallowed. Nothing is dispatched while a modal dialog or a popup
// menu is up or the main window is disabled, and the focused control keeps its keys as the keyboard
// filter says.
#pragma once

#include <QObject>

#include <map>

class CGUICore;

class CHotKeyDispatcher : public QObject
{
public:
    explicit CHotKeyDispatcher(CGUICore& core);
    ~CHotKeyDispatcher() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CGUICore& m_core;
    // The last release of a hot key. X servers repeat a held key as a release and a press with
    // the same time stamp, which Qt does not always mark as repeats: a press that matches is one.
    int m_releasedKey = 0;
    unsigned long m_releasedAt = 0;
    void FinishRelease(int vk, unsigned long at);
    // Key-state commands whose key is down, by virtual-key code: the release goes to the same
    // command whatever modifiers are still held by then.
    std::map<int, int> m_pressed;
};
