/*
 * Lays out the status bar's labels by hand. StatusPartRightEdges turns the bar width and the
 * extension widths into right edges, and PlaceParts applies them again on every resize, so part 0
 * gets whatever room the extensions leave.
 */
#include "guicore/statusbar.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int kPartGap = 9;      // between extension parts
constexpr int kRightMargin = 15; // after the last extension part
constexpr int kVerticalPadding = 6;
} // namespace

// Example: width 300 with extension widths {50, 40} gives edges 177, 236 and 300, so each
// extension part is its width plus the 9-pixel gap. The sums run in 64 bits, and a negative width
// counts as 0.
std::vector<int> StatusPartRightEdges(int width, const std::vector<int>& extensionWidths)
{
    const size_t n = extensionWidths.size();
    std::vector<int> edges(n + 1);
    const int64_t right = std::max(0, width);
    int64_t sum = 0;
    for (size_t k = n; k-- > 0;) {
        sum += int64_t{std::max(0, extensionWidths[k])} + kPartGap;
        edges[k] = static_cast<int>(std::max<int64_t>(0, right - kRightMargin - sum));
    }
    edges[n] = static_cast<int>(right);
    for (size_t k = 1; k <= n; ++k)
        edges[k] = std::max(edges[k], edges[k - 1]);
    return edges;
}

CStatusBar::CStatusBar(const std::vector<int>& extensionWidths, QWidget* parent)
    : QWidget(parent), m_widths(extensionWidths)
{
    setAccessibleName("Status bar");
    for (size_t k = 0; k <= m_widths.size(); ++k) {
        auto* part = new QLabel(this); // child of the bar
        part->setAccessibleName(k == 0 ? QString("Status") : QString("Status part %1").arg(k - 1));
        part->setFrameShape(QFrame::Panel);
        part->setFrameShadow(QFrame::Sunken);
        part->setMargin(1);
        m_parts.push_back(part);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QLabel* CStatusBar::GetPart(int index) const
{
    return index >= 0 && index < GetPartCount() ? m_parts[static_cast<size_t>(index)] : nullptr;
}

QSize CStatusBar::sizeHint() const
{
    // With the fixed vertical size policy this is the bar's height: one line of text plus padding,
    // and a pixel above and below for the inset that PlaceParts leaves.
    return QSize(200, fontMetrics().height() + kVerticalPadding + 2);
}

void CStatusBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceParts();
}

void CStatusBar::PlaceParts()
{
    const std::vector<int> edges = StatusPartRightEdges(width(), m_widths);
    int left = 0;
    for (size_t k = 0; k < m_parts.size(); ++k) {
        // Parts meet edge to edge, two pixels apart, like the common control draws them.
        const int right = edges[k];
        // Each label runs from the previous edge to 2 pixels short of its own (never less than 0
        // wide), from y 1 to one pixel above the bottom.
        m_parts[k]->setGeometry(left, 1, std::max(0, right - left - 2), height() - 2);
        left = right;
    }
}

void CStatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The bar paints only its background; the labels draw themselves.
    painter.fillRect(rect(), palette().window());
}
