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

// The vector path works on groups of 4 pixels (12 bytes) held in one 128-bit lane and turns each
// into 32-bit pairs of 16-bit words for vpmaddwd: (R, G) and (B, kBiasUnit). The second word
// carries the rounding bias, so that one multiply-add of each pair and one addition give a
// plane's exact sum: the bias is kBiasUnit x 1 for luma and kBiasUnit x 257 for the colour
// differences.
constexpr int kBiasUnit = 1 << 14;
static_assert(kBiasUnit * 1 == kRound && kBiasUnit * 257 == kChromaBias);

// A lane is loaded either at its group's first byte or, for the upper lane, 4 bytes before it, so
// that no load of a step reaches past the step's last pixel: vpshufb takes its selectors per lane.
constexpr int kUpperLaneOffset = 4;

// kSelect[0] picks (R, G) of the lane's 4 pixels into words, kSelect[1] picks B (the word above
// it is then set to kBiasUnit).
constexpr std::array<std::array<int8_t, 32>, 2> MakeSelect()
{
    std::array<std::array<int8_t, 32>, 2> select{};
    for (int lane = 0; lane < 2; ++lane)
        for (int pixel = 0; pixel < 4; ++pixel) {
            const int first = 3 * pixel + (lane == 1 ? kUpperLaneOffset : 0);
            const int at = 16 * lane + 4 * pixel;
            select[0][size_t(at)] = int8_t(first + 2);
            select[0][size_t(at + 1)] = -128;
            select[0][size_t(at + 2)] = int8_t(first + 1);
            select[0][size_t(at + 3)] = -128;
            select[1][size_t(at)] = int8_t(first);
            select[1][size_t(at + 1)] = -128;
            select[1][size_t(at + 2)] = -128;
            select[1][size_t(at + 3)] = -128;
        }
    return select;
}
alignas(32) constexpr auto kSelect = MakeSelect();

#define KV_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Weights for the word pairs: (R, G) and (B, bias unit).
KV_AVX2 __m256i Pair(int first, int second)
{
    return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(first)) | uint32_t(uint16_t(second)) << 16));
}

struct CWeights
{
    __m256i rg, b;
};

struct CPairs
{
    __m256i rg, b;
};

// Pixel groups `low` (lower lane) and `high` (upper lane), each 4 pixels from its first byte.
KV_AVX2 CPairs Load(const uint8_t* low, const uint8_t* high)
{
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(high - kUpperLaneOffset)), 1);
    const __m256i rgSelect = _mm256_load_si256(reinterpret_cast<const __m256i*>(kSelect[0].data()));
    const __m256i bSelect = _mm256_load_si256(reinterpret_cast<const __m256i*>(kSelect[1].data()));
    return {_mm256_shuffle_epi8(bytes, rgSelect),
            _mm256_or_si256(_mm256_shuffle_epi8(bytes, bSelect),
                            _mm256_set1_epi32(int32_t(uint32_t(kBiasUnit) << 16)))};
}

// One plane's 8 values (before clamping) of the pixels in `pairs`.
KV_AVX2 __m256i Sum(CPairs pairs, CWeights weights)
{
    return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs.rg, weights.rg),
                                              _mm256_madd_epi16(pairs.b, weights.b)),
                             kShift);
}

struct CAllWeights
{
    CWeights y, cb, cr;
};

KV_AVX2 CAllWeights Weights()
{
    return {{Pair(kYR, kYG), Pair(kYB, kRound / kBiasUnit)},
            {Pair(kCbR, kCbG), Pair(kCbB, kChromaBias / kBiasUnit)},
            {Pair(kCrR, kCrG), Pair(kCrB, kChromaBias / kBiasUnit)}};
}

// One plane's bytes of 32 pixels whose lanes hold groups (0, 4), (1, 5), (2, 6), (3, 7): the two
// packing steps leave them in pixel order.
KV_AVX2 void Store32(const CPairs (&p)[4], CWeights weights, uint8_t* out)
{
    const __m256i first = _mm256_packs_epi32(Sum(p[0], weights), Sum(p[1], weights));
    const __m256i second = _mm256_packs_epi32(Sum(p[2], weights), Sum(p[3], weights));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(first, second));
}

