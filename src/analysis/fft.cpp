#include "analysis/fft.h"

#include <cmath>

namespace {

// Negates the imaginary parts a[1], a[3], ..., a[n-1] (conjugation of the complex points).
inline void ConjugateFrom(int first, int n, double* a)
{
    for (int j = first; j < n; j += 2)
        a[j] = -a[j];
}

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

// Pair rotation shared by the cosine and sine splits. For 0 < j < n/2 with k = n - j, c and s the
// halved cosine and sine of pi j / (2n) from the table, wkr = c - s and wki = c + s:
//   kind 0 (cosine):           (a[j], a[k]) <- (wkr a[j] + wki a[k],  wki a[j] - wkr a[k])
//   kind 1 (sine, forward):    (a[j], a[k]) <- (wki a[j] + wkr a[k], -wkr a[j] + wki a[k])
//   kind 2 (sine, transposed): (a[j], a[k]) <- (wki a[j] - wkr a[k],  wkr a[j] + wki a[k])
// and a[n/2] is scaled by cos(pi/4) (twice the table value at the quarter position).
template <int Kind> void RotatePairs(int n, double* a, int nc, const double* ct)
{
    const int m = n >> 1;
    const int ks = nc / n;
    auto rotate = [&](int j) {
        const int k = n - j;
        const int kk = ks * j;
        const double wkr = ct[kk] - ct[nc - kk];
        const double wki = ct[kk] + ct[nc - kk];
        const double aj = a[j], ak = a[k];
        if constexpr (Kind == 0) {
            a[j] = wkr * aj + wki * ak;
            a[k] = wki * aj - wkr * ak;
        } else if constexpr (Kind == 1) {
            a[j] = wki * aj + wkr * ak;
            a[k] = wki * ak - wkr * aj;
        } else {
            a[j] = wki * aj - wkr * ak;
            a[k] = wkr * aj + wki * ak;
        }
    };
    int j = 1;
    for (; j + 3 < m; j += 4) {
        rotate(j);
        rotate(j + 1);
        rotate(j + 2);
        rotate(j + 3);
    }
    for (; j < m; ++j)
        rotate(j);
    a[m] *= 2.0 * ct[ks * m];
}

} // namespace

void CFFT::ComplexFFT(int n, int isgn, double* a, int* ip, double* w)
{
    if (n > 4 * ip[0])
        MakeTwiddleTable(n >> 2, ip, w);
    if (n > 4) {
        BitReversal(n, ip + 2, a);
        if (isgn < 0) {
            // exp(-x) = conj(exp(+x) applied to the conjugate).
            ConjugateFrom(1, n, a);
            ComplexButterflies(n, a, w);
            ConjugateFrom(1, n, a);
            return;
        }
    }
    ComplexButterflies(n, a, w);
}

void CFFT::RealFFT(int n, int isgn, double* a, int* ip, double* w)
{
    int nw = ip[0];
    if (n > 4 * nw) {
        nw = n >> 2;
        MakeTwiddleTable(nw, ip, w);
    }
    int nc = ip[1];
    if (n > 4 * nc) {
        nc = n >> 2;
        MakeCosineTable(nc, ip, w + nw);
    }
    if (isgn >= 0) {
        if (n > 4)
            BitReversal(n, ip + 2, a);
        ComplexButterflies(n, a, w);
        if (n > 4)
            RealSplit(n, a, nc, w + nw);
        const double xi = a[0] - a[1];
        a[0] += a[1];
        a[1] = xi;
    } else {
        a[1] = 0.5 * (a[1] - a[0]);
        a[0] += a[1];
        ConjugateFrom(3, n, a);
        if (n > 4) {
            RealSplit(n, a, nc, w + nw);
            BitReversal(n, ip + 2, a);
        }
        ComplexButterflies(n, a, w);
        ConjugateFrom(1, n, a);
    }
}

