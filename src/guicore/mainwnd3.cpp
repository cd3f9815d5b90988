// The toolbar over the menu rules: one button per command with cfToolbar in menu order, a
// separator wherever the top-level menu changes. Buttons are rebuilt when toolbar commands come or
// go and refreshed in place otherwise.
#include "guicore/mainwnd.h"
#include "guicore/mainwndmenus.h"
#include "guicore/menurules.h"
#include "shared/trace.h"

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>

#include <map>

namespace {

constexpr const char* kStateObjectName = "kelvoraToolbarState";
constexpr int kDropDownArrowWidth = 7;

// A button that opens its owner's drop-down: the whole button runs the command, a small arrow at
// its right end says that a list follows.
class CDropDownButton : public QToolButton
{
public:
    using QToolButton::QToolButton;

    QSize sizeHint() const override
    {
        return QToolButton::sizeHint() + QSize(kDropDownArrowWidth, 0);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QToolButton::paintEvent(event);
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        option.rect =
            QRect(width() - kDropDownArrowWidth - 3, height() / 2 - 3, kDropDownArrowWidth, 6);
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, this);
    }
};

// What the toolbar keeps between rebuilds. A child of the toolbar, so it goes with it.
class CToolbarState : public QObject
{
public:
    CToolbarState(QToolBar* toolBar, CMainWindow& window) : QObject(toolBar), m_window(window)
    {
        setObjectName(kStateObjectName);
    }

    // The status-bar help of the buttons.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Enter) {
            auto* button = qobject_cast<QToolButton*>(watched);
            if (button && button->defaultAction())
                ShowCommandHelp(m_window, button->defaultAction()->data().toInt());
        } else if (event->type() == QEvent::Leave) {
            EndCommandHelp(m_window);
        }
        return false;
    }

    CMainWindow& m_window;
    std::map<int, QPointer<QAction>> m_actions; // unique identifier → its button's action
    QPointer<QToolButton> m_lastDropDown;
    QRect m_lastDropDownRect;
};

CToolbarState* FindState(const QToolBar* toolBar)
{
    if (!toolBar)
        return nullptr;
    for (QObject* child : toolBar->children())
        if (auto* found = dynamic_cast<CToolbarState*>(child))
            return found;
    return nullptr;
}

CToolbarState* StateOf(CMainWindow& window, bool create)
{
    QToolBar* toolBar = window.GetToolBar();
    CToolbarState* state = FindState(toolBar);
    if (!state && create && toolBar)
        state = new CToolbarState(toolBar, window); // owned by the toolbar
    return state;
}

QString ToQt(const CString& text)
{
    return QString::fromUtf8(text.c_str());
}

// The image of the first list. The second list is the tab pages' (the same pictures), so the
// disabled look is left to Qt, which grays the picture.
QIcon ButtonIcon(CMainWindow& window, int imageIndex)
{
    if (imageIndex < 0)
        return {};
    const QPixmap image = window.GetImage(imageIndex, 0);
    return image.isNull() ? QIcon() : QIcon(image);
}

void ApplyState(CMainWindow& window, QAction* action, const CCommandRecord& command)
{
    const CCommandState state = ReadCommandState(command);
    action->setEnabled(state.m_enabled);
    action->setCheckable(state.m_checkable);
    if (state.m_checkable)
        action->setChecked(state.m_checked);
    if (command.m_icon.m_useVariable) {
        const int index = ToolbarImageIndex(command);
        if (action->property("kelvoraImage").toInt() != index) {
            action->setProperty("kelvoraImage", index);
            action->setIcon(ButtonIcon(window, index));
        }
    }
}

} // namespace

void RebuildToolbar(CMainWindow& window)
{
    QToolBar* toolBar = window.GetToolBar();
    CToolbarState* state = StateOf(window, true);
    if (!toolBar || !state)
        return;
    EndCommandHelp(window);
    // QToolBar::clear only removes: the separators and widget actions it made, and the
    // commands' actions, are deleted here (a widget action deletes its drop-down button).
    const QList<QAction*> oldSlots = toolBar->actions();
    toolBar->clear();
    for (QAction* slot : oldSlots)
        if (slot->parent() == toolBar)
            delete slot;
    for (const auto& [id, action] : state->m_actions)
        delete action.data();
    state->m_actions.clear();
    state->m_lastDropDown = nullptr;

    const CMenuSources sources = MenuSourcesOf(window);

    const QFontMetrics metrics(toolBar->font());
    for (const CToolbarEntry& entry : BuildToolbar(sources.commands, sources.categories)) {
        if (entry.m_separator) {
            toolBar->addSeparator();
            continue;
        }
        const CCommandRecord* command = window.FindCommand(entry.m_uniqueId);
        if (!command)
            continue;
        const QString text = ToQt(command->m_text);
        const int imageIndex = ToolbarImageIndex(*command);
        const QIcon icon = ButtonIcon(window, imageIndex);
        auto* action = new QAction(icon, text, toolBar); // owned by the toolbar
        action->setData(command->m_uniqueId);
        action->setProperty("kelvoraImage", imageIndex);
        action->setToolTip(text);
        const int id = command->m_uniqueId;
        QObject::connect(action, &QAction::triggered, action, [&window, id] {
            QMetaObject::invokeMethod(
                window.GetWidget(), [&window, id] { window.OnCommand(id); }, Qt::QueuedConnection);
        });

        const bool dropDown = (command->m_flags & cfDropDown) != 0;
        const bool showText = (command->m_flags & cfToolbarText) != 0;
        QToolButton* button = nullptr;
        if (dropDown) {
            button = new CDropDownButton(toolBar); // owned by the toolbar
            button->setDefaultAction(action);
            button->setAutoRaise(true);
            toolBar->addWidget(button);
            QObject::connect(button, &QToolButton::pressed, state, [state, button] {
                state->m_lastDropDown = button;
                state->m_lastDropDownRect =
                    QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
            });
        } else {
            toolBar->addAction(action);
            button = qobject_cast<QToolButton*>(toolBar->widgetForAction(action));
        }
        if (!button) {
            KV_ERROR("Nepodarilo se pridat tlacitko " << command->m_text.c_str()
                                                      << " do toolbaru.");
            continue;
        }
        // Without an image the text is the only thing that tells the buttons apart.
        button->setToolButtonStyle(showText && !icon.isNull() ? Qt::ToolButtonTextBesideIcon
                                   : icon.isNull()            ? Qt::ToolButtonTextOnly
                                                              : Qt::ToolButtonIconOnly);
        button->setAccessibleName(text);
        button->setMinimumWidth(ToolbarButtonWidth(!icon.isNull(), showText || icon.isNull(),
                                                   metrics.horizontalAdvance(text + " "),
                                                   dropDown));
        button->installEventFilter(state);
        state->m_actions[id] = action;
    }
    window.SetToolbarRebuilt();
    RefreshToolbarStates(window);
}

void RefreshToolbarStates(CMainWindow& window)
{
    CToolbarState* state = StateOf(window, false);
    if (!state)
        return;
    for (const auto& [id, action] : state->m_actions) {
        if (!action)
            continue;
        if (const CCommandRecord* command = window.FindCommand(id))
            ApplyState(window, action, *command);
    }
}

bool GetToolbarDropDownRect(const CMainWindow& window, QRect& rect)
{
    const CToolbarState* state = FindState(window.GetToolBar());
    if (!state || !state->m_lastDropDown)
        return false;
    rect = state->m_lastDropDownRect;
    return true;
}
