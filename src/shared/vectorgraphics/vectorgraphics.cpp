/*
 * Draws lines, rectangles, polygons and text with cairo onto video frames, in one of two modes. In
 * dmDirect32 each BeginFrame wraps the caller's 32-bit pixels in a new surface, and EndFrame only
 * flushes it. In dmBuffered24 SetSize allocates a private 32-bit buffer with its surface, and
 * BeginFrame remembers the caller's 24-bit frame. Each drawing call first hands the area it may
 * touch to Reach, which copies the tiles there that are still stale from the frame into the
 * buffer; EndFrame writes the loaded tiles back and the rest straight from the frame. Calls go
 * SetSize, then per frame BeginFrame, the drawing calls and EndFrame; BeginFrame also restores the
 * default colours, widths and font.
 */
#include "shared/vectorgraphics/vectorgraphics.h"

#include "shared/trace.h"
#include "shared/vectorgraphics/framecopy.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct NamedColour
{
    const char* name;
    CColour colour;
};

// Colour matches these exactly and case-sensitively, and the first match wins; each full name has
// a one-letter alias, black's being k because b is blue.
const NamedColour kNamedColours[] = {
    {"yellow", {1, 1, 0, 1}}, {"y", {1, 1, 0, 1}}, {"magenta", {1, 0, 1, 1}}, {"m", {1, 0, 1, 1}},
    {"cyan", {0, 1, 1, 1}},   {"c", {0, 1, 1, 1}}, {"red", {1, 0, 0, 1}},     {"r", {1, 0, 0, 1}},
    {"green", {0, 1, 0, 1}},  {"g", {0, 1, 0, 1}}, {"blue", {0, 0, 1, 1}},    {"b", {0, 0, 1, 1}},
    {"white", {1, 1, 1, 1}},  {"w", {1, 1, 1, 1}}, {"black", {0, 0, 0, 1}},   {"k", {0, 0, 0, 1}},
};

// Any code other than fsOblique or fsItalic, fsNormal among them, gives the normal slant.
cairo_font_slant_t SlantFromCode(int code)
{
    switch (code) {
    case fsOblique:
        return CAIRO_FONT_SLANT_OBLIQUE;
    case fsItalic:
        return CAIRO_FONT_SLANT_ITALIC;
    default:
        return CAIRO_FONT_SLANT_NORMAL;
    }
}

// Only fwBold gives bold; every other code gives the normal weight.
cairo_font_weight_t WeightFromCode(int code)
{
    return code == fwBold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL;
}

} // namespace

// For any other mode m_format is left as it is, and CreateSurface and SetSize build no surface
// while it is CAIRO_FORMAT_INVALID.
CVectorGraphics::CVectorGraphics(DrawerMode mode) : m_mode(mode)
{
    if (mode == dmDirect32 || mode == dmBuffered24) {
        m_format = CAIRO_FORMAT_RGB24;
    } else {
        KV_ERROR("Assertion failed: Unknown or unsupported format.");
    }
}

CVectorGraphics::~CVectorGraphics()
{
    DestroySurface();
}

// Clears m_ready, which BeginFrame, EndFrame and ResetDefaults test, and releases the context
// before the surface it was created on.
void CVectorGraphics::DestroySurface()
{
    m_ready = false;
    m_context.reset();
    m_surface.reset();
}

