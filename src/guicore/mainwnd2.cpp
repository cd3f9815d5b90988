// The menu bar and its popups over the menu rules. Each top-level menu is one QMenu owned by the
// menu bar; its items are refilled from the rules when commands were added or removed, and their
// states are read from the commands' flags just before the menu shows.
#include "guicore/guicoreinterface.h"
#include "guicore/mainwnd.h"
#include "guicore/mainwndmenus.h"
#include "guicore/menurules.h"
#include "shared/trace.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <algorithm>

namespace {

constexpr const char* kStaticLabelProperty = "kelvoraStaticLabel";
constexpr const char* kStateObjectName = "kelvoraMenuState";

QString ToQt(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Without the "&" of mnemonics (a literal "&&" stays one "&"): the name screen readers and the
// accessibility tests see.
QString WithoutMnemonic(const std::string& label)
{
    QString text = ToQt(label);
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return plain;
}

// What the menu bar keeps between rebuilds. A child of the menu bar, so it goes with it.
class CMenuState : public QObject
{
public:
    CMenuState(QMenuBar* bar, CMainWindow& window) : QObject(bar), m_window(window)
    {
        setObjectName(kStateObjectName);
    }

    CMainWindow& m_window;
    std::vector<std::string> m_names;      // the top-level names in the bar, in its order
    std::vector<QPointer<QMenu>> m_popups; // one per name
    bool m_rebuildWhenClosed = false;
};

CMenuState* StateOf(CMainWindow& window, bool create)
{
    QMenuBar* bar = window.GetMenuBar();
    if (!bar)
        return nullptr;
    CMenuState* state = nullptr;
    for (QObject* child : bar->children())
        if (auto* found = dynamic_cast<CMenuState*>(child))
            state = found;
    if (!state && create)
        state = new CMenuState(bar, window); // owned by the bar
    return state;
}

bool AnyPopupOpen(const CMenuState& state)
{
    QWidget* active = QApplication::activePopupWidget();
    if (!active)
        return false;
    for (QWidget* w = active; w; w = w->parentWidget())
        for (const QPointer<QMenu>& popup : state.m_popups)
            if (popup && w == popup)
                return true;
    return false;
}

void ApplyState(QAction* action, const CCommandRecord& command)
{
    const CCommandState state = ReadCommandState(command);
    action->setEnabled(state.m_enabled);
    action->setCheckable(state.m_checkable);
    if (state.m_checkable)
        action->setChecked(state.m_checked);
    if (command.m_flags & cfDynamicText) {
        // Rebuilt around the static label, so the mnemonic stays where it was chosen.
        const std::string label =
            action->property(kStaticLabelProperty).toString().toUtf8().toStdString();
        action->setText(ToQt(MenuItemLabel(label, command)));
    }
}

void RefreshMenu(CMainWindow& window, QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        if (QMenu* sub = action->menu()) {
            RefreshMenu(window, sub);
            continue;
        }
        if (const CCommandRecord* command = window.FindCommand(action->data().toInt()))
            ApplyState(action, *command);
        else
            KV_ERROR("Tohle se nemelo stat");
    }
}

void ConnectHelp(CMainWindow& window, QMenu* menu)
{
    QObject::connect(menu, &QMenu::hovered, menu, [&window](QAction* action) {
        const int id = action->menu() ? 0 : action->data().toInt();
        if (id > 0)
            ShowCommandHelp(window, id);
        else
            EndCommandHelp(window);
    });
}

void Fill(CMainWindow& window, QMenu* menu, const std::vector<CMenuEntry>& entries)
{
    for (const CMenuEntry& entry : entries) {
        switch (entry.m_kind) {
        case CMenuEntry::Kind::Separator:
            menu->addSeparator();
            break;
        case CMenuEntry::Kind::Submenu: {
            QMenu* sub = menu->addMenu(ToQt(entry.m_label)); // owned by menu
            sub->setAccessibleName(WithoutMnemonic(entry.m_label));
            ConnectHelp(window, sub);
            Fill(window, sub, entry.m_children);
            break;
        }
        case CMenuEntry::Kind::Command: {
            const CCommandRecord* command = window.FindCommand(entry.m_uniqueId);
            if (!command) {
                KV_ERROR("Nepodarilo se pridat polozku do menu. Prikaz " << entry.m_uniqueId
                                                                         << " neexistuje.");
                break;
            }
            QAction* action = menu->addAction(ToQt(entry.m_text)); // owned by menu
            action->setData(entry.m_uniqueId);
            action->setProperty(kStaticLabelProperty, ToQt(entry.m_label));
            ApplyState(action, *command);
            const int id = entry.m_uniqueId;
            QObject::connect(action, &QAction::triggered, action, [&window, id] {
                // Like a posted command message: the command runs after the menu has closed.
                QMetaObject::invokeMethod(
                    window.GetWidget(), [&window, id] { window.OnCommand(id); },
                    Qt::QueuedConnection);
            });
            break;
        }
        }
    }
}

// Removes a popup's items; submenus are deleted with them (they belong to the popup, not to
// their actions).
void Empty(QMenu* menu)
{
    std::vector<QMenu*> submenus;
    for (QAction* action : menu->actions())
        if (QMenu* sub = action->menu())
            submenus.push_back(sub);
    menu->clear();
    for (QMenu* sub : submenus)
        delete sub;
}

} // namespace

