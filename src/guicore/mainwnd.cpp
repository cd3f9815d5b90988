/*
 * Keeps the main window's state behind the core: the frame with menu bar, toolbar, dock host and
 * status bar, the command list and hot-key table, the two image lists, the registered tool windows
 * and the saved layout. Adding or removing a command marks the menus or the toolbar as changed and
 * asks for a deferred refresh, which one zero-delay timer applies. Hot keys and the close box end
 * in OnCommand, which either shows a tool window or hands the identifier to the core. Create must
 * run first: most operations do nothing or fail while m_frame is null, and Destroy hands the view
 * and the tool windows back before the frame goes.
 */
#include "guicore/mainwnd.h"

#include "guicore/guicore.h"
#include "guicore/mainwndmenus.h"
#include "guicore/statusbar.h"
#include "shared/toolman.h"
#include "shared/trace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The size of the tool-number pool: RegisterToolWindow takes numbers 0 to 999 and refuses a tool
// once every number is taken.
constexpr int kToolNumberCount = 1000;
// Side of one square image, in pixels; AddBitmap cuts strips into squares of this size and
// SetStatusIcon lays icons out with it.
constexpr int kImageSize = 16;
// The width the default arrangement gives a pane of tool windows beside the view.
constexpr int kDefaultToolPaneWidth = 240;
// The largest window side a layout record may ask for; anything larger is damage.
constexpr uint32_t kMaxWindowSide = 1u << 15;

// Sent to the frame after a modal dialog closed, carrying the widget that had the focus.
const QEvent::Type kFocusOnActivateEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Holds the focused widget in a QPointer, so a widget deleted while the event waits in the queue
// arrives as null and OnFocusOnActivate ignores it.
class CFocusOnActivateEvent : public QEvent
{
public:
    explicit CFocusOnActivateEvent(QWidget* window)
        : QEvent(kFocusOnActivateEvent), m_window(window)
    {
    }
    QPointer<QWidget> m_window;
};

QRect ToQRect(const SDockRect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}

SDockRect ToDockRect(const QRect& r)
{
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

} // namespace

// The frame widget. Owned by CMainWindow (unique_ptr); Qt parent deletion never decides its life.
class CMainFrame : public QMainWindow
{
public:
    // The reference stays valid because the owner holds the frame in a unique_ptr and resets it in
    // Destroy before it goes itself.
    explicit CMainFrame(CMainWindow& owner) : m_owner(owner) {}

    QWidget* m_host = nullptr; // the dock host, central with the status bar below it
    QToolBar* m_toolBar = nullptr;
    CStatusBar* m_status = nullptr;

protected:
    // The close box asks like the "Exit" command does: plug-ins and the application may refuse.
    void closeEvent(QCloseEvent* event) override
    {
        // Ignoring keeps the window open; the queued Exit command then goes through the same query
        // as the menu command, after the close event has returned, where plug-ins and the
        // application can veto.
        event->ignore();
        CMainWindow* owner = &m_owner;
        QMetaObject::invokeMethod(
            this, [owner] { owner->OnCommand(ccExitApplication); }, Qt::QueuedConnection);
    }

    bool event(QEvent* event) override
    {
        // Qt sends WindowBlocked when a modal dialog blocks this window and WindowUnblocked when
        // the block ends; the owner hears both before the base class does.
        switch (event->type()) {
        case QEvent::WindowBlocked:
            m_owner.OnBlocked();
            break;
        case QEvent::WindowUnblocked:
            m_owner.OnUnblocked();
            break;
        default:
            // The event type is registered at run time, so it cannot be a case label and is
            // compared here instead.
            if (event->type() == kFocusOnActivateEvent) {
                m_owner.OnFocusOnActivate(static_cast<CFocusOnActivateEvent*>(event)->m_window);
                return true;
            }
            break;
        }
        return QMainWindow::event(event);
    }

private:
    CMainWindow& m_owner;
};