// Wraps pixels, m_height rows of cairo_format_stride_for_width(m_format, m_width) bytes, in a
// surface with a context; the memory stays the caller's and must outlive the surface. Returns
// false, with m_ready false, on an invalid format, null pixels, a non-positive size or a cairo
// error.
bool CVectorGraphics::CreateSurface(uint8_t* pixels)
{
    DestroySurface();
    if (m_format == CAIRO_FORMAT_INVALID || !pixels || m_width <= 0 || m_height <= 0)
        return false;
    const int stride = cairo_format_stride_for_width(m_format, m_width);
    m_surface.reset(
        cairo_image_surface_create_for_data(pixels, m_format, m_width, m_height, stride));
    // cairo hands out a surface in an error state (no pixels, stride 0) for sizes beyond its
    // limits; drawing on it or copying through it must not happen.
    const cairo_status_t status = cairo_surface_status(m_surface.get());
    if (status != CAIRO_STATUS_SUCCESS) {
        KV_ERROR("Call to cairo_image_surface_create_for_data(" << m_width << "x" << m_height
                                                                << ") has failed with error "
                                                                << static_cast<int>(status));
        DestroySurface();
        return false;
    }
    m_context.reset(cairo_create(m_surface.get()));
    // User y runs from the top of the picture down; the buffer is stored bottom-up.
    cairo_matrix_t flip;
    // Device y is m_height minus user y: with a height of 480, user y 10 lands on memory row 470.
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, m_height);
    cairo_set_matrix(m_context.get(), &flip);
    cairo_set_antialias(m_context.get(), CAIRO_ANTIALIAS_SUBPIXEL);
    m_ready = true;
    return true;
}

// In dmDirect32 this only records the size, and BeginFrame builds the surface; in dmBuffered24 it
// also allocates the buffer and the tile grid.
void CVectorGraphics::SetSize(int width, int height)
{
    KV_CHECK(width > 0 && height > 0, return );
    m_width = width;
    m_height = height;
    // A surface over the caller's memory of the old size must not be drawn on any more.
    DestroySurface();
    if (m_mode != dmBuffered24 || m_format == CAIRO_FORMAT_INVALID)
        return;
    // The old buffer goes before the new one is allocated, and a frame begun at the old size is
    // dropped so that EndFrame writes nothing into it.
    m_buffer.reset();
    m_frame = nullptr;
    const int stride = cairo_format_stride_for_width(m_format, width);
    KV_CHECK(stride > 0, return ); // a width beyond what cairo can address
    m_buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(stride) * height);
    if (!CreateSurface(m_buffer.get()))
        return;
    // Ceiling divisions, so a partial tile at the end of a row or of the picture still gets a
    // flag: a width of 100 with tiles 64 wide gives 2 columns.
    m_tileColumns = (width + kTileWidth - 1) / kTileWidth;
    m_tileRowCount = (height + kTileRows - 1) / kTileRows;
    // One flag per tile, ordered by tile row; Reach and ForEachTileRun index it as tileRow *
    // m_tileColumns + column.
    m_tileLoaded.assign(static_cast<size_t>(m_tileColumns) * m_tileRowCount, 0);
}

// pixels is the 24-bit frame, rows of m_width * 3 bytes without padding, in dmBuffered24, or the
// 32-bit memory the surface is built over in dmDirect32; it must stay valid until EndFrame.
void CVectorGraphics::BeginFrame(uint8_t* pixels)
{
    KV_CHECK(pixels != nullptr, return );
    if (m_mode == dmBuffered24) {
        KV_CHECK(m_ready, return );
        m_frame = pixels;
        // Every tile is marked stale, so the first drawing over each copies it afresh from the new
        // frame.
        std::fill(m_tileLoaded.begin(), m_tileLoaded.end(), 0);
    } else if (m_mode == dmDirect32) {
        KV_CHECK(CreateSurface(pixels), return );
    } else {
        return;
    }
    // Each frame starts from the same defaults, so a SetDefaultFont lasts only until the next
    // BeginFrame.
    ResetDefaults();
}

void CVectorGraphics::ResetDefaults()
{
    m_defaultLineWidth = 2.0;
    m_defaultStroke = {0, 0.7, 0, 1};
    m_defaultFill = {0, 0.7, 0, 0.4};
    m_defaultLineStyle = lsSolid;
    m_defaultFontName = "Sans";
    m_defaultSlant = fsNormal;
    m_defaultWeight = fwBold;
    m_defaultTextColour = {0, 0, 0.7, 1};
    m_defaultTextSize = 25.0;
    // The fields above are kept in any case; the dash and font need a context to be set on.
    if (m_ready) {
        cairo_set_dash(m_context.get(), nullptr, 0, 0);
        SelectFont(m_defaultFontName, m_defaultSlant, m_defaultWeight);
    }
}

