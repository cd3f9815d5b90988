/*
 * Creates, frees and converts pooled images whose pixels and object both live in blocks of a block
 * allocator. Create sizes the pixel block from format, precision and size, then places the object
 * in a second block. The destructor recomputes that size to give the pixel block back, and Destroy
 * runs the destructor and returns the object's block, undoing both steps. Convert turns a 32-bit
 * integer or float image into an 8-bit one by stretching its colour channels from smallest to
 * largest value over 0 to 255.
 */
#include "videotoolkit/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "shared/trace.h"

using CVI = CVideoToolkitInterface;

namespace {

// Pixel buffers are pooled by a 32-bit size.
constexpr uint64_t kMaxBufferSize = std::numeric_limits<uint32_t>::max();

// Smallest and largest of the colour channels: the first three of every pfRGBX pixel, all of pfRGB
// and pfGray. Non-finite floats take no part, so that one bad value cannot flatten the picture.
template <typename T>
bool FindRange(const T* data, size_t count, uint32_t channels, T& smallest, T& largest)
{
    // With four channels only three enter the range: for a pixel 10, 20, 30, 999 the range is 10
    // to 30 and 999 is skipped.
    const uint32_t used = channels == 4 ? 3 : channels;
    bool found = false;
    for (size_t i = 0; i < count; i += channels) {
        // i + c < count guards a trailing pixel that is cut short when count is not a multiple of
        // channels.
        for (uint32_t c = 0; c < used && i + c < count; ++c) {
            const T value = data[i + c];
            if constexpr (std::is_floating_point_v<T>) {
                if (!std::isfinite(value))
                    continue;
            }
            if (!found) {
                smallest = largest = value;
                found = true;
            } else if (value < smallest) {
                smallest = value;
            } else if (value > largest) {
                largest = value;
            }
        }
    }
    return found;
}

void ConvertUInt32(const uint32_t* in, size_t count, uint8_t* out, uint32_t smallest,
                   uint32_t largest)
{
    const uint64_t range = uint64_t(largest) - smallest;
    for (size_t i = 0; i < count; ++i) {
        // The fourth channel of pfRGBX took no part in the range and may lie outside it.
        const uint32_t value = std::clamp(in[i], smallest, largest);
        // The product is taken in 64 bits because up to 2^32-1 times 255 does not fit in 32.
        // Division truncates, so with a range of 10 to 20 the value 15 gives 5*255/10 = 127, and
        // only the largest value gives 255.
        out[i] = uint8_t((uint64_t(value - smallest) * 255) / range);
    }
}

void ConvertFloat(const float* in, size_t count, uint8_t* out, float smallest, float largest)
{
    // Callers pass a finite, nonzero range. For example, 0 to 2 gives a scale of 127.5, so the
    // value 1 maps to 127.5 + 0.5, truncated to 128.
    const float scale = float(255.0 / (largest - smallest));
    for (size_t i = 0; i < count; ++i) {
        float value = in[i];
        // NaN would pass through std::clamp unchanged, so it is mapped to the smallest value
        // (black); infinities are clamped to the two ends.
        if (std::isnan(value))
            value = smallest;
        value = std::clamp(value, smallest, largest);
        const float scaled = (value - smallest) * scale;
        out[i] = uint8_t(int32_t(scaled + 0.5));
    }
}

} // namespace

uint64_t CVideoToolkit::CImageImplementation::ComputeBufferSize(CImageFormat format,
                                                                CPrecision precision,
                                                                uint32_t width, uint32_t height)
{
    uint32_t channels = CVI::GetChannelCount(format);
    // An unknown format is reported and counted as one channel; Convert uses the same fallback, so
    // it sees the same element count.
    if (channels == 0) {
        KV_ERROR("Assertion failed: Unknown format.");
        channels = 1;
    }
    // The product is formed in 64 bits so that Create can reject sizes beyond 32 bits instead of
    // letting them wrap.
    return uint64_t(width) * height * channels * CVI::GetChannelSize(precision);
}

