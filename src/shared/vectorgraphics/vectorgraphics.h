// CVectorGraphics: the overlay drawer, a thin wrapper over cairo.
//
// It keeps default colours, line width, line style and font, so that every drawing call may ask for
// the default of any parameter: pass -1 (-1.0 for sizes and widths, a colour whose red is -1.0, an
// empty font name) to use it. Defaults are reset at every BeginFrame.
//
// Coordinates are picture pixels with the origin at the top left and y running down. The frames of
// the pipeline are stored bottom-up, so the picture's top row is the buffer's last row; the
// drawer's transform takes care of that.
//
// Two modes:
//   dmDirect32:   BeginFrame(pixels) draws straight into the caller's 32-bit memory (width * 4
//   bytes
//                 a row, size from SetSize); EndFrame does nothing.
//   dmBuffered24: SetSize allocates a private 32-bit buffer; BeginFrame takes a 24-bit frame
//                 (width * height * 3 bytes, no row padding), EndFrame writes the result out.
//                 An overlay covers a small part of a frame, so the buffer holds only the tiles
//                 that drawing may reach: each is copied in before the first call that may touch
//                 it and copied out at EndFrame, and the rest of the frame is copied across as
//                 it is. The frame given to BeginFrame must therefore stay readable and unchanged
//                 until EndFrame, which closes the frame: drawing calls after it draw nothing
//                 until the next BeginFrame.
//
// One drawer belongs to one thread at a time (the analyser's worker); it holds no lock.
#pragma once

#include "shared/cstring.h"

#include <cairo.h>
#include <cstdint>
#include <memory>
#include <vector>

// A colour as four doubles in 0..1. Red = -1.0 marks "use the default".
struct CColour
{
    double red = -1.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 0.0;

    bool IsDefault() const { return red == -1.0; }
    static CColour Default() { return {}; }
};

enum DrawerMode : int32_t
{
    dmDirect32 = 0,
    dmBuffered24 = 1,
};

// Line styles; any other value draws solid.
enum LineStyle : int32_t
{
    lsSolid = 0,
    lsDashed = 1,    // 4 line widths on, 1 off
    lsDotted = 2,    // 1 on, 1 off
    lsDashDot = 3,   // dash array (4, 1, 4) line widths
    lsInvisible = 4, // the stroke colour becomes fully transparent
};

// Slant codes: 0 oblique, 1 italic, any other value normal. Weight codes: 0 bold, other normal.
enum FontSlant : int32_t
{
    fsOblique = 0,
    fsItalic = 1,
    fsNormal = 2,
};
enum FontWeight : int32_t
{
    fwBold = 0,
    fwNormal = 1,
};

class CVectorGraphics
{
public:
    // Modes other than dmDirect32 and dmBuffered24 report "Unknown or unsupported format." and
    // leave a drawer that draws nothing.
    explicit CVectorGraphics(DrawerMode mode);
    ~CVectorGraphics();
    CVectorGraphics(const CVectorGraphics&) = delete;
    CVectorGraphics& operator=(const CVectorGraphics&) = delete;

    // Stores the size. In dmBuffered24 also (re)creates the buffer, surface and context.
    void SetSize(int width, int height);
    // dmBuffered24: starts a frame over the 24-bit pixels. dmDirect32: draws into pixels (32-bit,
    // bottom-up) until the next BeginFrame. Both then reset the defaults.
    void BeginFrame(uint8_t* pixels);
    void ResetDefaults();
    // dmBuffered24: writes the picture out as 24-bit pixels (width * height * 3 bytes); output may
    // be the frame given to BeginFrame.
    void EndFrame(uint8_t* output);

    void DrawLine(double x0, double y0, double x1, double y1, CColour colour = CColour::Default(),
                  double lineWidth = -1.0, int style = -1);
    void DrawRectangle(double x0, double y0, double x1, double y1,
                       CColour stroke = CColour::Default(), double lineWidth = -1.0, int style = -1,
                       CColour fill = CColour::Default());
    // points holds count (x, y) pairs.
    void DrawPolygon(int count, const double* points, CColour stroke = CColour::Default(),
                     double lineWidth = -1.0, int style = -1, CColour fill = CColour::Default());
    // (x, y) is the start of the text's baseline.
    void DrawText(const char* text, double x, double y, CColour colour = CColour::Default(),
                  double size = -1.0);
    // Text on a box whose height follows the font (measured on "utf8"), not the text, and whose
    // width follows the text's advance. Margins of -1.0 mean 3.0 (x) and 8.0 (y).
    void DrawTextBox(const char* text, double x, double y, CColour textColour = CColour::Default(),
                     double size = -1.0, const CString& fontName = CString(), int slant = -1,
                     int weight = -1, CColour fill = CColour::Default(),
                     CColour stroke = CColour::Default(), double lineWidth = -1.0, int style = -1,
                     double marginX = -1.0, double marginY = -1.0);

