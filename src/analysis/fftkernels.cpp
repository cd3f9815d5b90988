#include "analysis/fftkernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define KV_FFT_HAVE_AVX2 1
#endif

namespace {

// One complex point in an SSE2 register (baseline on x86-64; GCC lowers it elsewhere).
using Complex = double __attribute__((vector_size(16)));

inline Complex Load(const double* p)
{
    Complex v;
    __builtin_memcpy(&v, p, sizeof v); // the data need not be 16-byte aligned
    return v;
}
inline void Store(double* p, Complex v)
{
    __builtin_memcpy(p, &v, sizeof v);
}
using Bits = long long __attribute__((vector_size(16)));
constexpr Bits kSignOfReal = {static_cast<long long>(0x8000000000000000ULL), 0};
constexpr Bits kSignOfImag = {0, static_cast<long long>(0x8000000000000000ULL)};

// i * v, by a swap and a sign flip (exact, and cheaper than a multiply)
inline Complex MulI(Complex v)
{
    return reinterpret_cast<Complex>(reinterpret_cast<Bits>(__builtin_shufflevector(v, v, 1, 0)) ^
                                     kSignOfReal);
}
inline Complex Conj(Complex v)
{
    return reinterpret_cast<Complex>(reinterpret_cast<Bits>(v) ^ kSignOfImag);
}

// A twiddle w and i * w, kept side by side so that a product is two multiplies and one add.
struct Twiddle
{
    Complex w, iw;
    static Twiddle Of(double re, double im)
    {
        Twiddle t;
        t.w = Complex{re, im};
        t.iw = Complex{-im, re};
        return t;
    }
};
inline Complex Mul(Complex x, const Twiddle& t)
{
    return __builtin_shufflevector(x, x, 0, 0) * t.w + __builtin_shufflevector(x, x, 1, 1) * t.iw;
}

// The radix-4 butterfly without twiddle on the complex points at j, j+l, j+2l, j+3l.
inline void Butterfly4(double* a, int j, int l)
{
    const int j1 = j + l, j2 = j1 + l, j3 = j2 + l;
    const Complex p0 = Load(a + j), p1 = Load(a + j1), p2 = Load(a + j2), p3 = Load(a + j3);
    const Complex x0 = p0 + p1, x1 = p0 - p1, x2 = p2 + p3, ix3 = MulI(p2 - p3);
    Store(a + j, x0 + x2);
    Store(a + j2, x0 - x2);
    Store(a + j1, x1 + ix3);
    Store(a + j3, x1 - ix3);
}

// The butterfly of the block whose twiddles are the eighth roots: w1 = (1+i)/sqrt2, w2 = i,
// w3 = (-1+i)/sqrt2.
inline void Butterfly4Eighth(double* a, int j, int l, double wk1r)
{
    const int j1 = j + l, j2 = j1 + l, j3 = j2 + l;
    const Complex p0 = Load(a + j), p1 = Load(a + j1), p2 = Load(a + j2), p3 = Load(a + j3);
    const Complex x0 = p0 + p1, x1 = p0 - p1, x2 = p2 + p3, ix3 = MulI(p2 - p3);
    Store(a + j, x0 + x2);
    Store(a + j2, MulI(x0 - x2));
    const Complex y1 = x1 + ix3, y3 = x1 - ix3;
    Store(a + j1, wk1r * (y1 + MulI(y1)));
    Store(a + j3, wk1r * (MulI(y3) - y3));
}

struct Twiddles
{
    Twiddle w1, w2, w3;
};

inline void Butterfly4Twiddle(double* a, int j, int l, const Twiddles& t)
{
    const int j1 = j + l, j2 = j1 + l, j3 = j2 + l;
    const Complex p0 = Load(a + j), p1 = Load(a + j1), p2 = Load(a + j2), p3 = Load(a + j3);
    const Complex x0 = p0 + p1, x1 = p0 - p1, x2 = p2 + p3, ix3 = MulI(p2 - p3);
    Store(a + j, x0 + x2);
    Store(a + j2, Mul(x0 - x2, t.w2));
    Store(a + j1, Mul(x1 + ix3, t.w1));
    Store(a + j3, Mul(x1 - ix3, t.w3));
}

// Runs body(j) for j = begin, begin+2, ..., < end, four butterflies per loop iteration where the
// block is wide enough (the blocks are powers of two, so a block holds either 1 or a multiple of
// 4).
template <typename Body> inline void ForEachButterfly(int begin, int end, Body body)
{
    if (end - begin >= 8) {
        for (int j = begin; j < end; j += 8) {
            body(j);
            body(j + 2);
            body(j + 4);
            body(j + 6);
        }
    } else {
        for (int j = begin; j < end; j += 2)
            body(j);
    }
}

// The twiddles of block k1 >= 2 of a pass: w1 from the bit-reversed table, w2 = w1^2 read from
// the table with a sign that alternates from block to block, and w3 = w1^3 derived from both.
struct BlockTwiddles
{
    double w1r, w1i, w2r, w2i, w3r, w3i;
};
inline BlockTwiddles TwiddlesOfBlock(const double* w, int k1)
{
    BlockTwiddles t;
    t.w1r = w[2 * k1];
    t.w1i = w[2 * k1 + 1];
    if (k1 % 2 == 0) {
        t.w2r = w[k1];
        t.w2i = w[k1 + 1];
    } else {
        t.w2r = -w[k1];
        t.w2i = w[k1 - 1];
    }
    t.w3r = t.w1r - 2.0 * t.w2i * t.w1i;
    t.w3i = 2.0 * t.w2i * t.w1r - t.w1i;
    return t;
}

// One step of the real split on the point pair (k, n - k) with the table index kk.
inline void RealSplitStep(int n, double* a, int k, int kk, int nc, const double* ct)
{
    const int j = n - k;
    // x = Z[k] - conj(Z[j]), y = (0.5 - ct[kk], ct[nc - kk]) * x; Z[k] -= y, Z[j] += conj(y).
    const Twiddle wk = Twiddle::Of(0.5 - ct[kk], ct[nc - kk]);
    const Complex zk = Load(a + k), zj = Load(a + j);
    const Complex y = Mul(zk - Conj(zj), wk);
    Store(a + k, zk - y);
    Store(a + j, zj + Conj(y));
}

} // namespace

