/*
 * Stacks three children from top to bottom: the properties list, a drag bar and a pane showing the
 * selected item's name and description. Two free functions turn the client height and the wanted
 * description height into clamped geometry. Layout applies that geometry when the window is built,
 * on every resize and after each bar drag. The window listens to its own list, copies the
 * selection into the two labels and forwards each change announcement to its own listeners.
 */
#include "shared/propertieswindow.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

PropertiesWindowLayout ComputePropertiesWindowLayout(int clientHeight, int descriptionHeight)
{
    const int h = std::max(0, clientHeight);
    PropertiesWindowLayout layout{};
    // The list keeps at least half the height and all parts are clamped into [0, h]. Example: h =
    // 300 and d = 60 give a list of 240, the bar at 240..243 and the pane at 244 with height 56.
    // With h = 3 the list gets 1, the bar 2 and the pane 0.
    layout.listHeight = std::clamp(std::max(h - descriptionHeight, h / 2), 0, h);
    layout.barTop = layout.listHeight;
    layout.barHeight = std::min(kPropertiesSplitBarHeight, h - layout.listHeight);
    layout.paneTop = layout.barTop + layout.barHeight;
    layout.paneHeight = h - layout.paneTop;
    return layout;
}

int DescriptionHeightForSplit(int clientHeight, int splitY)
{
    const int h = std::max(0, clientHeight);
    // The cap of (h + 1) / 2 lets the list keep about half the height. The floor of 4 is applied
    // last, so it wins even on tiny windows. Example with h = 300: y = 200 gives 100, y = 299
    // gives 1 raised to 4, and y = 50 gives 250 cut to 150.
    return std::max(4, std::min(h - splitY, (h + 1) / 2));
}

// The bar between the list and the description pane; dragging it resizes the pane.
class CPropertiesWindow::CSplitBar : public QWidget
{
public:
    explicit CSplitBar(CPropertiesWindow* window) : QWidget(window), m_window(window)
    {
        setObjectName("propertiesSplitBar");
        setAccessibleName("Description split bar");
        setCursor(Qt::SplitVCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            // Remembers how far below the bar's top the press landed, so the bar does not jump by
            // that offset on the first move.
            m_grab = event->position().toPoint().y();
            m_dragging = true;
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Maps the pointer into window coordinates and subtracts the grab offset, which gives the
        // place the bar's top should move to.
        if (m_dragging)
            m_window->OnSplitBarDragged(mapToParent(event->position().toPoint()).y() - m_grab);
    }
    // A release of any button ends the drag, not only the left one.
    void mouseReleaseEvent(QMouseEvent*) override { m_dragging = false; }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
    }

private:
    CPropertiesWindow* m_window;
    int m_grab = 0;
    bool m_dragging = false;
};

// The initializers run in member declaration order, so m_pane exists before the two labels created
// as its children.
CPropertiesWindow::CPropertiesWindow(const QString& title, QWidget* parent)
    : QWidget(parent), m_list(new CPropertiesList(this)), m_splitBar(new CSplitBar(this)),
      m_pane(new QWidget(this)), m_nameLabel(new QLabel(m_pane)),
      m_descriptionLabel(new QLabel(m_pane))
{
    setObjectName("propertiesWindow");
    setWindowTitle(title);
    setAccessibleName(title.isEmpty() ? QStringLiteral("Properties") : title);
    m_pane->setObjectName("propertiesDescription");
    m_pane->setAccessibleName("Description");
    m_pane->setAutoFillBackground(true);
    // The tooltip base and text roles give the pane and its labels tooltip colours.
    m_pane->setBackgroundRole(QPalette::ToolTipBase);
    QFont bold = m_nameLabel->font();
    bold.setBold(true);
    m_nameLabel->setFont(bold);
    m_nameLabel->setAccessibleName("Property name");
    m_descriptionLabel->setAccessibleName("Property description");
    m_descriptionLabel->setWordWrap(true);
    m_descriptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (QLabel* label : {m_nameLabel, m_descriptionLabel}) {
        // Plain text format, so a name or description containing markup is shown literally.
        label->setTextFormat(Qt::PlainText);
        label->setForegroundRole(QPalette::ToolTipText);
    }
    auto* paneLayout = new QVBoxLayout(m_pane);
    paneLayout->setContentsMargins(4, 2, 4, 2);
    paneLayout->setSpacing(2);
    paneLayout->addWidget(m_nameLabel);
    paneLayout->addWidget(m_descriptionLabel, 1);
    m_list->AddListener(this);
    // Places the children once, using the default description height.
    Layout();
}

