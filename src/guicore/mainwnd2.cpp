// Menus from the commands' categories: a category "Menu|Group|Submenu|Group…" alternates between
// menus and groups; groups of one menu are separated, submenus hold their own groups.
#include "guicore/guicore.h"
#include "guicore/mainwnd.h"
#include "guicore/mainwndmenus.h"
#include "shared/keytable.h"
#include "shared/trace.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace {

std::vector<std::string> SplitCategory(const CString& category)
{
    std::vector<std::string> parts;
    std::string text = category.ToStdString();
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find('|', start);
        parts.push_back(
            text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return parts;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(g_LowerCaseTable[static_cast<unsigned char>(c)]);
    return text;
}

QString ItemText(const CCommandRecord& command)
{
    CString text = command.m_text;
    if ((command.m_flags & cfDynamicText) && command.m_dynamicText)
        text += " " + *command.m_dynamicText;
    if (command.HasHotKey())
        text += "\t" + HotKeyText(command.m_keyCode, command.m_modifiers, HotKeyTextStyle::Compact);
    return QString::fromUtf8(text.c_str());
}

void ApplyState(QAction* action, const CCommandRecord& command)
{
    action->setText(ItemText(command));
    action->setEnabled(!command.m_enable || *command.m_enable);
    action->setCheckable(command.m_check != nullptr);
    if (command.m_check)
        action->setChecked(*command.m_check);
}

// Fills menu from commands whose category components from level on describe this menu's content.
void Fill(CMainWindow& window, QMenu* menu, const std::vector<const CCommandRecord*>& commands,
          size_t level)
{
    std::string previousGroup;
    bool first = true;
    for (size_t i = 0; i < commands.size();) {
        const std::vector<std::string> parts = SplitCategory(commands[i]->m_category);
        const std::string group = level < parts.size() ? parts[level] : std::string();
        if (!first && Lower(group) != Lower(previousGroup))
            menu->addSeparator();
        first = false;
        previousGroup = group;
        const bool deeper =
            level + 1 < parts.size() && !(level + 2 == parts.size() && parts[level + 1].empty());
        if (deeper) {
            const std::string submenu = parts[level + 1];
            std::vector<const CCommandRecord*> run;
            size_t j = i;
            for (; j < commands.size(); ++j) {
                const std::vector<std::string> other = SplitCategory(commands[j]->m_category);
                if (other.size() <= level + 1 || Lower(other[level]) != Lower(group) ||
                    other[level + 1] != submenu)
                    break;
                run.push_back(commands[j]);
            }
            QMenu* sub = menu->addMenu(QString::fromStdString(submenu));
            Fill(window, sub, run, level + 2);
            i = j;
            continue;
        }
        const CCommandRecord* command = commands[i];
        QAction* action = menu->addAction(ItemText(*command));
        action->setData(command->m_uniqueId);
        ApplyState(action, *command);
        const int id = command->m_uniqueId;
        QObject::connect(action, &QAction::triggered, action, [&window, id] {
            // Like a posted command message: the command runs after the menu has closed.
            QMetaObject::invokeMethod(
                window.GetWidget(), [&window, id] { window.OnCommand(id); }, Qt::QueuedConnection);
        });
        ++i;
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

} // namespace

void RebuildMenus(CMainWindow& window)
{
    QMenuBar* bar = window.GetMenuBar();
    if (!bar)
        return;
    const std::vector<CString>& categories = window.GetCategories();
    auto topPosition = [&categories](const CString& category) {
        const std::string top = SplitCategory(category).front();
        for (size_t i = 0; i < categories.size(); ++i)
            if (categories[i].ToStdString() == top)
                return i;
        return categories.size();
    };
    std::vector<const CCommandRecord*> commands;
    for (const CCommandRecord& command : window.GetCommands())
        if (command.m_flags & cfMenu)
            commands.push_back(&command);
    std::stable_sort(
        commands.begin(), commands.end(), [&](const CCommandRecord* a, const CCommandRecord* b) {
            const size_t pa = topPosition(a->m_category), pb = topPosition(b->m_category);
            if (pa != pb)
                return pa < pb;
            const std::string ca = Lower(a->m_category.ToStdString()),
                              cb = Lower(b->m_category.ToStdString());
            if (ca != cb)
                return ca < cb;
            const std::string top = SplitCategory(a->m_category).front();
            if (top == "Windows" || top == "Plugins")
                return Lower(a->m_text.ToStdString()) < Lower(b->m_text.ToStdString());
            return a->m_uniqueId < b->m_uniqueId;
        });

    bar->clear();
    for (size_t i = 0; i < commands.size();) {
        const std::string top = SplitCategory(commands[i]->m_category).front();
        std::vector<const CCommandRecord*> run;
        size_t j = i;
        for (; j < commands.size() && SplitCategory(commands[j]->m_category).front() == top; ++j)
            run.push_back(commands[j]);
        QMenu* menu = bar->addMenu(QString::fromStdString(top));
        menu->setAccessibleName(QString::fromStdString(top));
        Fill(window, menu, run, 1);
        QObject::connect(menu, &QMenu::aboutToShow, menu,
                         [&window, menu] { RefreshMenu(window, menu); });
        i = j;
    }
    window.SetMenusRebuilt();
}

void RefreshMenuStates(CMainWindow& window)
{
    if (QMenuBar* bar = window.GetMenuBar())
        for (QAction* action : bar->actions())
            if (QMenu* menu = action->menu())
                RefreshMenu(window, menu);
}