// output takes the frame in the same 24-bit layout and may be the very frame given to BeginFrame,
// in which case only the tiles drawn on are written.
void CVectorGraphics::EndFrame(uint8_t* output)
{
    if (!m_ready)
        return;
    if (m_mode == dmDirect32) {
        cairo_surface_flush(m_surface.get()); // the caller reads its memory next
        return;
    }
    // Once written out the frame is closed: a second EndFrame has nothing new to write.
    if (!m_frame)
        return;
    KV_CHECK(output != nullptr, return );
    cairo_surface_flush(m_surface.get());
    // Row by row of tiles: what the buffer holds comes out of it, the rest is the frame as it was.
    const int stride = cairo_image_surface_get_stride(m_surface.get());
    for (int tileRow = 0; tileRow < m_tileRowCount; ++tileRow)
        ForEachTileRun(tileRow, 0, m_tileColumns - 1, [&](int x, int count, bool loaded) {
            // Tiles never drawn on already hold the right pixels when writing back into the frame
            // itself.
            if (!loaded && output == m_frame)
                return;
            for (int row = tileRow * kTileRows; row < std::min((tileRow + 1) * kTileRows, m_height);
                 ++row) {
                const size_t at = (static_cast<size_t>(row) * m_width + x) * 3;
                if (loaded)
                    FrameCopy::Copy32To24(m_buffer.get() + static_cast<size_t>(row) * stride +
                                              size_t(x) * 4,
                                          output + at, count);
                else
                    std::memcpy(output + at, m_frame + at, size_t(count) * 3);
            }
        });
    // The caller may let the frame go now; nothing reads it until the next BeginFrame.
    m_frame = nullptr;
}

// Calls visit once per run of neighbouring tiles, from column first to last of one tile row, that
// share a loaded flag, with the run's first pixel column, its width cut at m_width, and the flag.
// Flags 1, 1, 0 over columns 0..2, with tiles 64 wide and a width of 150, give (0, 128, true) and
// (128, 22, false).
template <typename Visit>
void CVectorGraphics::ForEachTileRun(int tileRow, int first, int last, Visit visit) const
{
    const uint8_t* loaded = &m_tileLoaded[static_cast<size_t>(tileRow) * m_tileColumns];
    for (int c = first; c <= last;) {
        int end = c;
        while (end + 1 <= last && loaded[end + 1] == loaded[c])
            ++end;
        const int x = c * kTileWidth;
        visit(x, std::min((end + 1) * kTileWidth, m_width) - x, loaded[c] != 0);
        c = end + 1;
    }
}