// Every hot-key entry starts as a default CHotKey and all 1000 tool numbers start free.
CMainWindow::CMainWindow()
{
    m_hotKeys.fill(CHotKey{});
    for (int number = 0; number < kToolNumberCount; ++number)
        m_freeToolNumbers.insert(number);
}

CMainWindow::~CMainWindow()
{
    // Destroy resets pointers that may already be null, so running it again after an explicit
    // Destroy finds no frame left to delete.
    Destroy();
}

bool CMainWindow::Create(CGUICore* core, const CString& title, const CString* categories,
                         int categoryCount, const CStatusBarExtension* extensions,
                         int extensionCount)
{
    m_core = core;
    // A negative count is treated as zero; both arrays are copied, so the caller's arrays need not
    // outlive the call.
    m_categories.assign(categories, categories + std::max(categoryCount, 0));
    m_extensions.assign(extensions, extensions + std::max(extensionCount, 0));

    // The frame must exist before the dock manager and the status bar, which are built on it.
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

    // Central: the dock area with the status bar below it (the toolbar sits above, in the frame).
    m_dock = std::make_unique<CToolWindowManager>(frame);
    auto* central = new QWidget(frame); // owned by the frame as its central widget
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    frame->m_host = m_dock->GetHost();
    frame->m_host->setParent(central);
    frame->m_host->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(frame->m_host, 1);
    // One width per extension, in extension order; StatusPartOf later maps extension i to part i +
    // 1, part 0 being the main part.
    std::vector<int> widths;
    for (const CStatusBarExtension& extension : m_extensions)
        widths.push_back(extension.m_width);
    frame->m_status = new CStatusBar(widths, central); // child of the central widget
    layout->addWidget(frame->m_status);
    frame->setCentralWidget(central);
    // A view set before Create was only remembered by SetViewWindow; the dock manager receives it
    // now.
    m_dock->SetViewWindow(m_view, m_viewEdge);

    // The frame is the context object, so Qt drops these connections when the frame is deleted;
    // the m_dock check covers the time between Destroy's dock reset and the frame reset.
    QObject::connect(qApp, &QApplication::focusChanged, frame, [this](QWidget*, QWidget* now) {
        OnFocusChanged(now && m_frame && now->window() == m_frame.get());
    });
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, frame,
                     [this](Qt::ApplicationState state) {
                         if (m_dock)
                             m_dock->OnApplicationActivate(state == Qt::ApplicationActive);
                     });

    frame->setFocusPolicy(Qt::StrongFocus);
    // Arranged before show, so the window first appears at its default size and centred.
    ApplyDefaultArrangement();
    frame->show();
    KV_INFO("Hlavní okno vytvořeno.");
    // Deferred, so this refresh runs from the event loop after Create has returned; Create returns
    // true in every case.
    RefreshMenus(Refresh::Deferred);
    return true;
}