CMenuSources MenuSourcesOf(CMainWindow& window)
{
    CMenuSources sources;
    for (const CCommandRecord& command : window.GetCommands())
        sources.commands.push_back(&command);
    for (const CString& category : window.GetCategories())
        sources.categories.push_back(category.ToStdString());
    return sources;
}

namespace {

std::vector<CMenuBarEntry> CurrentMenus(CMainWindow& window)
{
    const CMenuSources sources = MenuSourcesOf(window);
    return BuildMenuBar(sources.commands, sources.categories);
}

void RebuildBar(CMainWindow& window, CMenuState& state, const std::vector<CMenuBarEntry>& menus)
{
    QMenuBar* bar = window.GetMenuBar();
    for (const QPointer<QMenu>& popup : state.m_popups)
        delete popup.data();
    bar->clear();
    state.m_names.clear();
    state.m_popups.clear();
    for (const CMenuBarEntry& entry : menus) {
        auto* popup = new QMenu(ToQt(entry.m_label), bar); // owned by the bar
        popup->setAccessibleName(ToQt(entry.m_name));
        bar->addMenu(popup);
        ConnectHelp(window, popup);
        QObject::connect(popup, &QMenu::aboutToShow, popup, [&window, popup] {
            if (window.MenusNeedRebuild()) {
                // Commands changed since the last pass and the deferred rebuild has not run yet:
                // refill this popup now so that it never shows a removed command.
                for (const CMenuBarEntry& menu : CurrentMenus(window))
                    if (ToQt(menu.m_name) == popup->accessibleName()) {
                        Empty(popup);
                        Fill(window, popup, menu.m_entries);
                    }
            }
            RefreshMenu(window, popup);
        });
        QObject::connect(popup, &QMenu::aboutToHide, popup, [&window] {
            EndCommandHelp(window);
            CMenuState* current = StateOf(window, false);
            if (current && current->m_rebuildWhenClosed) {
                current->m_rebuildWhenClosed = false;
                window.RefreshMenus(CMainWindow::Refresh::Deferred);
            }
        });
        state.m_names.push_back(entry.m_name);
        state.m_popups.emplace_back(popup);
    }
    if (QWidget* frame = window.GetWidget())
        frame->update();
}

} // namespace

void RebuildMenus(CMainWindow& window)
{
    CMenuState* state = StateOf(window, true);
    if (!state)
        return;
    if (AnyPopupOpen(*state)) {
        // Deleting the items of an open menu would pull them from under the user; the flag stays
        // set and the rebuild runs when the menu closes.
        state->m_rebuildWhenClosed = true;
        return;
    }
    const std::vector<CMenuBarEntry> menus = CurrentMenus(window);
    std::vector<std::string> names;
    for (const CMenuBarEntry& entry : menus)
        names.push_back(entry.m_name);
    if (names != state->m_names)
        RebuildBar(window, *state, menus);
    for (size_t i = 0; i < menus.size(); ++i) {
        QMenu* popup = state->m_popups[i];
        if (!popup) {
            KV_ERROR("Nepodarilo se ziskat menu pro kategorii " << menus[i].m_name);
            continue;
        }
        // The label may differ while the name is the same (another menu's mnemonic moved).
        popup->setTitle(ToQt(menus[i].m_label));
        Empty(popup);
        Fill(window, popup, menus[i].m_entries);
    }
    window.SetMenusRebuilt();
}

void RefreshMenuStates(CMainWindow& window)
{
    CMenuState* state = StateOf(window, false);
    if (!state || window.MenusNeedRebuild())
        return;
    for (const QPointer<QMenu>& popup : state->m_popups)
        if (popup)
            RefreshMenu(window, popup);
}

void ShowCommandHelp(CMainWindow& window, int uniqueId)
{
    QWidget* frame = window.GetWidget();
    const CCommandRecord* command = window.FindCommand(uniqueId);
    if (!frame || !command)
        return;
    if (!frame->property("kelvoraHelpShown").toBool()) {
        frame->setProperty("kelvoraSavedStatus",
                           QString::fromUtf8(window.GetStatusText(kMainStatusPart).c_str()));
        frame->setProperty("kelvoraHelpShown", true);
    }
    window.SetStatusText(kMainStatusPart, command->m_description);
}

void EndCommandHelp(CMainWindow& window)
{
    QWidget* frame = window.GetWidget();
    if (!frame || !frame->property("kelvoraHelpShown").toBool())
        return;
    frame->setProperty("kelvoraHelpShown", false);
    window.SetStatusText(kMainStatusPart,
                         CString(frame->property("kelvoraSavedStatus").toString().toStdString()));
}