    // The named colours: "yellow"/"y", "magenta"/"m", "cyan"/"c", "red"/"r", "green"/"g",
    // "blue"/"b", "white"/"w", "black"/"k" (exact, case-sensitive). An unknown name reports a
    // warning and gives the default marker.
    static CColour Colour(const char* name);

    bool IsReady() const { return m_ready; }
    DrawerMode GetMode() const { return m_mode; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

    // The current defaults (what -1 stands for).
    double GetDefaultLineWidth() const { return m_defaultLineWidth; }
    double GetDefaultTextSize() const { return m_defaultTextSize; }
    int GetDefaultLineStyle() const { return m_defaultLineStyle; }
    CColour GetDefaultStrokeColour() const { return m_defaultStroke; }
    CColour GetDefaultFillColour() const { return m_defaultFill; }
    CColour GetDefaultTextColour() const { return m_defaultTextColour; }
    const CString& GetDefaultFontName() const { return m_defaultFontName; }
    int GetDefaultSlant() const { return m_defaultSlant; }
    int GetDefaultWeight() const { return m_defaultWeight; }

    // Changing defaults for the rest of the frame.
    void SetDefaultLineWidth(double width) { m_defaultLineWidth = width; }
    void SetDefaultTextSize(double size) { m_defaultTextSize = size; }
    void SetDefaultLineStyle(int style) { m_defaultLineStyle = style; }
    void SetDefaultStrokeColour(CColour colour) { m_defaultStroke = colour; }
    void SetDefaultFillColour(CColour colour) { m_defaultFill = colour; }
    void SetDefaultTextColour(CColour colour) { m_defaultTextColour = colour; }
    void SetDefaultFont(const CString& name, int slant, int weight);

    // The cairo context while ready, for measurements. Not for drawing: in buffered mode the
    // buffer holds only the tiles that the drawing calls above have reached.
    cairo_t* GetContext() const { return m_context.get(); }

private:
    struct SurfaceDeleter
    {
        void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    };
    struct ContextDeleter
    {
        void operator()(cairo_t* c) const { cairo_destroy(c); }
    };

    bool CreateSurface(uint8_t* pixels);
    // Ready, and in buffered mode between BeginFrame and EndFrame.
    bool Drawing() const { return m_ready && (m_mode != dmBuffered24 || m_frame != nullptr); }
    void DestroySurface();
    // Puts the default width and style in place of -1.
    void ResolveLine(double& lineWidth, int& style) const;
    // Strokes the current path in stroke (or the default), or invisibly for lsInvisible.
    void StrokeWith(CColour stroke, int style);
    void ApplyStyle(int style, double lineWidth);
    void SetSource(const CColour& colour);
    void SelectFont(const CString& name, int slant, int weight);

    // Buffered mode: make sure the tiles under what the next call draws are in the buffer. Boxes
    // are in user space; the path is the current one, stroked lineWidth wide; the text is shown
    // at (x, y) in the current font.
    void Reach(double x0, double y0, double x1, double y1);
    void ReachPath(double lineWidth);
    void ReachText(const char* text, double x, double y);
    // Calls visit(x, count, loaded) for each run of tiles first..last of one tile row that the
    // buffer holds all or none of: the run's first pixel column and its width in pixels. visit
    // may mark the run it is given as held.
    template <typename Visit>
    void ForEachTileRun(int tileRow, int first, int last, Visit visit) const;

    bool m_ready = false;
    cairo_format_t m_format = CAIRO_FORMAT_INVALID;
    DrawerMode m_mode;
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> m_surface;
    std::unique_ptr<cairo_t, ContextDeleter> m_context;
    int m_width = 0;
    int m_height = 0;
    double m_defaultLineWidth = 2.0;
    double m_defaultTextSize = 25.0;
    int m_defaultLineStyle = lsSolid;
    CColour m_defaultStroke;
    CColour m_defaultFill;
    CColour m_defaultTextColour;
    CString m_defaultFontName;
    int m_defaultSlant = fsNormal;
    int m_defaultWeight = fwBold;
    std::unique_ptr<uint8_t[]> m_buffer;

    // Buffered mode: the frame of BeginFrame and which tiles of it the buffer holds.
    static constexpr int kTileWidth = 32;
    static constexpr int kTileRows = 16;
    const uint8_t* m_frame = nullptr;
    std::vector<uint8_t> m_tileLoaded; // row by row, m_tileColumns a row
    int m_tileColumns = 0;
    int m_tileRowCount = 0;

    // Dash patterns of styles 1..3, fixed by the line width at the first use of each style and kept
    // for the drawer's life.
    bool m_dashReady[4] = {};
    double m_dashes[4][3] = {};
};
