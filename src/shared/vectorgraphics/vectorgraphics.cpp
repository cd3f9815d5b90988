#include "shared/vectorgraphics/vectorgraphics.h"

#include "shared/trace.h"
#include "shared/vectorgraphics/framecopy.h"

#include <cstring>

namespace {

struct NamedColour
{
    const char* name;
    CColour colour;
};

const NamedColour kNamedColours[] = {
    {"yellow", {1, 1, 0, 1}}, {"y", {1, 1, 0, 1}}, {"magenta", {1, 0, 1, 1}}, {"m", {1, 0, 1, 1}},
    {"cyan", {0, 1, 1, 1}},   {"c", {0, 1, 1, 1}}, {"red", {1, 0, 0, 1}},     {"r", {1, 0, 0, 1}},
    {"green", {0, 1, 0, 1}},  {"g", {0, 1, 0, 1}}, {"blue", {0, 0, 1, 1}},    {"b", {0, 0, 1, 1}},
    {"white", {1, 1, 1, 1}},  {"w", {1, 1, 1, 1}}, {"black", {0, 0, 0, 1}},   {"k", {0, 0, 0, 1}},
};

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

cairo_font_weight_t WeightFromCode(int code)
{
    return code == fwBold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL;
}

// The 24-bit frames have no row padding; the surface's rows are `stride` bytes apart, which for
// RGB24 is normally 4 * width, so the copy is one run. Both keep the pipeline's bottom-up row
// order (the drawing transform flips y), so row r of one is row r of the other.
void CopyFrameIn(const uint8_t* frame, uint8_t* surface, int width, int height, int stride)
{
    if (stride == 4 * width) {
        FrameCopy::Copy24To32(frame, surface, static_cast<size_t>(width) * height);
        return;
    }
    for (int row = 0; row < height; ++row)
        FrameCopy::Copy24To32(frame + static_cast<size_t>(row) * width * 3,
                              surface + static_cast<size_t>(row) * stride, width);
}

void CopyFrameOut(const uint8_t* surface, uint8_t* frame, int width, int height, int stride)
{
    if (stride == 4 * width) {
        FrameCopy::Copy32To24(surface, frame, static_cast<size_t>(width) * height);
        return;
    }
    for (int row = 0; row < height; ++row)
        FrameCopy::Copy32To24(surface + static_cast<size_t>(row) * stride,
                              frame + static_cast<size_t>(row) * width * 3, width);
}

} // namespace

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

void CVectorGraphics::DestroySurface()
{
    m_ready = false;
    m_context.reset();
    m_surface.reset();
}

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
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, m_height);
    cairo_set_matrix(m_context.get(), &flip);
    cairo_set_antialias(m_context.get(), CAIRO_ANTIALIAS_SUBPIXEL);
    m_ready = true;
    return true;
}

void CVectorGraphics::SetSize(int width, int height)
{
    KV_CHECK(width > 0 && height > 0, return );
    m_width = width;
    m_height = height;
    // A surface over the caller's memory of the old size must not be drawn on any more.
    DestroySurface();
    if (m_mode != dmBuffered24 || m_format == CAIRO_FORMAT_INVALID)
        return;
    m_buffer.reset();
    const int stride = cairo_format_stride_for_width(m_format, width);
    KV_CHECK(stride > 0, return ); // a width beyond what cairo can address
    m_buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(stride) * height);
    CreateSurface(m_buffer.get());
}

void CVectorGraphics::BeginFrame(uint8_t* pixels)
{
    KV_CHECK(pixels != nullptr, return );
    if (m_mode == dmBuffered24) {
        KV_CHECK(m_ready, return );
        CopyFrameIn(pixels, m_buffer.get(), m_width, m_height,
                    cairo_image_surface_get_stride(m_surface.get()));
        cairo_surface_mark_dirty(m_surface.get());
    } else if (m_mode == dmDirect32) {
        KV_CHECK(CreateSurface(pixels), return );
    } else {
        return;
    }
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
    if (m_ready) {
        cairo_set_dash(m_context.get(), nullptr, 0, 0);
        SelectFont(m_defaultFontName, m_defaultSlant, m_defaultWeight);
    }
}

void CVectorGraphics::EndFrame(uint8_t* output)
{
    if (!m_ready)
        return;
    if (m_mode == dmDirect32) {
        cairo_surface_flush(m_surface.get()); // the caller reads its memory next
        return;
    }
    KV_CHECK(output != nullptr, return );
    cairo_surface_flush(m_surface.get());
    CopyFrameOut(cairo_image_surface_get_data(m_surface.get()), output, m_width, m_height,
                 cairo_image_surface_get_stride(m_surface.get()));
}