KV_AVX2 void Convert32(const uint8_t* bgr, uint8_t* y, uint8_t* cb, uint8_t* cr,
                       const CAllWeights& w)
{
    const CPairs p[4] = {Load(bgr, bgr + 48), Load(bgr + 12, bgr + 60), Load(bgr + 24, bgr + 72),
                         Load(bgr + 36, bgr + 84)};
    Store32(p, w.y, y);
    Store32(p, w.cb, cb);
    Store32(p, w.cr, cr);
}

// The same for 16 pixels, lanes holding groups (0, 2), (1, 3).
KV_AVX2 void Store16(const CPairs (&p)[2], CWeights weights, uint8_t* out)
{
    const __m256i words = _mm256_packs_epi32(Sum(p[0], weights), Sum(p[1], weights));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
}

KV_AVX2 void Convert16(const uint8_t* bgr, uint8_t* y, uint8_t* cb, uint8_t* cr,
                       const CAllWeights& w)
{
    const CPairs p[2] = {Load(bgr, bgr + 24), Load(bgr + 12, bgr + 36)};
    Store16(p, w.y, y);
    Store16(p, w.cb, cb);
    Store16(p, w.cr, cr);
}

// How far ahead of the step the source is asked for. The pictures come from another core or from
// memory; asking for them ahead saves a fifth of the time of a picture that is not in cache.
constexpr int kPrefetchAhead = 512;

// Asks for byte `at` of the row, or past its end for the next row's; never beyond the next row.
KV_AVX2 void Prefetch(const uint8_t* row, const uint8_t* next, int rowBytes, int at)
{
    const uint8_t* address =
        at < rowBytes ? row + at : next + std::min(at - rowBytes, rowBytes - 1);
    _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0);
}

// Converts the row at bgr; `next` is the row converted after it, asked for ahead near the end.
__attribute__((target("avx2"))) void ConvertRowAvx2(const uint8_t* bgr, const uint8_t* next,
                                                    int width, uint8_t* y, uint8_t* cb, uint8_t* cr)
{
    const CAllWeights w = Weights();
    const int rowBytes = 3 * width;
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        // A step's 96 bytes touch two cache lines.
        Prefetch(bgr, next, rowBytes, 3 * x + kPrefetchAhead);
        Prefetch(bgr, next, rowBytes, 3 * x + kPrefetchAhead + 64);
        Convert32(bgr + 3 * x, y + x, cb + x, cr + x, w);
    }
    // The rest: once more over the row's last 32 or 16 pixels, which gives the same bytes again
    // where the steps overlap; only rows of fewer than 16 pixels go one at a time.
    if (x < width) {
        if (width >= 32) {
            x = width - 32;
            Convert32(bgr + 3 * x, y + x, cb + x, cr + x, w);
        } else if (width >= 16) {
            Convert16(bgr, y, cb, cr, w);
            x = width - 16;
            Convert16(bgr + 3 * x, y + x, cb + x, cr + x, w);
        } else {
            ConvertPixels(bgr, 0, width, y, cb, cr);
        }
    }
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
        // Rows in the order of their addresses, so that a bottom-up picture too is read as one
        // forward stream: the hardware's prefetchers keep up with that, not with rows read
        // forwards that follow each other backwards (a cold picture took twice as long).
        const int first = bgrStride < 0 ? height - 1 : 0;
        const int step = bgrStride < 0 ? -1 : 1;
        for (int i = 0, row = first; i < height; ++i, row += step) {
            const int next = i + 1 < height ? row + step : row;
            ConvertRowAvx2(bgr + ptrdiff_t(row) * bgrStride, bgr + ptrdiff_t(next) * bgrStride,
                           width, planes[0] + ptrdiff_t(row) * strides[0],
                           planes[1] + ptrdiff_t(row) * strides[1],
                           planes[2] + ptrdiff_t(row) * strides[2]);
        }
        return;
    }
#endif
    ConvertToFullRange444Plain(bgr, bgrStride, width, height, planes, strides);
}

} // namespace BgrToYuv