void CMainWindow::Destroy()
{
    // Tool windows and the view belong to their owners: the dock manager hands them back before
    // the frame and the dock host go.
    m_dock.reset();
    for (auto& [number, window] : m_tools)
        if (window && window->parentWidget()) {
            window->hide();
            window->setParent(nullptr);
        }
    if (m_view && m_view->parentWidget()) {
        m_view->hide();
        m_view->setParent(nullptr);
    }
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

// Linear search over the list; AddCommand keeps the unique identifiers distinct.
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
    // The stored record is a copy with a normalised category and key; the caller's record is left
    // as it was.
    CCommandRecord copy = command;
    // Every category ends at a group level: "Special" becomes "Special|".
    int bars = 0;
    for (size_t i = 0; i < copy.m_category.GetLength(); ++i)
        bars += copy.m_category[i] == '|';
    // An even number of bars ends on a name: "Special" (0 bars) becomes "Special|" and "A|B|C" (2)
    // becomes "A|B|C|", while "Windows|Tools X" (1 bar) stays as it is.
    if (bars % 2 == 0)
        copy.m_category += "|";
    // A larger key code would index past the hot-key table, so the key is dropped and the command
    // is kept without a hot key.
    if (copy.m_keyCode > kMaxKeyCode) {
        KV_ERROR("Kod klavesy " << copy.m_keyCode << " je prilis veliky");
        copy.m_keyCode = 0;
        copy.m_modifiers = 0;
    }
    // A later command with the same key and modifiers takes over the entry; the entry keeps the
    // command's enable pointer, which the hot-key dispatcher reads on each press.
    if (copy.HasHotKey())
        m_hotKeys[static_cast<size_t>(HotKeyEntry(copy.m_keyCode, copy.m_modifiers))] = {
            copy.m_uniqueId, copy.m_enable};
    // Only the bars the command appears on are marked for a rebuild; the others just get their
    // states updated.
    m_menusChanged |= (copy.m_flags & cfMenu) != 0;
    m_toolbarChanged |= (copy.m_flags & cfToolbar) != 0;
    m_commands.push_back(std::move(copy));
    // Before Create there is nothing to draw; the change flags stay set for the first refresh
    // after Create.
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
    // Read before the erase, because the iterator is invalid afterwards.
    m_menusChanged |= (it->m_flags & cfMenu) != 0;
    m_toolbarChanged |= (it->m_flags & cfToolbar) != 0;
    m_commands.erase(it);
    if (m_frame)
        RefreshMenus(Refresh::Deferred);
    return true;
}

int CMainWindow::FindHotKeyCommand(int32_t keyCode, uint32_t modifiers)
{
    // Out-of-range codes are answered with 0 before they could index the table; an empty entry
    // also gives 0.
    if (keyCode <= 0 || keyCode > kMaxKeyCode)
        return 0;
    const int id = m_hotKeys[static_cast<size_t>(HotKeyEntry(keyCode, modifiers))].m_uniqueId;
    return id > 0 ? id : 0;
}

void CMainWindow::RefreshMenus(Refresh when)
{
    if (!m_frame)
        return;
    // Now is for callers that need the bars up to date at once, such as ApplyDefaultArrangement,
    // which measures them, and OnFocusChanged.
    if (when == Refresh::Now) {
        ApplyRefresh();
        return;
    }
    // Any number of deferred requests before the timer fires cost one refresh: twenty commands
    // defined in a row rebuild the menus once.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // The frame is the timer's context object, so a pending refresh is dropped when the frame is
    // deleted.
    QTimer::singleShot(0, m_frame.get(), [this] { ApplyRefresh(); });
}

void CMainWindow::ApplyRefresh()
{
    // Cleared first, so a request made during the rebuild schedules a new timer instead of being
    // lost.
    m_refreshPending = false;
    if (!m_frame)
        return;
    // A rebuild replaces the bar's entries; otherwise only check marks, gray states and dynamic
    // texts are updated.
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
    // Larger identifiers are reported and ignored; without a core nothing runs.
    if (uniqueId > kMaxCommandId) {
        KV_ERROR("Ivalid unique command");
        return;
    }
    if (!m_core)
        return;
    const CCommandRegistry::CEntry entry = m_core->GetRegistry().GetEntry(uniqueId);
    // Identifiers from kFirstFreeCommandId up whose owner is coToolWindow activate a tool window,
    // the local number being the tool number RegisterToolWindow gave out; every other identifier
    // is run by the core.
    if (uniqueId >= kFirstFreeCommandId && entry.m_owner == coToolWindow) {
        auto it = m_tools.find(entry.m_local);
        // A tool number without a live window still takes the command and does nothing.
        if (it != m_tools.end() && it->second)
            ShowToolWindow(it->second);
        return;
    }
    m_core->ExecuteCommand(uniqueId);
}

