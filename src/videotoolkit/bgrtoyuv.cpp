#include "videotoolkit/bgrtoyuv.h"

#include <algorithm>
#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_BGR_VECTOR 1
#endif

namespace {

// BT.601 weights in 1/32768, rounded so that each row sums to what it should (1 for luma, 0 for
// the colour differences): white stays 255, grays keep Cb = Cr = 128.
constexpr int kShift = 15;
constexpr int kRound = 1 << (kShift - 1);
constexpr int kChromaBias = (128 << kShift) + kRound;
constexpr int kYR = 9798, kYG = 19235, kYB = 3736;
constexpr int kCbR = -5529, kCbG = -10855, kCbB = 16384;
constexpr int kCrR = 16384, kCrG = -13720, kCrB = -2664;

uint8_t Clamp(int value)
{
    return uint8_t(std::clamp(value >> kShift, 0, 255));
}

void ConvertPixels(const uint8_t* bgr, int from, int to, uint8_t* y, uint8_t* cb, uint8_t* cr)
{
    for (int x = from; x < to; ++x) {
        const int b = bgr[3 * x], g = bgr[3 * x + 1], r = bgr[3 * x + 2];
        y[x] = Clamp(kYR * r + kYG * g + kYB * b + kRound);
        cb[x] = Clamp(kCbR * r + kCbG * g + kCbB * b + kChromaBias);
        cr[x] = Clamp(kCrR * r + kCrG * g + kCrB * b + kChromaBias);
    }
}

#ifdef KV_BGR_VECTOR

// Byte selectors that gather one channel of 16 pixels from their 48 bytes B G R B G R ...:
// kGather[part][channel] takes from source bytes 16 * part to 16 * part + 15.
constexpr std::array<std::array<std::array<int8_t, 16>, 3>, 3> MakeGather()
{
    std::array<std::array<std::array<int8_t, 16>, 3>, 3> gather{};
    for (int part = 0; part < 3; ++part)
        for (int channel = 0; channel < 3; ++channel)
            for (int pixel = 0; pixel < 16; ++pixel) {
                const int position = 3 * pixel + channel - 16 * part;
                gather[part][channel][pixel] =
                    position >= 0 && position < 16 ? int8_t(position) : int8_t(-128);
            }
    return gather;
}
alignas(16) constexpr auto kGather = MakeGather();

#define KV_AVX2 __attribute__((target("avx2"), always_inline)) inline

KV_AVX2 __m128i Gather(__m128i bytes, int part, int channel)
{
    return _mm_shuffle_epi8(
        bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(kGather[part][channel].data())));
}

// One channel of the 16 pixels in p0, p1, p2, as 16-bit words.
KV_AVX2 __m256i Channel(__m128i p0, __m128i p1, __m128i p2, int channel)
{
    return _mm256_cvtepu8_epi16(_mm_or_si128(
        _mm_or_si128(Gather(p0, 0, channel), Gather(p1, 1, channel)), Gather(p2, 2, channel)));
}

// Weights for pairs (R, G) and (B, 0) of 16-bit words.
KV_AVX2 __m256i Pair(int first, int second)
{
    return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(first)) | uint32_t(uint16_t(second)) << 16));
}

// One output plane's 16 bytes from the pixel pairs (four per 128-bit half in each of lo/hi).
KV_AVX2 __m128i Plane(__m256i rgLow, __m256i rgHigh, __m256i bLow, __m256i bHigh, __m256i rgWeights,
                      __m256i bWeights, __m256i bias)
{
    const __m256i low =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rgLow, rgWeights),
                                                            _mm256_madd_epi16(bLow, bWeights)),
                                           bias),
                          kShift);
    const __m256i high =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rgHigh, rgWeights),
                                                            _mm256_madd_epi16(bHigh, bWeights)),
                                           bias),
                          kShift);
    // Words in pixel order, then bytes; the two halves' 8 bytes each brought together.
    const __m256i words = _mm256_packs_epi32(low, high);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    return _mm256_castsi256_si128(bytes);
}

__attribute__((target("avx2"))) void ConvertRowAvx2(const uint8_t* bgr, int width, uint8_t* y,
                                                    uint8_t* cb, uint8_t* cr)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i yRG = Pair(kYR, kYG), yB = Pair(kYB, 0);
    const __m256i cbRG = Pair(kCbR, kCbG), cbB = Pair(kCbB, 0);
    const __m256i crRG = Pair(kCrR, kCrG), crB = Pair(kCrB, 0);
    const __m256i lumaBias = _mm256_set1_epi32(kRound);
    const __m256i chromaBias = _mm256_set1_epi32(kChromaBias);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const auto* source = reinterpret_cast<const __m128i*>(bgr + 3 * x);
        const __m128i p0 = _mm_loadu_si128(source);
        const __m128i p1 = _mm_loadu_si128(source + 1);
        const __m128i p2 = _mm_loadu_si128(source + 2);
        const __m256i b = Channel(p0, p1, p2, 0);
        const __m256i g = Channel(p0, p1, p2, 1);
        const __m256i r = Channel(p0, p1, p2, 2);
        const __m256i rgLow = _mm256_unpacklo_epi16(r, g), rgHigh = _mm256_unpackhi_epi16(r, g);
        const __m256i bLow = _mm256_unpacklo_epi16(b, zero), bHigh = _mm256_unpackhi_epi16(b, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x),
                         Plane(rgLow, rgHigh, bLow, bHigh, yRG, yB, lumaBias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + x),
                         Plane(rgLow, rgHigh, bLow, bHigh, cbRG, cbB, chromaBias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + x),
                         Plane(rgLow, rgHigh, bLow, bHigh, crRG, crB, chromaBias));
    }
    ConvertPixels(bgr, x, width, y, cb, cr);
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif

} // namespace

namespace BgrToYuv {

void ConvertToFullRange444Plain(const uint8_t* bgr, ptrdiff_t bgrStride, int width, int height,
                                uint8_t* const planes[3], const int strides[3])
{
    for (int row = 0; row < height; ++row)
        ConvertPixels(
            bgr + ptrdiff_t(row) * bgrStride, 0, width, planes[0] + ptrdiff_t(row) * strides[0],
            planes[1] + ptrdiff_t(row) * strides[1], planes[2] + ptrdiff_t(row) * strides[2]);
}

void ConvertToFullRange444(const uint8_t* bgr, ptrdiff_t bgrStride, int width, int height,
                           uint8_t* const planes[3], const int strides[3])
{
#ifdef KV_BGR_VECTOR
    if (HasAvx2()) {
        for (int row = 0; row < height; ++row)
            ConvertRowAvx2(
                bgr + ptrdiff_t(row) * bgrStride, width, planes[0] + ptrdiff_t(row) * strides[0],
                planes[1] + ptrdiff_t(row) * strides[1], planes[2] + ptrdiff_t(row) * strides[2]);
        return;
    }
#endif
    ConvertToFullRange444Plain(bgr, bgrStride, width, height, planes, strides);
}

} // namespace BgrToYuv