namespace {

// The unfold that ends the forward cosine and sine transforms: the forward real transform left
// its half-length points (before the final step) in a; sine = true mirrors the signs so that the
// odd outputs come out negated.
template <bool Sine> void Unfold(int n, double* a)
{
    const double xr = a[0], xi = a[1];
    a[0] = xr + xi;
    for (int j = 2; j < n; j += 2) {
        const double r = a[j], i = a[j + 1];
        a[j - 1] = Sine ? i - r : r - i;
        a[j] = r + i;
    }
    a[n - 1] = Sine ? xi - xr : xr - xi;
}

// The fold that starts the inverse cosine and sine transforms (the transpose of Unfold, with the
// complex points conjugated for the inverse passes that follow).
template <bool Sine> void Fold(int n, double* a)
{
    const double last = a[n - 1];
    for (int j = n - 2; j >= 2; j -= 2) {
        const double prev = a[j - 1], cur = a[j];
        if (Sine) {
            a[j + 1] = -cur - prev;
            a[j] = cur - prev;
        } else {
            a[j + 1] = prev - cur;
            a[j] = cur + prev;
        }
    }
    const double first = a[0];
    if (Sine) {
        a[1] = -first - last;
        a[0] = first - last;
    } else {
        a[1] = last - first;
        a[0] = first + last;
    }
}

} // namespace

void CFFT::CosineTransform(int n, int isgn, double* a, int* ip, double* w)
{
    if (n < 2)
        return;
    int nw = ip[0];
    if (n > 4 * nw) {
        nw = n >> 2;
        MakeTwiddleTable(nw, ip, w);
    }
    int nc = ip[1];
    if (n > nc) {
        nc = n;
        MakeCosineTable(nc, ip, w + nw);
    }
    if (isgn < 0) {
        Fold<false>(n, a);
        if (n > 4) {
            RealSplit(n, a, nc, w + nw);
            BitReversal(n, ip + 2, a);
        }
        ComplexButterflies(n, a, w);
        ConjugateFrom(1, n, a);
        CosineSplit(n, a, nc, w + nw);
    } else {
        CosineSplit(n, a, nc, w + nw);
        if (n > 4)
            BitReversal(n, ip + 2, a);
        ComplexButterflies(n, a, w);
        if (n > 4)
            RealSplit(n, a, nc, w + nw);
        Unfold<false>(n, a);
    }
}

void CFFT::SineTransform(int n, int isgn, double* a, int* ip, double* w)
{
    if (n < 2)
        return;
    int nw = ip[0];
    if (n > 4 * nw) {
        nw = n >> 2;
        MakeTwiddleTable(nw, ip, w);
    }
    int nc = ip[1];
    if (n > nc) {
        nc = n;
        MakeCosineTable(nc, ip, w + nw);
    }
    if (isgn < 0) {
        Fold<true>(n, a);
        if (n > 4) {
            RealSplit(n, a, nc, w + nw);
            BitReversal(n, ip + 2, a);
        }
        ComplexButterflies(n, a, w);
        ConjugateFrom(1, n, a);
        RotatePairs<2>(n, a, nc, w + nw);
    } else {
        SineSplit(n, a, nc, w + nw);
        if (n > 4)
            BitReversal(n, ip + 2, a);
        ComplexButterflies(n, a, w);
        if (n > 4)
            RealSplit(n, a, nc, w + nw);
        Unfold<true>(n, a);
    }
}