// The part that shows an extension: 0 for the main part (-1); an unknown identifier is reported
// and answered with the main part.
static size_t StatusPartOf(const std::vector<CStatusBarExtension>& extensions, int32_t extensionId)
{
    // Example: with extensions of identifiers 10 and 20, identifier 20 is part 2, and identifier
    // 30 is reported and shown in part 0.
    if (extensionId == kMainStatusPart)
        return 0;
    auto it =
        std::find_if(extensions.begin(), extensions.end(),
                     [extensionId](const CStatusBarExtension& e) { return e.m_id == extensionId; });
    if (it == extensions.end()) {
        KV_ERROR("Statusbar extension s ID " << extensionId << " neexistuje.");
        return 0;
    }
    return static_cast<size_t>(it - extensions.begin()) + 1;
}

void CMainWindow::SetStatusText(int32_t extensionId, const CString& text)
{
    // kNoStatusExtension is checked first, so it is never reported as an unknown extension.
    if (extensionId == kNoStatusExtension || !m_frame)
        return;
    const size_t part = StatusPartOf(m_extensions, extensionId);
    m_frame->m_status->GetPart(static_cast<int>(part))->setText(QString::fromUtf8(text.c_str()));
}

CString CMainWindow::GetStatusText(int32_t extensionId) const
{
    if (!m_frame || extensionId == kNoStatusExtension)
        return {};
    // Unlike StatusPartOf, an unknown identifier is answered silently from the main part; when two
    // extensions share an identifier the last one wins.
    size_t part = 0;
    for (size_t i = 0; i < m_extensions.size(); ++i)
        if (m_extensions[i].m_id == extensionId)
            part = i + 1;
    return CString(m_frame->m_status->GetPart(static_cast<int>(part))->text().toStdString());
}

void CMainWindow::SetStatusIcon(int32_t extensionId, int iconIndex)
{
    if (extensionId == kNoStatusExtension || !m_frame)
        return;
    const size_t part = StatusPartOf(m_extensions, extensionId);
    QLabel* label = m_frame->m_status->GetPart(static_cast<int>(part));
    const QPixmap icon = GetImage(iconIndex);
    // An indent of 20 (16 + 4) moves the text right of the icon; -1 gives the label back its
    // default indent when the icon is cleared.
    label->setIndent(icon.isNull() ? -1 : kImageSize + 4);
    // The icon is a child label at the part's left edge; the text moves right by the indent.
    auto* iconLabel = label->findChild<QLabel*>("kvStatusIcon");
    // The icon label is created once per part and found again by its object name on later calls.
    if (!iconLabel) {
        iconLabel = new QLabel(label); // child of the part
        iconLabel->setObjectName("kvStatusIcon");
    }
    iconLabel->setPixmap(icon);
    // Centred vertically: in a part 22 pixels high the icon sits at y = 3; a part lower than 16
    // pixels puts it at 0.
    iconLabel->setGeometry(2, std::max(0, (label->height() - kImageSize) / 2), kImageSize,
                           kImageSize);
    iconLabel->setVisible(!icon.isNull());
}

