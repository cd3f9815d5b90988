// CWindowSinkIface: the sink that shows the processed frames in a window. Besides the CSink
// contract it has the window operations the toolkit forwards after a run-time type check
// (dynamic_cast). This header needs no Qt, so the toolkit can use it without linking widgets.
#pragma once

#include <cstdint>

#include "videotoolkit/videotoolkitaux.h"

// A rectangle in a window's client coordinates; right and bottom are exclusive.
struct CWindowRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const CWindowRect&) const = default;
};

// All operations run on the GUI thread.
class CWindowSinkIface : public CVideoToolkitAux::CSink
{
public:
    // The area of the window given to the video; null for the whole client area. Lays out again.
    virtual void SetWindowRect(const CWindowRect* rect) = 0;
    // Repaints the picture (what a paint request of the window asks for).
    virtual void PaintWindow() = 0;
    // Repaints the black borders around the picture; false before the first frame.
    virtual bool PaintBorders() = 0;
    // The mouse position relative to the picture: 0.0 at its first pixel, 1.0 at its last, beyond
    // that outside it. False (outputs untouched) before the first frame or for a picture narrower
    // or lower than 2 pixels.
    virtual bool GetCursorPosition(double& x, double& y) = 0;
    // Whether a picture smaller than the area is stretched to fit (true) or shown at its own size.
    virtual void SetStretchSmall(bool stretch) = 0;
};