namespace FFTKernels {

void ButterfliesPortable(int n, double* a, const double* w)
{
    int l = 2;
    while (2 * l < n) {
        const int m = 4 * l;
        ForEachButterfly(0, l, [&](int j) { Butterfly4(a, j, l); });
        if (m < n) {
            const double wk1r = w[2];
            ForEachButterfly(m, m + l, [&](int j) { Butterfly4Eighth(a, j, l, wk1r); });
            for (int k = 2 * m, k1 = 2; k < n; k += m, ++k1) {
                const BlockTwiddles bt = TwiddlesOfBlock(w, k1);
                Twiddles t;
                t.w1 = Twiddle::Of(bt.w1r, bt.w1i);
                t.w2 = Twiddle::Of(bt.w2r, bt.w2i);
                t.w3 = Twiddle::Of(bt.w3r, bt.w3i);
                ForEachButterfly(k, k + l, [&](int j) { Butterfly4Twiddle(a, j, l, t); });
            }
        }
        l = m;
    }
    if (l < n) {
        for (int j = 0; j < l; j += 2) {
            const Complex x0 = Load(a + j), x1 = Load(a + j + l);
            Store(a + j, x0 + x1);
            Store(a + j + l, x0 - x1);
        }
    }
}

void RealSplitPortable(int n, double* a, int nc, const double* ct)
{
    const int m = n >> 1;
    const int ks = 4 * nc / n;
    int kk = 0;
    for (int k = m - 2; k >= 2; k -= 2) {
        kk += ks;
        RealSplitStep(n, a, k, kk, nc, ct);
    }
}

} // namespace FFTKernels

#if KV_FFT_HAVE_AVX2

