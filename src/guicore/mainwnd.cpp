#include "guicore/mainwnd.h"

#include "guicore/guicore.h"
#include "guicore/mainwndmenus.h"
#include "shared/trace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

// The frame widget. Owned by CMainWindow (unique_ptr); Qt parent deletion never decides its life.
class CMainFrame : public QMainWindow
{
public:
    explicit CMainFrame(CMainWindow& owner) : m_owner(owner) {}

    QWidget* m_host = nullptr;
    QToolBar* m_toolBar = nullptr;
    std::vector<QLabel*> m_parts; // 0: the main part, k: extension k - 1

protected:
    // The close box asks like the "Exit" command does: plug-ins and the application may refuse.
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        CMainWindow* owner = &m_owner;
        QMetaObject::invokeMethod(
            this, [owner] { owner->OnCommand(ccExitApplication); }, Qt::QueuedConnection);
    }

private:
    CMainWindow& m_owner;
};

CMainWindow::CMainWindow()
{
    m_hotKeys.fill(CHotKey{});
}

CMainWindow::~CMainWindow()
{
    Destroy();
}

bool CMainWindow::Create(CGUICore* core, const CString& title, const CString* categories,
                         int categoryCount, const CStatusBarExtension* extensions,
                         int extensionCount)
{
    m_core = core;
    m_categories.assign(categories, categories + std::max(categoryCount, 0));
    m_extensions.assign(extensions, extensions + std::max(extensionCount, 0));

    m_frame = std::make_unique<CMainFrame>(*this);
    CMainFrame* frame = m_frame.get();
    const QString caption = QString::fromUtf8(title.c_str());
    frame->setWindowTitle(caption);
    frame->setAccessibleName(caption);
    frame->setObjectName("MainWindow");

    frame->menuBar()->setAccessibleName("Menu bar");
    frame->m_toolBar = frame->addToolBar("Toolbar");
    frame->m_toolBar->setAccessibleName("Toolbar");
    frame->m_toolBar->setMovable(false);
    frame->m_toolBar->setFloatable(false);
    frame->m_toolBar->toggleViewAction()->setVisible(false);

    frame->m_host = new QWidget(frame); // owned by the frame as its central widget
    frame->m_host->setAccessibleName("Dock area");
    frame->m_host->setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(frame->m_host);
    layout->setContentsMargins(0, 0, 0, 0);
    frame->setCentralWidget(frame->m_host);

    QStatusBar* status = frame->statusBar();
    status->setAccessibleName("Status bar");
    status->setSizeGripEnabled(false);
    auto* main = new QLabel(status);
    main->setAccessibleName("Status");
    status->addWidget(main, 1);
    frame->m_parts.push_back(main);
    for (const CStatusBarExtension& extension : m_extensions) {
        auto* part = new QLabel(status);
        part->setAccessibleName(QString("Status part %1").arg(extension.m_id));
        part->setMinimumWidth(extension.m_width);
        status->addPermanentWidget(part);
        frame->m_parts.push_back(part);
    }

    QObject::connect(qApp, &QApplication::focusChanged, frame, [this](QWidget*, QWidget* now) {
        OnFocusChanged(now && m_frame && now->window() == m_frame.get());
    });

    frame->setFocusPolicy(Qt::StrongFocus);
    ApplyDefaultArrangement();
    frame->show();
    KV_INFO("Hlavní okno vytvořeno.");
    RefreshMenus(Refresh::Deferred);
    return true;
}

void CMainWindow::Destroy()
{
    // Tool windows belong to their owners: take them out before the frame goes.
    for (auto& [number, window] : m_tools)
        if (window)
            window->setParent(nullptr);
    if (m_view)
        m_view->setParent(nullptr);
    m_frame.reset();
}

QMainWindow* CMainWindow::GetWidget() const
{
    return m_frame.get();
}

QMenuBar* CMainWindow::GetMenuBar() const
{
    return m_frame ? m_frame->menuBar() : nullptr;
}

QToolBar* CMainWindow::GetToolBar() const
{
    return m_frame ? m_frame->m_toolBar : nullptr;
}

const CCommandRecord* CMainWindow::FindCommand(int uniqueId) const
{
    for (const CCommandRecord& command : m_commands)
        if (command.m_uniqueId == uniqueId)
            return &command;
    return nullptr;
}

