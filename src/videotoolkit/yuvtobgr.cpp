/*
 * Converts planar YUV, where each chroma sample serves two neighbouring luma pixels and rows may
 * share chroma, into packed 3-byte B, G, R pixels. The constructor turns four table entries and a
 * range flag into 16-bit fixed-point coefficients. ConvertRow finds the row's plane pointers and
 * dispatches to an AVX2, SSSE3 or plain loop. Each vector loop handles whole blocks and hands the
 * remainder to the next narrower path. The plain loop repeats the vector arithmetic (saturating
 * 16-bit adds, high-half products, byte clamping) step by step, so every path gives the same
 * bytes.
 */
#include "videotoolkit/yuvtobgr.h"

#include <algorithm>
#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_YUV_VECTOR 1
#endif

namespace {

// A 16.16 value rounded to a 16-bit one, saturated.
int16_t Round16(int64_t value)
{
    // Example: 536,870,912 (8192.0 in 16.16) becomes (536,870,912 + 32,768) >> 16 = 8192.
    const int64_t rounded = (value + (1 << 15)) >> 16;
    return int16_t(std::clamp<int64_t>(rounded, -0x8000, 0x7FFF));
}

int16_t AddSaturated(int a, int b)
{
    return int16_t(std::clamp(a + b, -0x8000, 0x7FFF));
}

// The high half of the signed product, as the vector multiply gives it.
int MulHigh(int a, int b)
{
    // Matches _mm_mulhi_epi16: the 32-bit product shifted down 16, rounding toward minus infinity.
    return (a * b) >> 16;
}

uint8_t ClampByte(int value)
{
    return uint8_t(std::clamp(value, 0, 255));
}

// Chroma inputs are centred on 128, times 8.
constexpr int kChromaOffset = 128 * 8;

// The x / 2 chroma index makes pixels 2i and 2i + 1 share chroma byte i, as in the vector paths.
void ConvertPixelsPlain(const uint8_t* py, const uint8_t* pu, const uint8_t* pv, uint8_t* out,
                        int from, int to, const CYuvToBgr::CCoefficients& k)
{
    for (int x = from; x < to; ++x) {
        // Saturating subtraction as in _mm_subs_epi16: byte 128 gives 0, and the range is −1024 to
        // 1016.
        const int u = AddSaturated(pu[x / 2] * 8, -kChromaOffset);
        const int v = AddSaturated(pv[x / 2] * 8, -kChromaOffset);
        // Luma is scaled by 8 so that the 2^13 factor in the coefficients cancels: with full
        // range, y is 8192 and byte 200 gives (1600 × 8192) >> 16 = 200.
        const int y = MulHigh(int16_t(py[x] * 8 - k.yOffset), k.y);
        const int green = AddSaturated(MulHigh(u, k.greenU), MulHigh(v, k.greenV));
        uint8_t* pixel = out + 3 * x;
        // ClampByte stands in for the unsigned saturation of _mm_packus_epi16.
        pixel[0] = ClampByte(AddSaturated(y, MulHigh(u, k.blueU)));
        pixel[1] = ClampByte(AddSaturated(y, green));
        pixel[2] = ClampByte(AddSaturated(y, MulHigh(v, k.redV)));
    }
}

#ifdef KV_YUV_VECTOR

// The vector steps split 16 luma bytes into the even and the odd pixels' 16-bit words, which
// line up with the 8 chroma words they share, as libswscale does. The three channels' sums are
// packed to bytes as 8 even pixels, then 8 odd ones; byte selectors then interleave them into 48
// bytes B G R B G R ...: kSelect[part][channel] picks the channel's bytes for output bytes
// 16 * part to 16 * part + 15.
constexpr std::array<std::array<std::array<int8_t, 16>, 3>, 3> MakeSelectors()
{
    std::array<std::array<std::array<int8_t, 16>, 3>, 3> select{};
    for (int part = 0; part < 3; ++part)
        for (int channel = 0; channel < 3; ++channel)
            for (int i = 0; i < 16; ++i) {
                // Example: output byte 4 is pixel 1, channel 1 (green); since pixel 1 is odd, its
                // byte sits at 8 + 0 = 8 of the packed green register.
                const int position = 16 * part + i;
                const int pixel = position / 3;
                const int packed = pixel % 2 == 0 ? pixel / 2 : 8 + pixel / 2;
                // A selector with its top bit set makes pshufb write 0, so OR-ing the three
                // channel shuffles leaves each output byte from exactly one channel.
                select[part][channel][i] = position % 3 == channel ? int8_t(packed) : int8_t(-128);
            }
    return select;
}
// Every inner 16-byte array starts on a 16-byte boundary, as the aligned _mm_load_si128 in
// Interleave requires.
alignas(16) constexpr auto kSelect = MakeSelectors();

#define KV_SSSE3 __attribute__((target("ssse3"), always_inline)) inline
#define KV_AVX2 __attribute__((target("avx2"), always_inline)) inline

// The luma term of the even (or, shifted down, the odd) pixels.
KV_SSSE3 __m128i Luma(__m128i words, __m128i offset, __m128i gain)
{
    return _mm_mulhi_epi16(_mm_sub_epi16(_mm_slli_epi16(words, 3), offset), gain);
}

KV_AVX2 __m256i Luma(__m256i words, __m256i offset, __m256i gain)
{
    return _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(words, 3), offset), gain);
}

