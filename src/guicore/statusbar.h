// The main window's status bar: a main part and one part per extension, placed by the program's
// own rule rather than QStatusBar's, so that an extension sits where its width says.
//
// With n extensions there are n + 1 parts. With R the bar's width, part k (k < n) ends at
// R − 15 − Σ_{j=k}^{n−1} (width_j + 9); the last part reaches R. Extension j is shown in part j
// + 1.
#pragma once

#include <QLabel>
#include <QWidget>

#include <vector>

// The right edges of the n + 1 parts for a bar width of R. Edges never fall below 0 nor before the
// previous part's, so a narrow window squeezes the main part to nothing instead of overlapping.
std::vector<int> StatusPartRightEdges(int width, const std::vector<int>& extensionWidths);

class CStatusBar : public QWidget
{
    Q_OBJECT
public:
    // extensionWidths: the widths in pixels of the extension parts, in part order.
    CStatusBar(const std::vector<int>& extensionWidths, QWidget* parent);

    int GetPartCount() const { return static_cast<int>(m_parts.size()); }
    // Part 0 is the main part; part k shows extension k − 1. Null for an index out of range.
    QLabel* GetPart(int index) const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void PlaceParts();

    std::vector<int> m_widths;
    std::vector<QLabel*> m_parts; // children, deleted with the bar
};