// The AVX2 forms hold two complex points per register, one in each 128-bit lane, so that every
// vector operation does the work of two butterflies.
namespace {

#define KV_TARGET_AVX2 __attribute__((target("avx2,fma")))

using V = __m256d;

KV_TARGET_AVX2 inline V Ld(const double* p)
{
    return _mm256_loadu_pd(p);
}
KV_TARGET_AVX2 inline void St(double* p, V v)
{
    _mm256_storeu_pd(p, v);
}
// Two complex points from two places, one per lane.
KV_TARGET_AVX2 inline V LdPair(const double* lo, const double* hi)
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(lo)), _mm_loadu_pd(hi), 1);
}
KV_TARGET_AVX2 inline void StPair(double* lo, double* hi, V v)
{
    _mm_storeu_pd(lo, _mm256_castpd256_pd128(v));
    _mm_storeu_pd(hi, _mm256_extractf128_pd(v, 1));
}
// (*lo, *lo, *hi, *hi)
KV_TARGET_AVX2 inline V Dup2(const double* lo, const double* hi)
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loaddup_pd(lo)), _mm_loaddup_pd(hi), 1);
}
// (re, im) -> (im, re) in both lanes
KV_TARGET_AVX2 inline V Swap(V v)
{
    return _mm256_permute_pd(v, 0x5);
}
// x + i*y and x - i*y, given ys = Swap(y)
KV_TARGET_AVX2 inline V AddI(V x, V ys)
{
    return _mm256_addsub_pd(x, ys);
}
KV_TARGET_AVX2 inline V SubI(V x, V ys)
{
    return _mm256_fmsubadd_pd(_mm256_set1_pd(1.0), x, ys); // the product by 1 is exact
}

// Two twiddles, one per lane, held as their real parts (re, re) and imaginary parts (im, im):
// then a product x * w is fmaddsub(re, x, im * Swap(x)), one shuffle and two arithmetic steps.
struct TwiddlePair
{
    V re, im;
};
KV_TARGET_AVX2 inline TwiddlePair BroadcastTwiddle(double re, double im)
{
    return {_mm256_set1_pd(re), _mm256_set1_pd(im)};
}
KV_TARGET_AVX2 inline V CMul(V x, const TwiddlePair& t)
{
    return _mm256_fmaddsub_pd(t.re, x, _mm256_mul_pd(t.im, Swap(x)));
}

// The radix-4 butterfly before its twiddles: y0 = x0 + x2, y2 = x0 - x2, y1 = x1 + i x3,
// y3 = x1 - i x3.
struct Radix4
{
    V y0, y1, y2, y3;
};
KV_TARGET_AVX2 inline Radix4 Core(V p0, V p1, V p2, V p3)
{
    const V x0 = _mm256_add_pd(p0, p1), x1 = _mm256_sub_pd(p0, p1);
    const V x2 = _mm256_add_pd(p2, p3), x3s = Swap(_mm256_sub_pd(p2, p3));
    return {_mm256_add_pd(x0, x2), AddI(x1, x3s), _mm256_sub_pd(x0, x2), SubI(x1, x3s)};
}

// The twiddles of the block whose twiddles are the eighth roots: y2 -> i y2,
// y1 -> (1+i) wk1r y1, y3 -> (-1+i) wk1r y3.
KV_TARGET_AVX2 inline Radix4 Eighth(const Radix4& r, V wk1r)
{
    return {r.y0, _mm256_mul_pd(wk1r, AddI(r.y1, Swap(r.y1))),
            AddI(_mm256_setzero_pd(), Swap(r.y2)),
            _mm256_mul_pd(_mm256_sub_pd(_mm256_setzero_pd(), wk1r), SubI(r.y3, Swap(r.y3)))};
}

// Two neighbouring butterflies (points j and j + 2) of a block of width l >= 4.
enum class EBlock
{
    Plain,
    Eighth,
    Twiddled
};
template <EBlock Kind>
KV_TARGET_AVX2 inline void Butterfly4x2(double* a, int j, int l, const TwiddlePair* t, V wk1r)
{
    double* p0 = a + j;
    double* p1 = p0 + l;
    double* p2 = p1 + l;
    double* p3 = p2 + l;
    Radix4 r = Core(Ld(p0), Ld(p1), Ld(p2), Ld(p3));
    if constexpr (Kind == EBlock::Eighth) {
        r = Eighth(r, wk1r);
    } else if constexpr (Kind == EBlock::Twiddled) {
        r.y1 = CMul(r.y1, t[0]);
        r.y2 = CMul(r.y2, t[1]);
        r.y3 = CMul(r.y3, t[2]);
    }
    St(p0, r.y0);
    St(p1, r.y1);
    St(p2, r.y2);
    St(p3, r.y3);
}