bool CMainWindow::AddCommand(const CCommandRecord& command)
{
    if (FindCommand(command.m_uniqueId)) {
        KV_ERROR("Command s ID " << command.m_uniqueId << " jiz existuje");
        return false;
    }
    CCommandRecord copy = command;
    // Every category ends at a group level: "Special" becomes "Special|".
    int bars = 0;
    for (size_t i = 0; i < copy.m_category.GetLength(); ++i)
        bars += copy.m_category[i] == '|';
    if (bars % 2 == 0)
        copy.m_category += "|";
    if (copy.m_keyCode > kMaxKeyCode) {
        KV_ERROR("Kod klavesy " << copy.m_keyCode << " je prilis veliky");
        copy.m_keyCode = 0;
        copy.m_modifiers = 0;
    }
    if (copy.HasHotKey())
        m_hotKeys[static_cast<size_t>(HotKeyEntry(copy.m_keyCode, copy.m_modifiers))] = {
            copy.m_uniqueId, copy.m_enable};
    m_menusChanged |= (copy.m_flags & cfMenu) != 0;
    m_toolbarChanged |= (copy.m_flags & cfToolbar) != 0;
    m_commands.push_back(std::move(copy));
    if (m_frame)
        RefreshMenus(Refresh::Deferred);
    return true;
}

bool CMainWindow::RemoveCommand(int uniqueId)
{
    auto it =
        std::find_if(m_commands.begin(), m_commands.end(),
                     [uniqueId](const CCommandRecord& c) { return c.m_uniqueId == uniqueId; });
    if (it == m_commands.end()) {
        KV_ERROR("Pokus o zruseni neexistujiciho prikazu");
        return false;
    }
    // The entry may belong to a later command with the same key by now; that one keeps it.
    if (it->HasHotKey()) {
        CHotKey& entry =
            m_hotKeys[static_cast<size_t>(HotKeyEntry(it->m_keyCode, it->m_modifiers))];
        if (entry.m_uniqueId == uniqueId)
            entry = CHotKey{};
    }
    m_menusChanged |= (it->m_flags & cfMenu) != 0;
    m_toolbarChanged |= (it->m_flags & cfToolbar) != 0;
    m_commands.erase(it);
    if (m_frame)
        RefreshMenus(Refresh::Deferred);
    return true;
}

int CMainWindow::FindHotKeyCommand(int32_t keyCode, uint32_t modifiers)
{
    if (keyCode <= 0 || keyCode > kMaxKeyCode)
        return 0;
    const int id = m_hotKeys[static_cast<size_t>(HotKeyEntry(keyCode, modifiers))].m_uniqueId;
    return id > 0 ? id : 0;
}

void CMainWindow::RefreshMenus(Refresh when)
{
    if (!m_frame)
        return;
    if (when == Refresh::Now) {
        ApplyRefresh();
        return;
    }
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, m_frame.get(), [this] { ApplyRefresh(); });
}

void CMainWindow::ApplyRefresh()
{
    m_refreshPending = false;
    if (!m_frame)
        return;
    if (m_menusChanged)
        RebuildMenus(*this);
    else
        RefreshMenuStates(*this);
    if (m_toolbarChanged)
        RebuildToolbar(*this);
    else
        RefreshToolbarStates(*this);
}

void CMainWindow::OnCommand(int uniqueId)
{
    if (uniqueId > kMaxCommandId) {
        KV_ERROR("Ivalid unique command");
        return;
    }
    if (!m_core)
        return;
    const CCommandRegistry::CEntry entry = m_core->GetRegistry().GetEntry(uniqueId);
    if (uniqueId >= kFirstFreeCommandId && entry.m_owner == coToolWindow) {
        auto it = m_tools.find(entry.m_local);
        if (it != m_tools.end() && it->second)
            ShowToolWindow(it->second);
        return;
    }
    m_core->ExecuteCommand(uniqueId);
}

void CMainWindow::SetStatusText(int32_t extensionId, const CString& text)
{
    if (extensionId == kNoStatusExtension || !m_frame)
        return;
    size_t part = 0;
    if (extensionId != kMainStatusPart) {
        auto it = std::find_if(
            m_extensions.begin(), m_extensions.end(),
            [extensionId](const CStatusBarExtension& e) { return e.m_id == extensionId; });
        if (it == m_extensions.end())
            KV_ERROR("Statusbar extension s ID " << extensionId << " neexistuje.");
        else
            part = static_cast<size_t>(it - m_extensions.begin()) + 1;
    }
    m_frame->m_parts[part]->setText(QString::fromUtf8(text.c_str()));
}

CString CMainWindow::GetStatusText(int32_t extensionId) const
{
    if (!m_frame)
        return {};
    size_t part = 0;
    for (size_t i = 0; i < m_extensions.size(); ++i)
        if (m_extensions[i].m_id == extensionId)
            part = i + 1;
    return CString(m_frame->m_parts[part]->text().toStdString());
}

void CMainWindow::SetStatusIcon(int32_t, int)
{
    // Icons in status parts arrive with the image lists.
}

int CMainWindow::AddBitmap(const QImage&, uint32_t)
{
    return -1; // no image lists yet
}