void CVectorGraphics::SetDefaultFont(const CString& name, int slant, int weight)
{
    if (!name.IsEmpty())
        m_defaultFontName = name;
    if (slant != -1)
        m_defaultSlant = slant;
    if (weight != -1)
        m_defaultWeight = weight;
}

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

void CVectorGraphics::ResolveLine(double& lineWidth, int& style) const
{
    if (lineWidth == -1.0)
        lineWidth = m_defaultLineWidth;
    if (style == -1)
        style = m_defaultLineStyle;
}

void CVectorGraphics::StrokeWith(CColour stroke, int style)
{
    SetSource(stroke.IsDefault() ? m_defaultStroke : stroke);
    if (style == lsInvisible)
        cairo_set_source_rgba(m_context.get(), 0, 0, 0, 0);
    cairo_stroke(m_context.get());
}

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

void CVectorGraphics::DrawLine(double x0, double y0, double x1, double y1, CColour colour,
                               double lineWidth, int style)
{
    if (!m_ready)
        return;
    cairo_t* cr = m_context.get();
    ResolveLine(lineWidth, style);
    cairo_move_to(cr, x0, y0);
    cairo_set_line_width(cr, lineWidth);
    ApplyStyle(style, lineWidth);
    cairo_line_to(cr, x1, y1);
    StrokeWith(colour, style);
}

void CVectorGraphics::DrawRectangle(double x0, double y0, double x1, double y1, CColour stroke,
                                    double lineWidth, int style, CColour fill)
{
    if (!m_ready)
        return;
    cairo_t* cr = m_context.get();
    ResolveLine(lineWidth, style);
    cairo_move_to(cr, x0, y0);
    cairo_set_line_width(cr, lineWidth);
    ApplyStyle(style, lineWidth);
    SetSource(fill.IsDefault() ? m_defaultFill : fill);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_fill_preserve(cr);
    StrokeWith(stroke, style);
}

void CVectorGraphics::DrawPolygon(int count, const double* points, CColour stroke, double lineWidth,
                                  int style, CColour fill)
{
    if (!m_ready || count <= 0 || !points)
        return;
    cairo_t* cr = m_context.get();
    ResolveLine(lineWidth, style);
    cairo_set_line_width(cr, lineWidth);
    ApplyStyle(style, lineWidth);
    cairo_move_to(cr, points[0], points[1]);
    for (int i = 0; i < count; ++i)
        cairo_line_to(cr, points[2 * i], points[2 * i + 1]);
    cairo_close_path(cr);
    SetSource(fill.IsDefault() ? m_defaultFill : fill);
    cairo_fill_preserve(cr);
    StrokeWith(stroke, style);
}

void CVectorGraphics::DrawText(const char* text, double x, double y, CColour colour, double size)
{
    if (!m_ready || !text)
        return;
    cairo_t* cr = m_context.get();
    cairo_move_to(cr, x, y);
    SetSource(colour.IsDefault() ? m_defaultTextColour : colour);
    cairo_set_font_size(cr, size == -1.0 ? m_defaultTextSize : size);
    SelectFont(m_defaultFontName, m_defaultSlant, m_defaultWeight);
    cairo_show_text(cr, text);
    cairo_stroke(cr);
}

void CVectorGraphics::DrawTextBox(const char* text, double x, double y, CColour textColour,
                                  double size, const CString& fontName, int slant, int weight,
                                  CColour fill, CColour stroke, double lineWidth, int style,
                                  double marginX, double marginY)
{
    if (!m_ready || !text)
        return;
    cairo_t* cr = m_context.get();
    ResolveLine(lineWidth, style);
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
    cairo_new_path(cr);
    cairo_rectangle(cr, x - marginX, y - marginY - h, (cx - x) + 2 * marginX, 2 * marginY + h);
    ApplyStyle(style, lineWidth);
    SetSource(fill.IsDefault() ? m_defaultFill : fill);
    cairo_fill_preserve(cr);
    StrokeWith(stroke, style);

    cairo_move_to(cr, x, y);
    SetSource(textColour.IsDefault() ? m_defaultTextColour : textColour);
    cairo_show_text(cr, text);
    cairo_stroke(cr);
}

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