int CMainWindow::AddBitmap(const QImage& bitmap, uint32_t maskColour)
{
    if (!m_frame)
        return -1; // no image lists without the window
    // Converted to 32-bit ARGB so that each pixel can be read and written as one QRgb below.
    QImage copy = bitmap.convertToFormat(QImage::Format_ARGB32);
    if (copy.isNull() || bitmap.width() < kImageSize || bitmap.height() < kImageSize) {
        KV_ERROR("Cannot clone bitmap");
        return -1;
    }
    // The mask colour is a COLORREF: red in the low byte.
    const QRgb mask =
        qRgb(static_cast<int>(maskColour & 0xFF), static_cast<int>((maskColour >> 8) & 0xFF),
             static_cast<int>((maskColour >> 16) & 0xFF));
    // Each pixel whose RGB matches the mask becomes fully transparent (0) whatever its alpha was;
    // maskColour 0x00FF00FF gives red 255, green 0, blue 255.
    for (int y = 0; y < copy.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(copy.scanLine(y));
        for (int x = 0; x < copy.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (mask & 0xFFFFFF))
                line[x] = 0;
    }
    const int first0 = static_cast<int>(m_images[0].size());
    const int first1 = static_cast<int>(m_images[1].size());
    // Only whole squares from the top 16 rows are taken: a strip 40 pixels wide gives two images
    // and its last 8 columns are dropped.
    for (int x = 0; x + kImageSize <= copy.width(); x += kImageSize) {
        const QPixmap image = QPixmap::fromImage(copy.copy(x, 0, kImageSize, kImageSize));
        m_images[0].push_back(image);
        m_images[1].push_back(image);
    }
    // The two lists grow in step here, so the index returned is valid in both.
    if (first0 != first1) {
        KV_ERROR("Indexy ikon v image listu pro aktivni a neaktivni zalozku nejsou shodne.");
        return -1;
    }
    return first0;
}

QPixmap CMainWindow::GetImage(int index, int list) const
{
    // list picks one of the two lists; an out-of-range list or index gives a null pixmap, which
    // SetStatusIcon treats as no icon.
    if (list < 0 || list > 1 || index < 0 || static_cast<size_t>(index) >= m_images[list].size())
        return {};
    return m_images[static_cast<size_t>(list)][static_cast<size_t>(index)];
}

bool CMainWindow::RegisterToolWindow(QWidget* window, const CString& toolName,
                                     const CString& categorySuffix, int imageIndex,
                                     const CString& text, uint32_t flags, int32_t keyCode,
                                     uint32_t modifiers)
{
    if (!m_frame || !m_core || !m_dock)
        return false;
    // The number first: with all 1000 taken nothing else is touched.
    if (m_freeToolNumbers.empty()) {
        KV_ERROR("Nemuzu pridat tool window " << toolName.c_str()
                                              << " -- vsechna cisla toolu jsou obsazena");
        return false;
    }
    // The smallest free number is taken, so numbers given back by UnregisterToolWindow are reused
    // first.
    const int number = *m_freeToolNumbers.begin();
    m_freeToolNumbers.erase(m_freeToolNumbers.begin());
    // Gives the number back on each failure path below.
    auto freeNumber = [this, number] { m_freeToolNumbers.insert(number); };

    if (window) {
        // A dialog loses its caption and frame; Tab keeps moving between its controls.
        if (qobject_cast<QDialog*>(window))
            window->setWindowFlags(Qt::Widget);
        const QString name = QString::fromUtf8(toolName.c_str());
        // An empty title or accessible name is filled with the tool name, so the dock and
        // assistive tools have a label.
        if (window->windowTitle().isEmpty())
            window->setWindowTitle(name);
        if (window->accessibleName().isEmpty())
            window->setAccessibleName(name);
    }
    // The dock registration comes before the command; when the command cannot be defined the dock
    // registration is undone below as well.
    if (!m_dock->RegisterToolWindow(window, toolName.ToStdString())) {
        freeNumber();
        return false;
    }

    CCommandRecord record;
    record.m_text = text;
    record.m_category = "Windows|Tools " + categorySuffix;
    record.m_description = "Activate " + toolName;
    // cfMenu is always added, so each tool's command appears in the menu whatever flags the caller
    // passes.
    record.m_flags = flags | cfMenu;
    record.m_keyCode = keyCode;
    record.m_modifiers = modifiers;
    record.m_icon.m_imageIndex = imageIndex;
    record.m_lastValue = -1;
    if (!m_core->GetRegistry().Define(coToolWindow, number, record)) {
        KV_ERROR("Nepodarilo se nadefinovat command pro tool " << toolName.c_str());
        m_dock->UnregisterToolWindow(window);
        freeNumber();
        return false;
    }
    // Stored only after both registrations succeeded; OnCommand and FindToolNumber find the window
    // by this number.
    m_tools[number] = window;
    return true;
}