// Makes every tile that drawing inside the user-space box (x0, y0)-(x1, y1) may touch hold the
// frame's pixels before cairo draws there, so it must run after the path is built and before it is
// filled or stroked.
void CVectorGraphics::Reach(double x0, double y0, double x1, double y1)
{
    if (m_mode != dmBuffered24 || !m_frame)
        return;
    // Device space is the buffer's memory: rows run bottom-up, so the corners swap in y.
    cairo_t* cr = m_context.get();
    double ax = x0, ay = y0, bx = x1, by = y1;
    cairo_user_to_device(cr, &ax, &ay);
    cairo_user_to_device(cr, &bx, &by);
    // Whole pixels, and one more on each side for antialiasing that rounds outwards.
    const double left = std::floor(std::min(ax, bx)) - 1, right = std::ceil(std::max(ax, bx)) + 1;
    const double bottom = std::floor(std::min(ay, by)) - 1, top = std::ceil(std::max(ay, by)) + 1;
    if (!(right >= 0 && left < m_width && top >= 0 && bottom < m_height))
        return; // wholly outside, or not a number
    // The clamped pixel bounds become tile indices, all four inclusive.
    const int c0 = static_cast<int>(std::max(left, 0.0)) / kTileWidth;
    const int c1 = static_cast<int>(std::min(right, m_width - 1.0)) / kTileWidth;
    const int r0 = static_cast<int>(std::max(bottom, 0.0)) / kTileRows;
    const int r1 = static_cast<int>(std::min(top, m_height - 1.0)) / kTileRows;
    const int stride = cairo_image_surface_get_stride(m_surface.get());
    bool copied = false;
    for (int tileRow = r0; tileRow <= r1; ++tileRow)
        ForEachTileRun(tileRow, c0, c1, [&](int x, int count, bool loaded) {
            if (loaded)
                return;
            // cairo must finish pending work on the surface before its memory is written directly;
            // once per call is enough.
            if (!copied)
                cairo_surface_flush(m_surface.get()); // before writing its memory ourselves
            copied = true;
            for (int row = tileRow * kTileRows; row < std::min((tileRow + 1) * kTileRows, m_height);
                 ++row)
                FrameCopy::Copy24To32(
                    m_frame + (static_cast<size_t>(row) * m_width + x) * 3,
                    m_buffer.get() + static_cast<size_t>(row) * stride + size_t(x) * 4, count);
            // x is a multiple of kTileWidth, so x / kTileWidth is the run's first column, and the
            // rounded-up count includes a last tile cut at the edge.
            std::fill_n(&m_tileLoaded[static_cast<size_t>(tileRow) * m_tileColumns] +
                            x / kTileWidth,
                        (count + kTileWidth - 1) / kTileWidth, 1);
        });
    // Tells cairo its memory was changed outside it, so nothing it kept of the old pixels is used.
    if (copied)
        cairo_surface_mark_dirty(m_surface.get());
}

// Widens the current path's extents by the farthest a stroke of lineWidth can reach past them;
// with cairo's default miter limit of 10, a width of 4 gives 20 on each side. It reads the path,
// so it runs once the path is complete.
void CVectorGraphics::ReachPath(double lineWidth)
{
    if (m_mode != dmBuffered24)
        return;
    cairo_t* cr = m_context.get();
    double x0, y0, x1, y1;
    cairo_path_extents(cr, &x0, &y0, &x1, &y1);
    // A miter join reaches at most miter limit times half the line width from its corner, a
    // square end half the width times the square root of 2.
    const double reach =
        std::abs(lineWidth) / 2 * std::max(cairo_get_miter_limit(cr), std::sqrt(2.0));
    Reach(x0 - reach, y0 - reach, x1 + reach, y1 + reach);
}

// Covers the ink box, the advance from (x, y) and the font's ascent and descent, widened by a
// margin: a font height of 30 gives 3 + 6 = 9 pixels. Uses the font and size already set on the
// context.
void CVectorGraphics::ReachText(const char* text, double x, double y)
{
    if (m_mode != dmBuffered24)
        return;
    cairo_t* cr = m_context.get();
    cairo_text_extents_t ink;
    cairo_text_extents(cr, text, &ink);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    // Glyph pictures may stray past their outlines by hinting and by the subpixel filter; a fifth
    // of the size and a few pixels cover that.
    const double margin = 3 + std::abs(font.height) / 5;
    const double left = std::min({0.0, ink.x_bearing, ink.x_advance});
    const double right = std::max({0.0, ink.x_bearing + ink.width, ink.x_advance});
    const double top = std::min({0.0, ink.y_bearing, -font.ascent});
    const double bottom = std::max({0.0, ink.y_bearing + ink.height, font.descent});
    Reach(x + left - margin, y + top - margin, x + right + margin, y + bottom + margin);
}

// An empty name or -1 keeps that default; nothing is selected on the context here.
void CVectorGraphics::SetDefaultFont(const CString& name, int slant, int weight)
{
    if (!name.IsEmpty())
        m_defaultFontName = name;
    if (slant != -1)
        m_defaultSlant = slant;
    if (weight != -1)
        m_defaultWeight = weight;
}

