/*
 * Builds grayscale converters for RGB and RGBX images at 8-bit, 32-bit and float precision. Each
 * output value is the plain mean of a pixel's first three channels, so a fourth channel is
 * skipped. The six class instances are compiled here once, matching the extern declarations in the
 * header. CreateRGB2GrayTransform dispatches on format and then on precision.
 */
#include "videotoolkit/rgb2gray.h"

#include "shared/trace.h"

using CVI = CVideoToolkitInterface;

namespace {

template <typename T> T Average(T c0, T c1, T c2);

template <> uint8_t Average(uint8_t c0, uint8_t c1, uint8_t c2)
{
    // Widening to unsigned keeps the sum of up to 765 from wrapping: 200, 100 and 50 give 350 / 3
    // = 116.
    return uint8_t((unsigned(c0) + c1 + c2) / 3);
}

template <> uint32_t Average(uint32_t c0, uint32_t c1, uint32_t c2)
{
    // The sum wraps modulo 2^32, as 32-bit channel arithmetic always has here.
    return (c0 + c1 + c2) / 3;
}

template <> float Average(float c0, float c1, float c2)
{
    const float sum = c1 + c0 + c2;
    // The division is done in double and narrowed back to float.
    return float(sum / 3.0);
}

} // namespace

template <CVI::CImageFormat InFormat, CVI::CPrecision Precision>
CString CRGB2GrayTransform<InFormat, Precision>::GetName()
{
    return CString("RGB to grayscale");
}

template <CVI::CImageFormat InFormat, CVI::CPrecision Precision>
bool CRGB2GrayTransform<InFormat, Precision>::Process(const InChannel* input, size_t inputCount,
                                                      OutChannel* output, size_t outputCount,
                                                      uint32_t /*frameNumber*/)
{
    constexpr size_t kPixelSize = CVI::GetChannelCount(InFormat);
    // An oversized input is only logged; the clamp below still keeps the writes inside the output.
    if (inputCount > outputCount * kPixelSize)
        KV_ERROR("Assertion failed: sizeIn <= sizeOut*PixelSize");
    // Whole pixels only, and never more than the output holds.
    size_t pixels = inputCount / kPixelSize;
    if (pixels > outputCount)
        pixels = outputCount;
    // The pointer steps by a whole pixel, three or four channels, while only the first three are
    // read.
    for (size_t i = 0; i < pixels; ++i, input += kPixelSize)
        output[i] = Average<InChannel>(input[0], input[1], input[2]);
    return true;
}

// These definitions serve every user of the extern template declarations in the header.
template class CRGB2GrayTransform<CVI::pfRGBX, CVI::ppUInt8>;
template class CRGB2GrayTransform<CVI::pfRGBX, CVI::ppUInt32>;
template class CRGB2GrayTransform<CVI::pfRGBX, CVI::ppFloat>;
template class CRGB2GrayTransform<CVI::pfRGB, CVI::ppUInt8>;
template class CRGB2GrayTransform<CVI::pfRGB, CVI::ppUInt32>;
template class CRGB2GrayTransform<CVI::pfRGB, CVI::ppFloat>;

namespace {

template <CVI::CImageFormat InFormat> CVI::CTransform* CreateForFormat(CVI::CPrecision precision)
{
    // With no default case, a precision outside these three falls through to null without a log.
    switch (precision) {
    case CVI::ppUInt8:
        return new CRGB2GrayTransform<InFormat, CVI::ppUInt8>();
    case CVI::ppUInt32:
        return new CRGB2GrayTransform<InFormat, CVI::ppUInt32>();
    case CVI::ppFloat:
        return new CRGB2GrayTransform<InFormat, CVI::ppFloat>();
    }
    return nullptr;
}

} // namespace

CVI::CTransform* CreateRGB2GrayTransform(CVI::CImageFormat inputFormat, CVI::CPrecision precision)
{
    switch (inputFormat) {
    case CVI::pfRGBX:
        return CreateForFormat<CVI::pfRGBX>(precision);
    case CVI::pfRGB:
        return CreateForFormat<CVI::pfRGB>(precision);
    default:
        KV_ERROR("Assertion failed: Unknown format.");
        return nullptr;
    }
}