template <EBlock Kind>
KV_TARGET_AVX2 inline void Block(double* a, int begin, int l, const TwiddlePair* t, V wk1r)
{
    for (int j = begin; j < begin + l; j += 8) { // four butterflies per iteration
        Butterfly4x2<Kind>(a, j, l, t, wk1r);
        Butterfly4x2<Kind>(a, j + 4, l, t, wk1r);
    }
}

// The first pass (l = 2): every block of 8 doubles is one butterfly with twiddles of its own.
// Blocks b (even) and b + 1 share a register. Their twiddles come from the table as in the
// portable form: w1 of both lies at w[2b..2b+3]; w2 is (c, s) = (w[b], w[b+1]) for b and
// i (c, s) for b + 1; w3 = w1 w2. Blocks 0 and 1 fit the same rule (w[0] = 1, w[1] = 0,
// w[2] = w[3] = cos pi/4), which keeps the loop free of special cases.
KV_TARGET_AVX2 inline void FirstPassPair(double* a, const double* w, int b)
{
    double* p = a + 8 * b;
    const V w1 = Ld(w + 2 * b);
    const __m128d cs2 = _mm_loadu_pd(w + b);
    const V cs = _mm256_insertf128_pd(_mm256_castpd128_pd256(cs2), cs2, 1);
    const TwiddlePair t1 = {_mm256_movedup_pd(w1), _mm256_permute_pd(w1, 0xF)};
    const TwiddlePair t2 = {
        _mm256_xor_pd(_mm256_permute_pd(cs, 0xC), _mm256_setr_pd(0.0, 0.0, -0.0, -0.0)), // c, -s
        _mm256_permute_pd(cs, 0x3)};                                                     // s, c
    const TwiddlePair t3 = {_mm256_fmsub_pd(t1.re, t2.re, _mm256_mul_pd(t1.im, t2.im)),
                            _mm256_fmadd_pd(t1.re, t2.im, _mm256_mul_pd(t1.im, t2.re))};
    const Radix4 r =
        Core(LdPair(p, p + 8), LdPair(p + 2, p + 10), LdPair(p + 4, p + 12), LdPair(p + 6, p + 14));
    StPair(p, p + 8, r.y0);
    StPair(p + 2, p + 10, CMul(r.y1, t1));
    StPair(p + 4, p + 12, CMul(r.y2, t2));
    StPair(p + 6, p + 14, CMul(r.y3, t3));
}

// With an odd number of levels the last radix-4 pass (m = n/2: the plain block and the eighth
// block) is followed by a radix-2 pass that joins the two blocks point by point; both are done
// here while the points are in registers.
KV_TARGET_AVX2 inline void LastPassWithRadix2(double* a, int l, V wk1r)
{
    const int m = 4 * l;
    for (int j = 0; j < l; j += 4) { // four butterflies per iteration
        double* p = a + j;
        double* q = p + m;
        const Radix4 r0 = Core(Ld(p), Ld(p + l), Ld(p + 2 * l), Ld(p + 3 * l));
        const Radix4 r1 = Eighth(Core(Ld(q), Ld(q + l), Ld(q + 2 * l), Ld(q + 3 * l)), wk1r);
        St(p, _mm256_add_pd(r0.y0, r1.y0));
        St(q, _mm256_sub_pd(r0.y0, r1.y0));
        St(p + l, _mm256_add_pd(r0.y1, r1.y1));
        St(q + l, _mm256_sub_pd(r0.y1, r1.y1));
        St(p + 2 * l, _mm256_add_pd(r0.y2, r1.y2));
        St(q + 2 * l, _mm256_sub_pd(r0.y2, r1.y2));
        St(p + 3 * l, _mm256_add_pd(r0.y3, r1.y3));
        St(q + 3 * l, _mm256_sub_pd(r0.y3, r1.y3));
    }
}