KV_SSSE3 __m128i Interleave(__m128i b, __m128i g, __m128i r, int part)
{
    const auto* select = reinterpret_cast<const __m128i*>(kSelect[part].data());
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, _mm_load_si128(select)),
                                     _mm_shuffle_epi8(g, _mm_load_si128(select + 1))),
                        _mm_shuffle_epi8(r, _mm_load_si128(select + 2)));
}

KV_AVX2 __m256i Interleave(__m256i b, __m256i g, __m256i r, const __m256i select[3])
{
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(b, select[0]), _mm256_shuffle_epi8(g, select[1])),
        _mm256_shuffle_epi8(r, select[2]));
}

// 16 pixels a step.
__attribute__((target("ssse3"))) void ConvertRowVector(const uint8_t* py, const uint8_t* pu,
                                                       const uint8_t* pv, uint8_t* out, int width,
                                                       const CYuvToBgr::CCoefficients& k)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i chromaOffset = _mm_set1_epi16(kChromaOffset);
    const __m128i yOffset = _mm_set1_epi16(k.yOffset);
    const __m128i yGain = _mm_set1_epi16(k.y);
    const __m128i blueU = _mm_set1_epi16(k.blueU);
    const __m128i greenU = _mm_set1_epi16(k.greenU);
    const __m128i greenV = _mm_set1_epi16(k.greenV);
    const __m128i redV = _mm_set1_epi16(k.redV);
    int x = 0;
    // Only whole 16-pixel blocks are done here; the plain loop finishes from x to width.
    for (; x + 16 <= width; x += 16) {
        const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(py + x));
        // 8 chroma bytes serve the 16 luma pixels of the block.
        const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pu + x / 2));
        const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pv + x / 2));
        const __m128i u =
            _mm_subs_epi16(_mm_slli_epi16(_mm_unpacklo_epi8(u8, zero), 3), chromaOffset);
        const __m128i v =
            _mm_subs_epi16(_mm_slli_epi16(_mm_unpacklo_epi8(v8, zero), 3), chromaOffset);
        const __m128i blue = _mm_mulhi_epi16(u, blueU);
        const __m128i red = _mm_mulhi_epi16(v, redV);
        const __m128i green =
            _mm_adds_epi16(_mm_mulhi_epi16(u, greenU), _mm_mulhi_epi16(v, greenV));
        // Masking the low byte of each 16-bit word gives pixels 0, 2, 4 …, and shifting down 8
        // gives pixels 1, 3, 5 …; both line up with chroma word i.
        const __m128i yEven = Luma(_mm_and_si128(y8, lowBytes), yOffset, yGain);
        const __m128i yOdd = Luma(_mm_srli_epi16(y8, 8), yOffset, yGain);
        // Packing puts the even pixels in bytes 0–7 and the odd ones in bytes 8–15, the order
        // kSelect expects.
        const __m128i b = _mm_packus_epi16(_mm_adds_epi16(yEven, blue), _mm_adds_epi16(yOdd, blue));
        const __m128i g =
            _mm_packus_epi16(_mm_adds_epi16(yEven, green), _mm_adds_epi16(yOdd, green));
        const __m128i r = _mm_packus_epi16(_mm_adds_epi16(yEven, red), _mm_adds_epi16(yOdd, red));
        auto* pixel = reinterpret_cast<__m128i*>(out + 3 * x);
        _mm_storeu_si128(pixel, Interleave(b, g, r, 0));
        _mm_storeu_si128(pixel + 1, Interleave(b, g, r, 1));
        _mm_storeu_si128(pixel + 2, Interleave(b, g, r, 2));
    }
    ConvertPixelsPlain(py, pu, pv, out, x, width, k);
}

