/*
 * Gives the base property extension its do-nothing defaults and implements the spinner's pointer
 * handling. A press either resets the value (reverse click) or steps it once and starts a drag.
 * Moves past a threshold then call Drag with the pixel distance from an anchor. The anchor is
 * reset when the held keys change and shifted when the pointer wraps across a screen edge. EndDrag
 * keeps or restores the value, and each change is announced through the property.
 */
#include "shared/propext.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>

CPropertyExtension::~CPropertyExtension() = default;

int CPropertyExtension::OnMouseDown(const QRect&, const CPropertyClick&)
{
    // Returning kNotTaken lets the caller treat the click as an ordinary one.
    return kNotTaken;
}

void CPropertyExtension::OnMouseMove(const QPoint&, Qt::KeyboardModifiers) {}

bool CPropertyExtension::EndDrag(bool)
{
    return false;
}

int CStdPropertyExtension::SpeedFromModifiers(Qt::KeyboardModifiers modifiers)
{
    // Only Ctrl alone or Alt alone change the speed. Shift, or any combination such as Ctrl+Shift,
    // gives the plain rule 0.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (held == Qt::ControlModifier)
        return 2;
    if (held == Qt::AltModifier)
        return 1;
    return 0;
}

int CStdPropertyExtension::DragThreshold()
{
    // Half the distance the platform needs before a press becomes a drag.
    return std::max(1, QApplication::startDragDistance() / 2);
}

int CNumericSpiner::OnMouseDown(const QRect& cell, const CPropertyClick& click)
{
    CProperty* property = GetProperty();
    if (click.reverse) {
        // A reset is a whole committed change: listeners that act on a committed finish see it.
        if (property)
            property->CommitChange([this] { ResetToDefault(); });
        else
            ResetToDefault();
        return kTaken;
    }
    // A hidden value is not stepped; the click is left to the caller.
    if (property && property->IsValueHidden())
        return kNotTaken;
    m_anchorY = click.globalPos.y();
    m_lastY = m_anchorY;
    m_moving = false;
    m_pressed = true;
    m_speed = SpeedFromModifiers(click.modifiers);
    // BeginDrag runs before the first step, so a cancel restores the value from before the click.
    BeginDrag();
    if (property)
        property->FirePropertyChanging();
    // For a cell with top 0 and height 20, y of 10 and more steps down and y of 0..9 steps up.
    if (click.pos.y() >= cell.top() + cell.height() / 2)
        StepDown(m_speed);
    else
        StepUp(m_speed);
    if (property)
        property->FirePropertyChanged();
    return kDragBegins;
}

void CNumericSpiner::OnMouseMove(const QPoint& globalPos, Qt::KeyboardModifiers modifiers)
{
    if (!m_pressed)
        return;
    int y = globalPos.y();
    if (!m_moving) {
        // Example: with threshold 5 and anchor 100, y = 104 is ignored and y = 106 starts moving.
        // After that, every move counts.
        if (std::abs(y - m_anchorY) <= DragThreshold())
            return;
        m_moving = true;
    }
    bool rebase = false;
    const int speed = SpeedFromModifiers(modifiers);
    // A new speed re-anchors at the current pointer and has Drag take the current value as its
    // base. Otherwise the whole distance so far would be re-applied at the new rate.
    if (speed != m_speed) {
        m_speed = speed;
        m_anchorY = y;
        rebase = true;
    }
    // Moving the pointer up gives a positive delta: anchor 100 and y = 80 give a delta of 20.
    Drag(rebase, m_anchorY - y, m_speed);
    m_lastY = y;
    if (CProperty* property = GetProperty())
        property->FirePropertyChanged();

    // At the screen's top or bottom edge the pointer jumps to the other edge, so a drag can go on.
    if (QScreen* screen = QGuiApplication::screenAt(globalPos)) {
        const QRect area = screen->geometry();
        int jumpTo = y;
        if (y <= area.top())
            jumpTo = area.bottom() - 1;
        else if (y >= area.bottom())
            jumpTo = area.top() + 1;
        if (jumpTo != y) {
            QCursor::setPos(globalPos.x(), jumpTo);
            // Shifting the anchor by the jump keeps anchor minus y the same, so the value does not
            // jump when the pointer does.
            m_anchorY += jumpTo - y;
            m_lastY = jumpTo;
        }
    }
}

bool CNumericSpiner::EndDrag(bool cancelled)
{
    m_pressed = false;
    m_moving = false;
    // A cancel puts back the saved value and announces it; the method returns false for a cancel
    // and true otherwise.
    if (cancelled) {
        CancelDrag();
        if (CProperty* property = GetProperty())
            property->FirePropertyChanged();
        return false;
    }
    return true;
}

int CNumericSpiner::GetWidth(const QFontMetrics& metrics) const
{
    // The control is half as wide as "XXX" in the list font.
    return metrics.horizontalAdvance("XXX") / 2;
}

void CNumericSpiner::Draw(QPainter& painter, const QRect& rect)
{
    const QPalette palette = QApplication::palette();
    painter.save();
    painter.fillRect(rect, palette.color(QPalette::Button));
    painter.setPen(palette.color(QPalette::Mid));
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    // The middle line marks the up and down halves that OnMouseDown tests.
    const int middle = rect.top() + rect.height() / 2;
    painter.drawLine(rect.left(), middle, rect.right(), middle);
    QStyleOption option;
    option.palette = palette;
    option.state = QStyle::State_Enabled;
    option.rect = QRect(rect.left() + 1, rect.top() + 1, rect.width() - 1, middle - rect.top() - 1);
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorArrowUp, &option, &painter);
    option.rect = QRect(rect.left() + 1, middle + 1, rect.width() - 1, rect.bottom() - middle - 1);
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter);
    painter.restore();
}