KV_TARGET_AVX2 void ButterfliesAvx2Impl(int n, double* a, const double* w)
{
    // First pass: n / 8 blocks, four per iteration.
    for (int b = 0; b < n / 8; b += 4) {
        FirstPassPair(a, w, b);
        FirstPassPair(a, w, b + 2);
    }
    const V wk1r = _mm256_set1_pd(w[2]);
    int l = 8;
    while (2 * l < n) {
        const int m = 4 * l;
        if (2 * m == n) {
            LastPassWithRadix2(a, l, wk1r);
            return;
        }
        Block<EBlock::Plain>(a, 0, l, nullptr, wk1r);
        if (m < n) {
            Block<EBlock::Eighth>(a, m, l, nullptr, wk1r);
            for (int k = 2 * m, k1 = 2; k < n; k += m, ++k1) {
                const BlockTwiddles bt = TwiddlesOfBlock(w, k1);
                const TwiddlePair t[3] = {BroadcastTwiddle(bt.w1r, bt.w1i),
                                          BroadcastTwiddle(bt.w2r, bt.w2i),
                                          BroadcastTwiddle(bt.w3r, bt.w3i)};
                Block<EBlock::Twiddled>(a, k, l, t, wk1r);
            }
        }
        l = m;
    }
    // An even number of levels ends with a full radix-4 pass: nothing left to join.
}

KV_TARGET_AVX2 void RealSplitAvx2Impl(int n, double* a, int nc, const double* ct)
{
    const int m = n >> 1;
    const int ks = 4 * nc / n;
    int kk = 0;
    int k = m - 2;
    // Steps k (lane 1) and k - 2 (lane 0) together. Their partners j = n - k and j + 2 sit the
    // other way round in memory and are moved as two halves: that puts them in the matching
    // lanes, and each half lies inside one 32-byte store of the butterflies just before, where a
    // 32-byte load would straddle two of them and wait for both to retire.
    for (; k >= 4; k -= 4) {
        const int j = n - k;
        const int kA = kk + ks, kB = kA + ks;
        kk = kB;
        const V wr = _mm256_sub_pd(_mm256_set1_pd(0.5), Dup2(ct + kB, ct + kA));
        const V wi = Dup2(ct + nc - kB, ct + nc - kA);
        const V zk = Ld(a + k - 2);
        const V zj = LdPair(a + j + 2, a + j);
        const V x = _mm256_addsub_pd(zk, zj); // Z[k] - conj(Z[j])
        const V y = _mm256_fmaddsub_pd(wr, x, _mm256_mul_pd(wi, Swap(x)));
        St(a + k - 2, _mm256_sub_pd(zk, y));
        const V zj2 = _mm256_fmsubadd_pd(_mm256_set1_pd(1.0), zj, y); // Z[j] + conj(y)
        StPair(a + j + 2, a + j, zj2);
    }
    for (; k >= 2; k -= 2) {
        kk += ks;
        RealSplitStep(n, a, k, kk, nc, ct);
    }
}

#undef KV_TARGET_AVX2

} // namespace

namespace FFTKernels {

bool HasAvx2Fma()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return has;
}

void ButterfliesAvx2(int n, double* a, const double* w)
{
    if (n < 32)
        ButterfliesPortable(n, a, w);
    else
        ButterfliesAvx2Impl(n, a, w);
}

void RealSplitAvx2(int n, double* a, int nc, const double* ct)
{
    RealSplitAvx2Impl(n, a, nc, ct);
}

} // namespace FFTKernels

#else // no AVX2 on this architecture: the portable forms stand in

namespace FFTKernels {

bool HasAvx2Fma()
{
    return false;
}
void ButterfliesAvx2(int n, double* a, const double* w)
{
    ButterfliesPortable(n, a, w);
}
void RealSplitAvx2(int n, double* a, int nc, const double* ct)
{
    RealSplitPortable(n, a, nc, ct);
}

} // namespace FFTKernels

#endif
