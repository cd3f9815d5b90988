#include "shared/vectorgraphics/framecopy.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define KV_FRAMECOPY_HAVE_SSSE3 1
#endif

// The word arithmetic below keeps bytes 0..2 of a pixel in the low 24 bits of its word.
static_assert(std::endian::native == std::endian::little, "pixel words are little-endian");

namespace {

inline uint32_t LoadWord(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreWord(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, sizeof v);
}

constexpr uint32_t kOpaque = 0xFF000000u;

// One pixel at a time, for the ends of the block loops.
void Copy24To32Tail(const uint8_t* src, uint8_t* dst, size_t count)
{
    for (size_t i = 0; i < count; ++i, src += 3, dst += 4)
        StoreWord(dst, kOpaque | src[0] | uint32_t(src[1]) << 8 | uint32_t(src[2]) << 16);
}
void Copy32To24Tail(const uint8_t* src, uint8_t* dst, size_t count)
{
    for (size_t i = 0; i < count; ++i, src += 4, dst += 3)
        std::memcpy(dst, src, 3);
}

} // namespace

namespace FrameCopy {

// Four pixels per step: three source words hold four pixels, which shifts pull apart (and four
// words pack into three the other way).
void Copy24To32Portable(const uint8_t* src, uint8_t* dst, size_t count)
{
    const size_t blocks = count / 4;
    for (size_t b = 0; b < blocks; ++b, src += 12, dst += 16) {
        const uint32_t w0 = LoadWord(src), w1 = LoadWord(src + 4), w2 = LoadWord(src + 8);
        StoreWord(dst, kOpaque | w0);
        StoreWord(dst + 4, kOpaque | w0 >> 24 | w1 << 8);
        StoreWord(dst + 8, kOpaque | w1 >> 16 | w2 << 16);
        StoreWord(dst + 12, kOpaque | w2 >> 8);
    }
    Copy24To32Tail(src, dst, count % 4);
}

void Copy32To24Portable(const uint8_t* src, uint8_t* dst, size_t count)
{
    const size_t blocks = count / 4;
    for (size_t b = 0; b < blocks; ++b, src += 16, dst += 12) {
        const uint32_t p0 = LoadWord(src) & 0xFFFFFFu, p1 = LoadWord(src + 4) & 0xFFFFFFu;
        const uint32_t p2 = LoadWord(src + 8) & 0xFFFFFFu, p3 = LoadWord(src + 12) & 0xFFFFFFu;
        StoreWord(dst, p0 | p1 << 24);
        StoreWord(dst + 4, p1 >> 8 | p2 << 16);
        StoreWord(dst + 8, p2 >> 16 | p3 << 8);
    }
    Copy32To24Tail(src, dst, count % 4);
}

} // namespace FrameCopy

#if KV_FRAMECOPY_HAVE_SSSE3

namespace {

#define KV_TARGET_SSSE3 __attribute__((target("ssse3")))

// Sixteen pixels per step: 48 bytes on the 24-bit side, 64 on the 32-bit side, so every load and
// store stays inside the block; the remaining pixels go one by one.
KV_TARGET_SSSE3 void Copy24To32Blocks(const uint8_t* src, uint8_t* dst, size_t blocks)
{
    // Spread the first twelve bytes to four words; the fourth byte of each comes out zero.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(kOpaque));
    for (size_t b = 0; b < blocks; ++b, src += 48, dst += 64) {
        const __m128i in0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i in1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i in2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        const __m128i p0 = in0;                           // bytes 0..11
        const __m128i p1 = _mm_alignr_epi8(in1, in0, 12); // bytes 12..23
        const __m128i p2 = _mm_alignr_epi8(in2, in1, 8);  // bytes 24..35
        const __m128i p3 = _mm_srli_si128(in2, 4);        // bytes 36..47
        __m128i* out = reinterpret_cast<__m128i*>(dst);
        _mm_storeu_si128(out, _mm_or_si128(_mm_shuffle_epi8(p0, spread), opaque));
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_shuffle_epi8(p1, spread), opaque));
        _mm_storeu_si128(out + 2, _mm_or_si128(_mm_shuffle_epi8(p2, spread), opaque));
        _mm_storeu_si128(out + 3, _mm_or_si128(_mm_shuffle_epi8(p3, spread), opaque));
    }
}

KV_TARGET_SSSE3 void Copy32To24Blocks(const uint8_t* src, uint8_t* dst, size_t blocks)
{
    // Pack four words to their low three bytes, in the first twelve bytes; the rest zero.
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    for (size_t b = 0; b < blocks; ++b, src += 64, dst += 48) {
        const __m128i* in = reinterpret_cast<const __m128i*>(src);
        const __m128i t0 = _mm_shuffle_epi8(_mm_loadu_si128(in), pack);
        const __m128i t1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), pack);
        const __m128i t2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), pack);
        const __m128i t3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), pack);
        __m128i* out = reinterpret_cast<__m128i*>(dst);
        _mm_storeu_si128(out, _mm_or_si128(t0, _mm_slli_si128(t1, 12)));
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(t1, 4), _mm_slli_si128(t2, 8)));
        _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(t2, 8), _mm_slli_si128(t3, 4)));
    }
}

#undef KV_TARGET_SSSE3

} // namespace

namespace FrameCopy {

bool HasSsse3()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

void Copy24To32Ssse3(const uint8_t* src, uint8_t* dst, size_t count)
{
    const size_t blocks = count / 16;
    Copy24To32Blocks(src, dst, blocks);
    Copy24To32Portable(src + 48 * blocks, dst + 64 * blocks, count % 16);
}

void Copy32To24Ssse3(const uint8_t* src, uint8_t* dst, size_t count)
{
    const size_t blocks = count / 16;
    Copy32To24Blocks(src, dst, blocks);
    Copy32To24Portable(src + 64 * blocks, dst + 48 * blocks, count % 16);
}

} // namespace FrameCopy

#else // no SSSE3 on this architecture: the portable forms stand in

namespace FrameCopy {

bool HasSsse3()
{
    return false;
}
void Copy24To32Ssse3(const uint8_t* src, uint8_t* dst, size_t count)
{
    Copy24To32Portable(src, dst, count);
}
void Copy32To24Ssse3(const uint8_t* src, uint8_t* dst, size_t count)
{
    Copy32To24Portable(src, dst, count);
}

} // namespace FrameCopy

#endif

namespace FrameCopy {

void Copy24To32(const uint8_t* src, uint8_t* dst, size_t count)
{
    if (HasSsse3())
        Copy24To32Ssse3(src, dst, count);
    else
        Copy24To32Portable(src, dst, count);
}

void Copy32To24(const uint8_t* src, uint8_t* dst, size_t count)
{
    if (HasSsse3())
        Copy32To24Ssse3(src, dst, count);
    else
        Copy32To24Portable(src, dst, count);
}

} // namespace FrameCopy