CPropertiesWindow::~CPropertiesWindow()
{
    // The list goes with its children; it must not call back into a half-destroyed window.
    m_listeners.clear();
    m_list->RemoveListener(this);
}

void CPropertiesWindow::SetItems(std::vector<std::unique_ptr<CPropertiesListItem>> items)
{
    // The old items are removed before the new ones are added, so none of them survives the call.
    m_list->RemoveAllItems();
    m_list->AddItems(std::move(items));
}

void CPropertiesWindow::AddListener(CPropertiesWindowListener* listener)
{
    // Null and already registered listeners are ignored, so each listener hears each announcement
    // once.
    if (listener &&
        std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void CPropertiesWindow::RemoveListener(CPropertiesWindowListener* listener)
{
    // Removes every occurrence; a listener that was never added leaves the vector unchanged.
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener),
                      m_listeners.end());
}

QString CPropertiesWindow::GetDescriptionName() const
{
    return m_nameLabel->text();
}

QString CPropertiesWindow::GetDescriptionText() const
{
    return m_descriptionLabel->text();
}

void CPropertiesWindow::OnSelectionChanged(CPropertiesList*, CPropertiesListItem* item)
{
    // A null item, meaning nothing is selected, clears both labels.
    m_nameLabel->setText(item ? QString::fromUtf8(item->GetName().c_str()) : QString());
    m_descriptionLabel->setText(item ? QString::fromUtf8(item->GetDescription().c_str())
                                     : QString());
}

void CPropertiesWindow::OnPropertyChanging(CPropertiesList*, CProperty* property)
{
    // Iterates over a copy so a listener may add or remove listeners during its callback. A
    // listener removed mid-loop still gets this announcement.
    const auto listeners = m_listeners;
    for (CPropertiesWindowListener* listener : listeners)
        listener->OnPropertyChanging(this, property);
}

void CPropertiesWindow::OnPropertyChanged(CPropertiesList*, CProperty* property)
{
    const auto listeners = m_listeners;
    for (CPropertiesWindowListener* listener : listeners)
        listener->OnPropertyChanged(this, property);
}

void CPropertiesWindow::OnPropertyChangeFinished(CPropertiesList*, CProperty* property,
                                                 bool committed)
{
    const auto listeners = m_listeners;
    for (CPropertiesWindowListener* listener : listeners)
        listener->OnPropertyChangeFinished(this, property, committed);
}

void CPropertiesWindow::OnSplitBarDragged(int y)
{
    // y is the bar's new top in window coordinates, as the split bar computes it.
    m_descriptionHeight = DescriptionHeightForSplit(height(), y);
    Layout();
}

QSize CPropertiesWindow::sizeHint() const
{
    return {200, 200};
}

void CPropertiesWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

void CPropertiesWindow::Layout()
{
    const PropertiesWindowLayout layout =
        ComputePropertiesWindowLayout(height(), m_descriptionHeight);
    // The width is clamped at 0 so no child gets a negative width.
    const int w = std::max(0, width());
    m_list->setGeometry(0, 0, w, layout.listHeight);
    m_splitBar->setGeometry(0, layout.barTop, w, layout.barHeight);
    m_pane->setGeometry(0, layout.paneTop, w, layout.paneHeight);
}

QWidget* CPropertiesWindow::GetSplitBar() const
{
    return m_splitBar;
}