// Falls back, argument by argument, to the defaults for an empty name or -1.
void CVectorGraphics::SelectFont(const CString& name, int slant, int weight)
{
    const CString& face = name.IsEmpty() ? m_defaultFontName : name;
    cairo_select_font_face(m_context.get(), face.c_str(),
                           SlantFromCode(slant == -1 ? m_defaultSlant : slant),
                           WeightFromCode(weight == -1 ? m_defaultWeight : weight));
}

void CVectorGraphics::SetSource(const CColour& colour)
{
    cairo_set_source_rgba(m_context.get(), colour.red, colour.green, colour.blue, colour.alpha);
}

// -1 stands for the default width or style.
void CVectorGraphics::ResolveLine(double& lineWidth, int& style) const
{
    if (lineWidth == -1.0)
        lineWidth = m_defaultLineWidth;
    if (style == -1)
        style = m_defaultLineStyle;
}

// An invisible line still strokes, with a transparent colour, so its path is used up as for any
// other style.
void CVectorGraphics::StrokeWith(CColour stroke, int style)
{
    SetSource(stroke.IsDefault() ? m_defaultStroke : stroke);
    if (style == lsInvisible)
        cairo_set_source_rgba(m_context.get(), 0, 0, 0, 0);
    cairo_stroke(m_context.get());
}

// Dashed, dotted and dash-dot get a dash scaled by the width: a width of 2 gives 8,2 for dashed,
// 2,2 for dotted and 8,2,8 for dash-dot. The patterns and m_dashReady are indexed by the style
// value itself. Every other style clears the dash, except lsInvisible, which leaves it.
void CVectorGraphics::ApplyStyle(int style, double lineWidth)
{
    if (style == -1)
        style = m_defaultLineStyle;
    cairo_t* cr = m_context.get();
    switch (style) {
    case lsDashed:
    case lsDotted:
    case lsDashDot: {
        if (!m_dashReady[style]) {
            // Computed once from the width in force now and kept, so later lines of other widths
            // share the same pattern.
            const double w = lineWidth;
            const double patterns[4][3] = {{}, {4 * w, w, 0}, {w, w, 0}, {4 * w, w, 4 * w}};
            std::memcpy(m_dashes[style], patterns[style], sizeof m_dashes[style]);
            m_dashReady[style] = true;
        }
        cairo_set_dash(cr, m_dashes[style], style == lsDashDot ? 3 : 2, 0);
        break;
    }
    case lsInvisible:
        // The colour is made transparent by the caller after choosing it; the dash stays.
        break;
    default:
        cairo_set_dash(cr, nullptr, 0, 0);
        break;
    }
}

// ReachPath measures the finished path before the stroke, which both draws and clears it.
void CVectorGraphics::DrawLine(double x0, double y0, double x1, double y1, CColour colour,
                               double lineWidth, int style)
{
    if (!Drawing())
        return;
    cairo_t* cr = m_context.get();
    ResolveLine(lineWidth, style);
    cairo_move_to(cr, x0, y0);
    cairo_set_line_width(cr, lineWidth);
    ApplyStyle(style, lineWidth);
    cairo_line_to(cr, x1, y1);
    ReachPath(lineWidth);
    StrokeWith(colour, style);
}

// Fills first and strokes over the fill, so the outline stays on top; cairo_rectangle starts a
// sub-path of its own after the move_to.
void CVectorGraphics::DrawRectangle(double x0, double y0, double x1, double y1, CColour stroke,
                                    double lineWidth, int style, CColour fill)
{
    if (!Drawing())
        return;
    cairo_t* cr = m_context.get();
    ResolveLine(lineWidth, style);
    cairo_move_to(cr, x0, y0);
    cairo_set_line_width(cr, lineWidth);
    ApplyStyle(style, lineWidth);
    SetSource(fill.IsDefault() ? m_defaultFill : fill);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    ReachPath(lineWidth);
    cairo_fill_preserve(cr);
    StrokeWith(stroke, style);
}