int CMainWindow::FindToolNumber(const QWidget* window) const
{
    // A null window never matches, even when a null window was registered.
    for (const auto& [number, tool] : m_tools)
        if (window && tool == window)
            return number;
    return -1;
}

bool CMainWindow::UnregisterToolWindow(QWidget* window)
{
    // Undoes RegisterToolWindow in the order command, number, dock; a failed undefine is reported
    // but the rest still runs.
    const int number = FindToolNumber(window);
    if (number < 0)
        return false;
    if (m_core && !m_core->GetRegistry().Undefine(coToolWindow, number))
        KV_ERROR("Nemohu odebrat tool command pro wnd " << static_cast<const void*>(window));
    m_tools.erase(number);
    m_freeToolNumbers.insert(number);
    if (m_dock)
        m_dock->UnregisterToolWindow(window);
    return true;
}

bool CMainWindow::ShowToolWindow(QWidget* window)
{
    // The focus moves into the tool only when the dock manager could show it; RaiseToolWindow
    // below leaves the focus where it is.
    if (FindToolNumber(window) < 0 || !m_dock || !m_dock->ShowToolWindow(window))
        return false;
    window->setFocus(Qt::OtherFocusReason);
    return true;
}

bool CMainWindow::RaiseToolWindow(QWidget* window, bool onlyIfShown)
{
    if (FindToolNumber(window) < 0 || !m_dock)
        return false;
    // With onlyIfShown a hidden tool stays hidden and false is returned.
    if (onlyIfShown && !window->isVisible())
        return false;
    return m_dock->ShowToolWindow(window);
}

QWidget* CMainWindow::GetActiveToolWindow()
{
    QWidget* focus = QApplication::focusWidget();
    // The tool that has the focus or contains the focused widget; null when the focus is outside
    // every tool or nowhere.
    for (auto& [number, tool] : m_tools)
        if (tool && focus && (tool == focus || tool->isAncestorOf(focus)))
            return tool;
    return nullptr;
}

void CMainWindow::SetViewWindow(QWidget* window, int edgeStyle)
{
    m_view = window;
    // Without a window the edge style is 1; a window whose size is still empty, such as 0 × 0
    // before it is shown, is remembered as 800 × 600 for ApplyDefaultArrangement.
    m_viewEdge = window ? edgeStyle : 1;
    m_viewSize = window && !window->size().isEmpty() ? window->size() : QSize(800, 600);
    if (m_dock)
        m_dock->SetViewWindow(window, m_viewEdge);
}

bool CMainWindow::StoreLayout(ByteVector& out)
{
    if (!m_frame || !m_dock)
        return false;
    // Maximised or full screen, the stored rectangle is the one the window returns to, not the
    // screen-sized one.
    const QRect normal = m_frame->isMaximized() || m_frame->isFullScreen()
                             ? m_frame->normalGeometry()
                             : m_frame->geometry();
    // The record is version 1, left, top, width, height and the maximised flag, then the dock's
    // part; it is built apart and appended only when the dock part succeeded, so out never gets
    // half a record.
    ByteVector record;
    CByteWriter writer(record);
    writer.WriteU32(1);
    writer.WriteI32(normal.left());
    writer.WriteI32(normal.top());
    // Negative sizes are stored as 0, which ApplyLayout counts as damage.
    writer.WriteU32(static_cast<uint32_t>(std::max(0, normal.width())));
    writer.WriteU32(static_cast<uint32_t>(std::max(0, normal.height())));
    writer.WriteU32(m_frame->isMaximized() ? 1 : 0);
    if (!m_dock->SaveLayout(writer)) {
        KV_ERROR("Nemohu ulozit layout.");
        return false;
    }
    out.insert(out.end(), record.begin(), record.end());
    return true;
}

