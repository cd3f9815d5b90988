// The splash window: the application's picture with one line of text that start-up replaces.
#pragma once

#include "shared/cstring.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>

#include <memory>

class QSplashScreen;

class CSplashWindow
{
public:
    // textRect is in the picture's coordinates; an empty rectangle means the lower part of it.
    CSplashWindow(const QPixmap& picture, QColor textColour, QColor background, QRect textRect,
                  QFont font);
    ~CSplashWindow();

    void SetText(const CString& text);
    const CString& GetText() const { return m_text; }
    void Redraw();
    QWidget* GetWidget() const;

private:
    QPixmap m_picture;
    QColor m_textColour;
    QColor m_background;
    QRect m_textRect;
    QFont m_font;
    CString m_text;
    std::unique_ptr<QSplashScreen> m_screen;
};