// 32 pixels a step: each 128-bit half does what a step above does for its 16 pixels, and the
// halves of the three results are put in order at the end.
__attribute__((target("avx2"))) void ConvertRowAvx2(const uint8_t* py, const uint8_t* pu,
                                                    const uint8_t* pv, uint8_t* out, int width,
                                                    const CYuvToBgr::CCoefficients& k)
{
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    const __m256i chromaOffset = _mm256_set1_epi16(kChromaOffset);
    const __m256i yOffset = _mm256_set1_epi16(k.yOffset);
    const __m256i yGain = _mm256_set1_epi16(k.y);
    const __m256i blueU = _mm256_set1_epi16(k.blueU);
    const __m256i greenU = _mm256_set1_epi16(k.greenU);
    const __m256i greenV = _mm256_set1_epi16(k.greenV);
    const __m256i redV = _mm256_set1_epi16(k.redV);
    __m256i select[3][3];
    // The selectors are copied into both 128-bit lanes because the 256-bit shuffle and pack work
    // within each lane.
    for (int part = 0; part < 3; ++part)
        for (int channel = 0; channel < 3; ++channel)
            select[part][channel] = _mm256_broadcastsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i*>(kSelect[part][channel].data())));
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i y8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(py + x));
        // Chroma 0-7 serve luma 0-15 (the low half), chroma 8-15 luma 16-31 (the high half).
        const __m256i u = _mm256_subs_epi16(
            _mm256_slli_epi16(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pu + x / 2))),
                3),
            chromaOffset);
        const __m256i v = _mm256_subs_epi16(
            _mm256_slli_epi16(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pv + x / 2))),
                3),
            chromaOffset);
        const __m256i blue = _mm256_mulhi_epi16(u, blueU);
        const __m256i red = _mm256_mulhi_epi16(v, redV);
        const __m256i green =
            _mm256_adds_epi16(_mm256_mulhi_epi16(u, greenU), _mm256_mulhi_epi16(v, greenV));
        const __m256i yEven = Luma(_mm256_and_si256(y8, lowBytes), yOffset, yGain);
        const __m256i yOdd = Luma(_mm256_srli_epi16(y8, 8), yOffset, yGain);
        const __m256i b =
            _mm256_packus_epi16(_mm256_adds_epi16(yEven, blue), _mm256_adds_epi16(yOdd, blue));
        const __m256i g =
            _mm256_packus_epi16(_mm256_adds_epi16(yEven, green), _mm256_adds_epi16(yOdd, green));
        const __m256i r =
            _mm256_packus_epi16(_mm256_adds_epi16(yEven, red), _mm256_adds_epi16(yOdd, red));
        const __m256i part0 = Interleave(b, g, r, select[0]);
        const __m256i part1 = Interleave(b, g, r, select[1]);
        const __m256i part2 = Interleave(b, g, r, select[2]);
        auto* pixel = reinterpret_cast<__m256i*>(out + 3 * x);
        // Lane lows hold output for pixels 0–15 and lane highs for pixels 16–31; the three
        // permutes order them as p0.lo p1.lo | p2.lo p0.hi | p1.hi p2.hi, which is output bytes
        // 0–95.
        const __m256i first = _mm256_permute2x128_si256(part0, part1, 0x20);
        const __m256i second = _mm256_permute2x128_si256(part2, part0, 0x30);
        const __m256i third = _mm256_permute2x128_si256(part1, part2, 0x31);
        // Plain stores: whoever takes the picture next reads all of it soon, from the caches.
        _mm256_storeu_si256(pixel, first);
        _mm256_storeu_si256(pixel + 1, second);
        _mm256_storeu_si256(pixel + 2, third);
    }
    // x is a multiple of 32, so chroma offset x / 2 stays aligned with luma; the SSSE3 path takes
    // at most one more 16-pixel block and the plain loop takes the rest.
    ConvertRowVector(py + x, pu + x / 2, pv + x / 2, out + 3 * x, width - x, k);
}

