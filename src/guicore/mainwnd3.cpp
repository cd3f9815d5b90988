// The toolbar: one button per command with cfToolbar, in menu order, a separator wherever the
// top-level menu changes.
#include "guicore/mainwnd.h"
#include "guicore/mainwndmenus.h"

#include <QAction>
#include <QMainWindow>
#include <QToolBar>

void RebuildToolbar(CMainWindow& window)
{
    QToolBar* toolBar = window.GetToolBar();
    if (!toolBar)
        return;
    toolBar->clear();
    CString previousTop;
    bool first = true;
    for (const CCommandRecord& command : window.GetCommands()) {
        if (!(command.m_flags & cfToolbar))
            continue;
        const int bar = command.m_category.Find('|');
        const CString top =
            bar < 0 ? command.m_category : command.m_category.Left(static_cast<size_t>(bar));
        if (!first && !(top == previousTop))
            toolBar->addSeparator();
        first = false;
        previousTop = top;
        QAction* action = toolBar->addAction(QString::fromUtf8(command.m_text.c_str()));
        action->setData(command.m_uniqueId);
        action->setToolTip(QString::fromUtf8(command.m_description.c_str()));
        const int id = command.m_uniqueId;
        QObject::connect(action, &QAction::triggered, action, [&window, id] {
            QMetaObject::invokeMethod(
                window.GetWidget(), [&window, id] { window.OnCommand(id); }, Qt::QueuedConnection);
        });
    }
    window.SetToolbarRebuilt();
    RefreshToolbarStates(window);
}

void RefreshToolbarStates(CMainWindow& window)
{
    QToolBar* toolBar = window.GetToolBar();
    if (!toolBar)
        return;
    for (QAction* action : toolBar->actions()) {
        if (action->isSeparator())
            continue;
        const CCommandRecord* command = window.FindCommand(action->data().toInt());
        if (!command)
            continue;
        action->setEnabled(!command->m_enable || *command->m_enable);
        action->setCheckable(command->m_check != nullptr);
        if (command->m_check)
            action->setChecked(*command->m_check);
    }
}
