/*
 * Shows a splash screen whose picture carries one line of status text. Each SetText draws the new
 * text into a copy of the picture and has the screen paint it at once.
 */
#include "guicore/splashwindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSplashScreen>

CSplashWindow::CSplashWindow(const QPixmap& picture, QColor textColour, QColor background,
                             QRect textRect, QFont font)
    : m_picture(picture.isNull() ? QPixmap(400, 240) : picture), m_textColour(textColour),
      m_background(background), m_textRect(textRect), m_font(font)
{
    if (picture.isNull())
        m_picture.fill(m_background);
    // The default strip leaves 8 pixels at each side and starts 28 above the bottom, so a 400 by
    // 240 picture gets QRect(8, 212, 384, 20).
    if (m_textRect.isEmpty())
        m_textRect = QRect(8, m_picture.height() - 28, m_picture.width() - 16, 20);
    m_screen = std::make_unique<QSplashScreen>(m_picture);
    m_screen->setAccessibleName("Splash");
    m_screen->show();
    Redraw();
}

CSplashWindow::~CSplashWindow() = default;

QWidget* CSplashWindow::GetWidget() const
{
    return m_screen.get();
}

void CSplashWindow::SetText(const CString& text)
{
    m_text = text;
    Redraw();
}

void CSplashWindow::Redraw()
{
    // Drawing on a copy keeps m_picture free of text, so the previous line never shows under the
    // new one.
    QPixmap canvas = m_picture;
    {
        QPainter painter(&canvas);
        painter.fillRect(m_textRect, m_background);
        painter.setPen(m_textColour);
        painter.setFont(m_font);
        painter.drawText(m_textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromUtf8(m_text.c_str()));
    }
    m_screen->setPixmap(canvas);
    m_screen->repaint();
    // Handles pending paint events but no user input, so the new text appears while the caller is
    // still busy starting up.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