CVI::CImage* CVideoToolkit::CImageImplementation::Create(CImageFormat format, CPrecision precision,
                                                         uint32_t width, uint32_t height,
                                                         CBlockAllocatorInterface* allocator)
{
    KV_CHECK(allocator != nullptr, return nullptr);
    if (CVI::GetChannelSize(precision) == 0) {
        KV_ERROR("Unsupported precision.");
        return nullptr;
    }
    const uint64_t size = ComputeBufferSize(format, precision, width, height);
    // Sizes stay within 32 bits because the pool sizes buffers that way, so a picture needing 2^32
    // bytes is refused, one past the largest allowed.
    if (size > kMaxBufferSize) {
        KV_ERROR("Image " << width << "x" << height << " is too large.");
        return nullptr;
    }
    void* data = allocator->Allocate(size_t(size));
    if (!data) {
        KV_ERROR("Cannot allocate an image of " << size << " bytes.");
        return nullptr;
    }
    void* object = allocator->Allocate(sizeof(CImageImplementation));
    if (!object) {
        // The pixel block is given back so that a failed creation leaves nothing allocated.
        allocator->Free(data, size_t(size));
        KV_ERROR("Cannot allocate an image of " << size << " bytes.");
        return nullptr;
    }
    return new (object) CImageImplementation(allocator, format, precision, width, height, data);
}

CVideoToolkit::CImageImplementation::CImageImplementation(CBlockAllocatorInterface* allocator,
                                                          CImageFormat format, CPrecision precision,
                                                          uint32_t width, uint32_t height,
                                                          void* data)
    : m_allocator(allocator), m_format(format), m_precision(precision), m_width(width),
      m_height(height), m_data(data)
{
}

CVideoToolkit::CImageImplementation::~CImageImplementation()
{
    // The freed size matches what Create allocated only while format, precision and size keep the
    // values given at construction.
    if (m_data)
        m_allocator->Free(m_data,
                          size_t(ComputeBufferSize(m_format, m_precision, m_width, m_height)));
}

void CVideoToolkit::CImageImplementation::Destroy()
{
    // The object lives in a block of the allocator, not on the heap.
    CBlockAllocatorInterface* allocator = m_allocator;
    // The allocator is copied out first because members must not be read once the destructor has
    // run.
    this->~CImageImplementation();
    allocator->Free(this, sizeof(CImageImplementation));
}

uint8_t* CVideoToolkit::CImageImplementation::GetDataUInt8()
{
    return m_precision == CVI::ppUInt8 ? static_cast<uint8_t*>(m_data) : nullptr;
}

uint32_t* CVideoToolkit::CImageImplementation::GetDataUInt32()
{
    return m_precision == CVI::ppUInt32 ? static_cast<uint32_t*>(m_data) : nullptr;
}

float* CVideoToolkit::CImageImplementation::GetDataFloat()
{
    return m_precision == CVI::ppFloat ? static_cast<float*>(m_data) : nullptr;
}

CVI::CImage* CVideoToolkit::CImageImplementation::Convert(CPrecision precision)
{
    if (precision != CVI::ppUInt8) {
        KV_ERROR("Unsupported conversion.");
        return nullptr;
    }
    // An image that is already 8-bit comes back as the same object rather than a new one.
    if (m_precision == CVI::ppUInt8)
        return this;
    if (m_precision != CVI::ppUInt32 && m_precision != CVI::ppFloat) {
        KV_ERROR("Unsupported precision.");
        return nullptr;
    }

    uint32_t channels = CVI::GetChannelCount(m_format);
    if (channels == 0)
        channels = 1; // reported when the image was made
    const size_t count = size_t(uint64_t(m_width) * m_height * channels);

    CImage* result = Create(m_format, CVI::ppUInt8, m_width, m_height, m_allocator);
    if (!result)
        return nullptr;
    uint8_t* out = result->GetDataUInt8();

    if (m_precision == CVI::ppUInt32) {
        const uint32_t* in = static_cast<const uint32_t*>(m_data);
        uint32_t smallest = 0, largest = 0;
        // When no value is found, or every value is the same, the result is all black, which also
        // keeps ConvertUInt32 from dividing by zero.
        if (!FindRange(in, count, channels, smallest, largest) || largest == smallest)
            std::memset(out, 0, count);
        else
            ConvertUInt32(in, count, out, smallest, largest);
    } else {
        const float* in = static_cast<const float*>(m_data);
        float smallest = 0, largest = 0;
        // The difference of two finite floats can overflow, e.g. -3e38 to 3e38 gives infinity, and
        // the scale from it would be zero; such images also come out black.
        if (!FindRange(in, count, channels, smallest, largest) || largest - smallest == 0.0f ||
            !std::isfinite(largest - smallest))
            std::memset(out, 0, count);
        else
            ConvertFloat(in, count, out, smallest, largest);
    }
    return result;
}
