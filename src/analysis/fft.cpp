#include "analysis/fft.h"

#include "analysis/fftkernels.h"

#include <cmath>
#include <cstring>

namespace {

// Negates the imaginary parts a[1], a[3], ..., a[n-1] (conjugation of the complex points).
inline void ConjugateFrom(int first, int n, double* a)
{
    for (int j = first; j < n; j += 2)
        a[j] = -a[j];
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

namespace {

// Exchanges the complex points at x and y (16-byte moves; the data need not be aligned).
inline void SwapPoints(double* __restrict x, double* __restrict y)
{
    double px[2], py[2];
    std::memcpy(px, x, sizeof px);
    std::memcpy(py, y, sizeof py);
    std::memcpy(x, py, sizeof py);
    std::memcpy(y, px, sizeof px);
}

// The permutation of BitReversal once its index table is built: for 0 <= j < k < m the points at
// 2j + ip[k] and 2k + ip[j] trade places, and with an even number of levels the same pair again
// 2m further on. The table and the data never overlap, which lets the compiler keep ip[k] and the
// bases in registers across the stores.
template <bool EvenLevels>
void PermuteByTable(int m, const int* __restrict ip, double* __restrict a)
{
    const int m2 = 2 * m;
    for (int k = 1; k < m; ++k) {
        double* const rowJ = a + ip[k]; // the points 2j + ip[k]
        double* const rowK = a + 2 * k; // the points 2k + ip[j]
        for (int j = 0; j < k; ++j) {
            double* const x = rowJ + 2 * j;
            double* const y = rowK + ip[j];
            SwapPoints(x, y);
            if constexpr (EvenLevels)
                SwapPoints(x + m2, y + m2);
        }
    }
}

} // namespace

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
    if (4 * m == l)
        PermuteByTable<true>(m, ip, a);
    else
        PermuteByTable<false>(m, ip, a);
}

void CFFT::ComplexButterflies(int n, double* a, double* w)
{
    if (FFTKernels::HasAvx2Fma())
        FFTKernels::ButterfliesAvx2(n, a, w);
    else
        FFTKernels::ButterfliesPortable(n, a, w);
}

void CFFT::RealSplit(int n, double* a, int nc, double* ct)
{
    if (FFTKernels::HasAvx2Fma())
        FFTKernels::RealSplitAvx2(n, a, nc, ct);
    else
        FFTKernels::RealSplitPortable(n, a, nc, ct);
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