// points holds count x,y pairs; the path starts at the first pair, is closed back to it, then
// filled and outlined like a rectangle.
void CVectorGraphics::DrawPolygon(int count, const double* points, CColour stroke, double lineWidth,
                                  int style, CColour fill)
{
    if (!Drawing() || count <= 0 || !points)
        return;
    cairo_t* cr = m_context.get();
    ResolveLine(lineWidth, style);
    cairo_set_line_width(cr, lineWidth);
    ApplyStyle(style, lineWidth);
    cairo_move_to(cr, points[0], points[1]);
    for (int i = 0; i < count; ++i)
        cairo_line_to(cr, points[2 * i], points[2 * i + 1]);
    cairo_close_path(cr);
    ReachPath(lineWidth);
    SetSource(fill.IsDefault() ? m_defaultFill : fill);
    cairo_fill_preserve(cr);
    StrokeWith(stroke, style);
}

// Always uses the default font, whatever was selected before; a size of -1 means the default text
// size.
void CVectorGraphics::DrawText(const char* text, double x, double y, CColour colour, double size)
{
    if (!Drawing() || !text)
        return;
    cairo_t* cr = m_context.get();
    cairo_move_to(cr, x, y);
    SetSource(colour.IsDefault() ? m_defaultTextColour : colour);
    cairo_set_font_size(cr, size == -1.0 ? m_defaultTextSize : size);
    SelectFont(m_defaultFontName, m_defaultSlant, m_defaultWeight);
    ReachText(text, x, y);
    cairo_show_text(cr, text);
    cairo_stroke(cr);
}

void CVectorGraphics::DrawTextBox(const char* text, double x, double y, CColour textColour,
                                  double size, const CString& fontName, int slant, int weight,
                                  CColour fill, CColour stroke, double lineWidth, int style,
                                  double marginX, double marginY)
{
    if (!Drawing() || !text)
        return;
    cairo_t* cr = m_context.get();
    ResolveLine(lineWidth, style);
    // -1 picks margins of 3 across and 8 up and down.
    if (marginX == -1.0)
        marginX = 3.0;
    if (marginY == -1.0)
        marginY = 8.0;
    cairo_move_to(cr, x, y);
    cairo_set_font_size(cr, size == -1.0 ? m_defaultTextSize : size);
    cairo_set_line_width(cr, lineWidth);
    SelectFont(fontName, slant, weight);

    // The box height comes from a fixed sample, so boxes of different texts line up.
    cairo_text_extents_t extents;
    cairo_text_extents(cr, "utf8", &extents);
    const double h = extents.height;

    // The box covers the text's advance. Measured rather than drawn: a text shown under a
    // translucent box would shine through in whatever colour happened to be the source.
    cairo_text_extents_t advance;
    cairo_text_extents(cr, text, &advance);
    const double cx = x + advance.x_advance;
    // Drops the move_to so that the box is the only path filled and stroked.
    cairo_new_path(cr);
    // With x 10, y 50, an advance of 40, h 12 and the default margins, the box runs from (7, 30)
    // to (53, 58), reaching marginY below the baseline as well as above the sample's height.
    cairo_rectangle(cr, x - marginX, y - marginY - h, (cx - x) + 2 * marginX, 2 * marginY + h);
    ReachPath(lineWidth);
    ApplyStyle(style, lineWidth);
    SetSource(fill.IsDefault() ? m_defaultFill : fill);
    cairo_fill_preserve(cr);
    StrokeWith(stroke, style);

    // The text comes after the box so that it lies on top of the fill and the outline.
    cairo_move_to(cr, x, y);
    SetSource(textColour.IsDefault() ? m_defaultTextColour : textColour);
    ReachText(text, x, y);
    cairo_show_text(cr, text);
    cairo_stroke(cr);
}

// Looks name up in kNamedColours; a null or unknown name gives a warning and CColour::Default().
CColour CVectorGraphics::Colour(const char* name)
{
    if (name) {
        for (const NamedColour& entry : kNamedColours)
            if (std::strcmp(entry.name, name) == 0)
                return entry.colour;
    }
    KV_WARNING("Unknown colour name " << (name ? name : "(null)") << ", the default is used");
    return CColour::Default();
}