bool CMainWindow::ApplyLayout(CByteReader& in)
{
    uint32_t version = 0;
    // Any other version rejects the whole record before its fields are read.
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
    if (!m_frame || !m_dock)
        return false;
    // The dock record is read whole and applied only when valid; the window keeps its place when
    // it is not.
    if (!m_dock->LoadLayout(in)) {
        KV_ERROR("Nemohu nacist layout.");
        return false;
    }
    // A side of 0 or of more than any screen has is damage: the window keeps its size then.
    SDockRect rect{left, top, left, top};
    // Example: left 2147483000 with width 1000 overflows 32 bits, so the 64-bit sum is clamped and
    // right becomes INT32_MAX; a width above 32768 leaves the rectangle with no size.
    if (width > 0 && height > 0 && width <= kMaxWindowSide && height <= kMaxWindowSide) {
        rect.right = static_cast<int32_t>(
            int64_t{left} + width > INT32_MAX ? INT32_MAX : left + static_cast<int64_t>(width));
        rect.bottom = static_cast<int32_t>(
            int64_t{top} + height > INT32_MAX ? INT32_MAX : top + static_cast<int64_t>(height));
    }
    // Without any screen a 1024 × 768 area is assumed.
    QScreen* screen = m_frame->screen() ? m_frame->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableVirtualGeometry() : QRect(0, 0, 1024, 768);
    // The current normal size goes to ClampRectToArea beside the record's rectangle, which has no
    // size when the stored one was damaged.
    const QSize current =
        m_frame->normalGeometry().isValid() ? m_frame->normalGeometry().size() : m_frame->size();
    const QRect placed =
        ToQRect(ClampRectToArea(rect, ToDockRect(area), current.width(), current.height()));
    // The normal geometry is set while the window is normal and only then maximised, so restoring
    // later returns to the stored rectangle.
    if (maximized) {
        m_frame->showNormal();
        m_frame->setGeometry(placed);
        m_frame->showMaximized();
    } else {
        m_frame->showNormal();
        m_frame->setGeometry(placed);
    }
    return true;
}

void CMainWindow::ApplyDefaultArrangement()
{
    if (!m_frame || !m_dock)
        return;
    // Tools that are on screen stay on screen, in the default places.
    std::vector<std::string> shown;
    // Tools that are not hidden are remembered by name before Reset forgets their places.
    for (const SDockToolRecord& tool : m_dock->GetModel().GetTools()) {
        EPanePlace place = EPanePlace::None;
        if (m_dock->GetModel().FindToolPane(tool.Name, &place) && place != EPanePlace::Hidden)
            shown.push_back(tool.Name);
    }
    m_dock->Reset();
    for (const std::string& name : shown)
        m_dock->ShowTool(name);
    // Menus and toolbar first, so that their heights are the ones they will have.
    RefreshMenus(Refresh::Now);
    // The view's frame width for its edge style, counted on both sides of the view below.
    const int edge = CToolWindowManager::EdgeWidth(m_viewEdge);
    const QSize view = m_viewSize.isEmpty() ? QSize(800, 600) : m_viewSize;
    // The frame's decoration belongs to the window manager here: the client area is the view with
    // its edge, plus menu bar, toolbar and status bar.
    int height = view.height() + 2 * edge;
    height += m_frame->menuBar()->sizeHint().height();
    if (m_frame->m_toolBar && !m_frame->m_toolBar->isHidden())
        height += m_frame->m_toolBar->sizeHint().height();
    height += m_frame->m_status->sizeHint().height();
    // Docked tools sit in a pane right of the view: the window grows by that pane, so that the
    // view keeps its size beside it.
    int width = view.width() + 2 * edge;
    CDockTree* top = m_dock->GetModel().GetRoot().GetTop();
    CDockList* list = top ? top->AsList() : nullptr;
    // Only when the top of the dock tree is a horizontal list of exactly the view followed by one
    // tool pane.
    if (list && !list->IsVertical() && list->Descents.size() == 2 &&
        list->Descents[0]->GetType() == dnView) {
        const int viewWidth = width;
        width += kSplitBarSize + kDefaultToolPaneWidth;
        // The split gives the view its width and the pane 240: a view 800 wide gets 800 / (800 +
        // 240) ≈ 0.77 of the space beside the split bar.
        list->Descents[0]->Fraction = static_cast<double>(viewWidth) / (width - kSplitBarSize);
        list->Descents[1]->Fraction = 1.0 - list->Descents[0]->Fraction;
    }
    m_frame->showNormal();
    m_frame->resize(width, height);
    // Size hints of bars that have not been laid out yet can be short: measure the dock area as
    // the layouts place it and make up the difference.
    if (QLayout* layout = m_frame->layout()) {
        // Activating the layouts now places the bars, so the dock host's size below is the real
        // one.
        layout->invalidate();
        layout->activate();
    }
    if (QWidget* central = m_frame->centralWidget(); central && central->layout()) {
        central->layout()->invalidate();
        central->layout()->activate();
    }
    // The dock host should be exactly view plus edges high and the computed width; if it came out
    // 12 pixels short in height the frame grows by 12.
    const QSize wanted(width, view.height() + 2 * edge);
    const QSize missing = wanted - m_dock->GetHost()->size();
    if (!missing.isNull())
        m_frame->resize(m_frame->size() + missing);
    // Centred on the available area of the frame's screen.
    if (QScreen* screen = m_frame->screen()) {
        const QRect available = screen->availableGeometry();
        QRect frame = m_frame->geometry();
        frame.moveCenter(available.center());
        m_frame->move(frame.topLeft());
    }
}