// C[k] for even k is the symmetric cosine transform of half the length over the sums
// a[j] + a[n-j]; for odd k it is the cosine transform of half the length over the differences.
// The sums recurse through t; each level writes its odd results into a with a doubling stride.
void CFFT::SymmetricCosineTransform(int n, double* a, double* t, int* ip, double* w)
{
    if (n > 8 * ip[0])
        MakeTwiddleTable(n >> 3, ip, w);
    if (n > 2 * ip[1])
        MakeCosineTable(n >> 1, ip, w + ip[0]);
    if (n <= 2) {
        if (n == 2) {
            const double s = a[0] + a[2], d = a[0] - a[2];
            a[0] = s + a[1];
            a[2] = s - a[1];
            a[1] = d;
        } else if (n == 1) {
            const double x0 = a[0];
            a[0] = x0 + a[1];
            a[1] = x0 - a[1];
        }
        return;
    }
    int m = n >> 1;
    // Differences into a[0..m-1], sums into t[0..m].
    t[0] = a[0] + a[n];
    a[0] -= a[n];
    t[m] = a[m];
    for (int j = 1; j < m; ++j) {
        const double x = a[j], y = a[n - j];
        t[j] = x + y;
        a[j] = x - y;
    }
    CosineTransform(m, 1, a, ip, w);
    for (int k = m - 1; k >= 0; --k)
        a[2 * k + 1] = a[k];

    // Level with t[0..m] as input; results go to a[stride * k].
    int stride = 2;
    while (m > 2) {
        const int h = m >> 1;
        // Sums stay in t[0..h]; differences land in t[h+1..m] in reverse order.
        const double t0 = t[0], tm = t[m];
        t[0] = t0 + tm;
        t[m] = t0 - tm;
        for (int j = 1; j < h; ++j) {
            const double x = t[j], y = t[m - j];
            t[j] = x + y;
            t[m - j] = x - y;
        }
        for (int lo = h + 1, hi = m; lo < hi; ++lo, --hi) {
            const double x = t[lo];
            t[lo] = t[hi];
            t[hi] = x;
        }
        CosineTransform(h, 1, t + h + 1, ip, w);
        for (int k = 0; k < h; ++k)
            a[stride * (2 * k + 1)] = t[h + 1 + k];
        stride <<= 1;
        m = h;
    }
    // m == 2: three values left.
    const double s = t[0] + t[2], d = t[0] - t[2];
    a[0] = s + t[1];
    a[stride] = d;
    a[2 * stride] = s - t[1];
}

// S[k] for odd k is the sine transform of half the length over the sums a[j] + a[n-j] (with
// a[n/2] in the place of the last term); for even k it is the antisymmetric sine transform of half
// the length over the differences, which recurses through t.
void CFFT::AntisymmetricSineTransform(int n, double* a, double* t, int* ip, double* w)
{
    if (n > 8 * ip[0])
        MakeTwiddleTable(n >> 3, ip, w);
    if (n > 2 * ip[1])
        MakeCosineTable(n >> 1, ip, w + ip[0]);
    a[0] = 0.0;
    if (n < 3)
        return;
    int m = n >> 1;
    for (int j = 1; j < m; ++j) {
        const double x = a[j], y = a[n - j];
        t[j] = x - y;
        a[j] = x + y;
    }
    a[0] = a[m];
    SineTransform(m, 1, a, ip, w);
    for (int k = m - 1; k >= 0; --k)
        a[2 * k + 1] = a[k];

    // Level with t[1..m-1] as input; results go to a[stride * k].
    int stride = 2;
    while (m > 2) {
        const int h = m >> 1;
        // Differences stay in t[1..h-1]; sums land in t[h+1..m-1] reversed, t[h] is the middle.
        for (int j = 1; j < h; ++j) {
            const double x = t[j], y = t[m - j];
            t[j] = x - y;
            t[m - j] = x + y;
        }
        for (int lo = h + 1, hi = m - 1; lo < hi; ++lo, --hi) {
            const double x = t[lo];
            t[lo] = t[hi];
            t[hi] = x;
        }
        SineTransform(h, 1, t + h, ip, w);
        for (int k = 0; k < h; ++k)
            a[stride * (2 * k + 1)] = t[h + k];
        stride <<= 1;
        m = h;
    }
    // m == 2: the single value t[1].
    a[stride] = t[1];
    a[0] = 0.0;
}

void CFFT::MakeTwiddleTable(int nw, int* ip, double* w)
{
    ip[0] = nw;
    ip[1] = 1;
    if (nw > 2) {
        const int nwh = nw >> 1;
        const double delta = std::atan(1.0) / nwh;
        w[0] = 1.0;
        w[1] = 0.0;
        w[nwh] = std::cos(delta * nwh);
        w[nwh + 1] = w[nwh];
        for (int j = 2; j < nwh; j += 2) {
            const double x = std::cos(delta * j);
            const double y = std::sin(delta * j);
            w[j] = x;
            w[j + 1] = y;
            w[nw - j] = y;
            w[nw - j + 1] = x;
        }
        BitReversal(nw, ip + 2, w);
    }
}