bool CMainWindow::RegisterToolWindow(QWidget* window, const CString& toolName,
                                     const CString& categorySuffix, int imageIndex,
                                     const CString& text, uint32_t flags, int32_t keyCode,
                                     uint32_t modifiers)
{
    if (!window || !m_frame || !m_core)
        return false;
    int number = 0;
    while (m_tools.count(number))
        ++number;
    if (number >= 1000)
        return false;
    // Until the dock tree hosts it, a tool window floats above the main window.
    window->setParent(m_frame.get(), Qt::Tool);
    const QString name = QString::fromUtf8(toolName.c_str());
    window->setWindowTitle(name);
    if (window->accessibleName().isEmpty())
        window->setAccessibleName(name);

    CCommandRecord record;
    record.m_text = text;
    record.m_category = "Windows|Tools " + categorySuffix;
    record.m_description = "Activate " + toolName;
    record.m_flags = flags | cfMenu;
    record.m_keyCode = keyCode;
    record.m_modifiers = modifiers;
    record.m_icon.m_imageIndex = imageIndex;
    record.m_lastValue = -1;
    if (!m_core->GetRegistry().Define(coToolWindow, number, record))
        KV_ERROR("Nepodarilo se nadefinovat command pro tool " << toolName.c_str());
    m_tools[number] = window;
    return true;
}

bool CMainWindow::UnregisterToolWindow(QWidget* window)
{
    for (auto it = m_tools.begin(); it != m_tools.end(); ++it) {
        if (it->second != window)
            continue;
        if (m_core && !m_core->GetRegistry().Undefine(coToolWindow, it->first))
            KV_ERROR("Nemohu odebrat tool command pro wnd " << static_cast<const void*>(window));
        m_tools.erase(it);
        if (window) {
            window->hide();
            window->setParent(nullptr);
        }
        return true;
    }
    return false;
}

bool CMainWindow::ShowToolWindow(QWidget* window)
{
    for (auto& [number, tool] : m_tools) {
        if (tool == window && window) {
            window->show();
            window->raise();
            return true;
        }
    }
    return false;
}

bool CMainWindow::RaiseToolWindow(QWidget* window, bool onlyIfShown)
{
    for (auto& [number, tool] : m_tools) {
        if (tool == window && window) {
            if (!window->isVisible() && onlyIfShown)
                return false;
            window->show();
            window->raise();
            return true;
        }
    }
    return false;
}

QWidget* CMainWindow::GetActiveToolWindow()
{
    QWidget* active = QApplication::activeWindow();
    for (auto& [number, tool] : m_tools)
        if (tool && tool == active)
            return tool;
    return nullptr;
}

void CMainWindow::SetViewWindow(QWidget* window, int edgeStyle)
{
    if (m_view && m_view != window && m_frame)
        m_view->setParent(nullptr);
    m_view = window;
    m_viewEdge = window ? edgeStyle : 1;
    if (window && m_frame) {
        m_frame->m_host->layout()->addWidget(window);
        window->show();
    }
}

bool CMainWindow::StoreLayout(ByteVector& out)
{
    if (!m_frame)
        return false;
    CByteWriter writer(out);
    const QRect normal = m_frame->normalGeometry();
    writer.WriteU32(1);
    writer.WriteI32(normal.left());
    writer.WriteI32(normal.top());
    writer.WriteU32(static_cast<uint32_t>(normal.width()));
    writer.WriteU32(static_cast<uint32_t>(normal.height()));
    writer.WriteU32(m_frame->isMaximized() ? 1 : 0);
    return true;
}

bool CMainWindow::ApplyLayout(CByteReader& in)
{
    uint32_t version = 0;
    if (!in.ReadU32(version) || version != 1) {
        KV_ERROR("Verze layout souboru nesouhlasi s atkualni verzi.");
        return false;
    }
    int32_t left = 0, top = 0;
    uint32_t width = 0, height = 0, maximized = 0;
    if (!in.ReadI32(left) || !in.ReadI32(top) || !in.ReadU32(width) || !in.ReadU32(height) ||
        !in.ReadU32(maximized)) {
        KV_ERROR("Nemohu nacist layout.");
        return false;
    }
    if (m_frame) {
        m_frame->setGeometry(left, top, static_cast<int>(std::min<uint32_t>(width, 1u << 15)),
                             static_cast<int>(std::min<uint32_t>(height, 1u << 15)));
        if (maximized)
            m_frame->showMaximized();
    }
    return true;
}

void CMainWindow::ApplyDefaultArrangement()
{
    if (!m_frame)
        return;
    QSize view = m_view ? m_view->size() : QSize(800, 600);
    if (view.isEmpty())
        view = QSize(800, 600);
    m_frame->resize(view.width(), view.height() + 80);
    if (QScreen* screen = m_frame->screen()) {
        const QRect available = screen->availableGeometry();
        m_frame->move(available.center() - m_frame->rect().center());
    }
}

bool CMainWindow::GetDropDownButtonRect(QRect&) const
{
    return false; // no drop-down button runs a command yet
}

void CMainWindow::OnFocusChanged(bool focused)
{
    if (focused == m_focus)
        return;
    m_focus = focused;
    m_noFocus = !focused;
    RefreshMenus(Refresh::Now);
}