#endif

} // namespace

// Green entries are negated so that every channel becomes a sum of products added to luma.
CYuvToBgr::CYuvToBgr(const int inverseTable[4], bool fullRange)
{
    int64_t gainY = 1 << 16, offsetY = 0;
    int64_t redV = inverseTable[0], blueU = inverseTable[1];
    int64_t greenU = -int64_t(inverseTable[2]), greenV = -int64_t(inverseTable[3]);
    if (!fullRange) {
        // In the limited-range case, luma is stretched by 255/219 (65,536 → 76,309 in 16.16) and
        // 16 is subtracted first; in the full-range case, chroma coefficients shrink by 224/255
        // instead.
        gainY = gainY * 255 / 219;
        offsetY = int64_t(16) << 16;
    } else {
        redV = redV * 224 / 255;
        blueU = blueU * 224 / 255;
        greenU = greenU * 224 / 255;
        greenV = greenV * 224 / 255;
    }
    // Multiplying by 8192 and rounding away 16 bits leaves value × 2^13: full range gives y = 8192
    // and limited gives 9539, so luma 235 becomes (1752 × 9539) >> 16 = 255. The offset 16 << 16
    // becomes 128, i.e. 16 × 8.
    m_k.y = Round16(gainY * 8192);
    m_k.yOffset = Round16(offsetY * 8);
    m_k.blueU = Round16(blueU * 8192);
    m_k.greenU = Round16(greenU * 8192);
    m_k.greenV = Round16(greenV * 8192);
    m_k.redV = Round16(redV * 8192);
}

CYuvToBgr::Path CYuvToBgr::FastestPath()
{
#ifdef KV_YUV_VECTOR
    // Checked once, on the first call; later calls return the stored choice.
    static const Path fastest = __builtin_cpu_supports("avx2")    ? Path::Avx2
                                : __builtin_cpu_supports("ssse3") ? Path::Ssse3
                                                                  : Path::Plain;
    return fastest;
#else
    return Path::Plain;
#endif
}

void CYuvToBgr::ConvertRow(const uint8_t* const planes[3], const int strides[3], int width, int row,
                           bool chromaRowsHalved, uint8_t* line, Path path) const
{
    // With halved chroma rows, rows 4 and 5 both read chroma row 2.
    const int chromaRow = chromaRowsHalved ? row / 2 : row;
    // Row offsets are multiplied in ptrdiff_t, not int.
    const uint8_t* py = planes[0] + ptrdiff_t(row) * strides[0];
    const uint8_t* pu = planes[1] + ptrdiff_t(chromaRow) * strides[1];
    const uint8_t* pv = planes[2] + ptrdiff_t(chromaRow) * strides[2];
    switch (path) {
#ifdef KV_YUV_VECTOR
    case Path::Avx2:
        ConvertRowAvx2(py, pu, pv, line, width, m_k);
        break;
    case Path::Ssse3:
        ConvertRowVector(py, pu, pv, line, width, m_k);
        break;
#endif
    // Plain, and on builds without vector support, every path.
    default:
        ConvertPixelsPlain(py, pu, pv, line, 0, width, m_k);
    }
}

void CYuvToBgr::Convert(const uint8_t* const planes[3], const int strides[3], int width, int height,
                        bool chromaRowsHalved, uint8_t* out, ptrdiff_t outStride) const
{
    // std::max compares Path values, so m_limit wins whenever it compares greater in Path's
    // declared order.
    const Path path = std::max(FastestPath(), m_limit);
    for (int row = 0; row < height; ++row)
        ConvertRow(planes, strides, width, row, chromaRowsHalved, out + ptrdiff_t(row) * outStride,
                   path);
}

void CYuvToBgr::ConvertRows(const uint8_t* const planes[3], const int strides[3], int width,
                            int height, const std::vector<int>& rows, bool chromaRowsHalved,
                            uint8_t* out, ptrdiff_t outStride) const
{
    const Path path = std::max(FastestPath(), m_limit);
    // Rows outside 0 to height − 1 are skipped; each row is written at its own offset, and rows
    // not listed are left untouched in out.
    for (const int row : rows)
        if (row >= 0 && row < height)
            ConvertRow(planes, strides, width, row, chromaRowsHalved,
                       out + ptrdiff_t(row) * outStride, path);
}