void CFFT::MakeCosineTable(int nc, int* ip, double* ct)
{
    ip[1] = nc;
    if (nc > 1) {
        const int nch = nc >> 1;
        const double delta = std::atan(1.0) / nch;
        ct[0] = 0.5;
        ct[nch] = 0.5 * std::cos(delta * nch);
        for (int j = 1; j < nch; ++j) {
            ct[j] = 0.5 * std::cos(delta * j);
            ct[nc - j] = 0.5 * std::sin(delta * j);
        }
    }
}

void CFFT::BitReversal(int n, int* ip, double* a)
{
    ip[0] = 0;
    int l = n;
    int m = 1;
    while (4 * m < l) {
        l >>= 1;
        for (int j = 0; j < m; ++j)
            ip[m + j] = ip[j] + l;
        m <<= 1;
    }
    auto swap = [a](int x, int y) {
        const Complex px = Load(a + x), py = Load(a + y);
        Store(a + x, py);
        Store(a + y, px);
    };
    const int m2 = 2 * m;
    if (4 * m == l) {
        for (int k = 1; k < m; ++k) {
            for (int j = 0; j < k; ++j) {
                const int j1 = 2 * j + ip[k];
                const int k1 = 2 * k + ip[j];
                swap(j1, k1);
                swap(j1 + m2, k1 + m2);
            }
        }
    } else {
        for (int k = 1; k < m; ++k) {
            for (int j = 0; j < k; ++j)
                swap(2 * j + ip[k], 2 * k + ip[j]);
        }
    }
}

void CFFT::ComplexButterflies(int n, double* a, double* w)
{
    int l = 2;
    while (2 * l < n) {
        const int m = 4 * l;
        ForEachButterfly(0, l, [&](int j) { Butterfly4(a, j, l); });
        if (m < n) {
            const double wk1r = w[2];
            ForEachButterfly(m, m + l, [&](int j) { Butterfly4Eighth(a, j, l, wk1r); });
            int ks = -1;
            for (int k = 2 * m, k1 = 2; k < n; k += m, ++k1) {
                ks = -ks;
                const double wk1r = w[2 * k1], wk1i = w[2 * k1 + 1];
                const double wk2r = ks * w[k1], wk2i = w[k1 + ks];
                Twiddles t;
                t.w1 = Twiddle::Of(wk1r, wk1i);
                t.w2 = Twiddle::Of(wk2r, wk2i);
                t.w3 = Twiddle::Of(wk1r - 2.0 * wk2i * wk1i, 2.0 * wk2i * wk1r - wk1i);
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

void CFFT::RealSplit(int n, double* a, int nc, double* ct)
{
    const int m = n >> 1;
    const int ks = 4 * nc / n;
    int kk = 0;
    for (int k = m - 2; k >= 2; k -= 2) {
        const int j = n - k;
        kk += ks;
        // x = Z[k] - conj(Z[j]), y = (0.5 - ct[kk], ct[nc - kk]) * x; Z[k] -= y, Z[j] += conj(y).
        const Twiddle wk = Twiddle::Of(0.5 - ct[kk], ct[nc - kk]);
        const Complex zk = Load(a + k), zj = Load(a + j);
        const Complex y = Mul(zk - Conj(zj), wk);
        Store(a + k, zk - y);
        Store(a + j, zj + Conj(y));
    }
}

void CFFT::CosineSplit(int n, double* a, int nc, double* ct)
{
    RotatePairs<0>(n, a, nc, ct);
}

void CFFT::SineSplit(int n, double* a, int nc, double* ct)
{
    RotatePairs<1>(n, a, nc, ct);
}

int CFFT::IpSize(int n)
{
    int root = 1;
    while (root * root < n)
        ++root;
    return 2 + root + 1;
}

int CFFT::RealWorkSize(int n)
{
    return n / 2 > 2 ? n / 2 : 2;
}
int CFFT::ComplexWorkSize(int n)
{
    return n / 4 > 2 ? n / 4 : 2;
}
int CFFT::CosineWorkSize(int n)
{
    return n * 5 / 4 > 2 ? n * 5 / 4 : 2;
}
int CFFT::SymmetricWorkSize(int n)
{
    return n * 5 / 8 > 2 ? n * 5 / 8 : 2;
}