bool CMainWindow::GetDropDownButtonRect(QRect& rect) const
{
    return GetToolbarDropDownRect(*this, rect);
}

void CMainWindow::OnFocusChanged(bool focused)
{
    // Only a change refreshes; the two flags stay complements, and the refresh is immediate so
    // gray states follow the new focus state at once.
    if (focused == m_focus)
        return;
    m_focus = focused;
    m_noFocus = !focused;
    RefreshMenus(Refresh::Now);
}

void CMainWindow::OnBlocked()
{
    // A modal dialog took over: remember where the focus was, keep the tool windows quiet, and let
    // no splash cover the dialog.
    m_savedFocus = QApplication::focusWidget();
    // The active window may be a window other than the frame; it is activated again when the block
    // ends if it is still visible.
    m_savedPopup = QApplication::activeWindow();
    KV_INFO("Focus pred modalnim dialogem: " << static_cast<const void*>(m_savedFocus.data())
                                             << ", posledni aktivni okno: "
                                             << static_cast<const void*>(m_savedPopup.data()));
    if (m_dock)
        m_dock->EnableWindows(false);
    // A splash still up would cover the dialog, so it is destroyed here.
    if (m_core)
        m_core->DestroySplash();
}

void CMainWindow::OnUnblocked()
{
    // The focus is restored through a posted event, so it runs after Qt has finished its own
    // handling of the unblock.
    if (m_dock)
        m_dock->EnableWindows(true);
    if (m_savedPopup && m_savedPopup->isVisible())
        m_savedPopup->activateWindow();
    if (m_frame)
        QCoreApplication::postEvent(m_frame.get(), new CFocusOnActivateEvent(m_savedFocus));
    // Cleared so that a later block starts from nothing; the posted event holds its own pointer to
    // the widget.
    m_savedFocus.clear();
    m_savedPopup.clear();
}

void CMainWindow::OnFocusOnActivate(QWidget* window)
{
    KV_INFO("WM_USER_FOCUSONACTIVATE");
    // A widget that was hidden, disabled or deleted in the meantime does not get the focus back.
    if (window && window->isVisible() && window->isEnabled())
        window->setFocus(Qt::OtherFocusReason);
}
