/*
 * Checks CFFT's transforms against independent references. Direct evaluates each transform's
 * defining sum in long double, with angles reduced exactly through Trig. FFTW gives a second
 * reference for the complex and real transforms. Round trips, known signals and exact-equality
 * checks cover the inverse identities, the tables cached in the caller's ip and w arrays, and the
 * replaceable stages. RunTransform maps each Kind to its CFFT call, and RelativeError reduces each
 * comparison to one number held under a tolerance. A Work is reused across calls, so tables built
 * for one length serve the next.
 */
#include "analysis/fft.h"
#include "analysis/fftkernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fftw3.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Direct, InputSize, RunTransform and KindName each switch on this. Direct returns an empty
// reference for a kind it has no case for, and RelativeError scores that as zero error, so a new
// kind needs a case in every switch.
enum class Kind
{
    ComplexForward,
    ComplexBackward,
    RealForward,
    CosineForward,
    CosineInverse,
    SineForward,
    SineInverse,
    SymmetricCosine,
    AntisymmetricSine,
};

// Names a kind for SCOPED_TRACE messages; the final return covers values outside the enumerators.
const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::ComplexForward:
        return "ComplexForward";
    case Kind::ComplexBackward:
        return "ComplexBackward";
    case Kind::RealForward:
        return "RealForward";
    case Kind::CosineForward:
        return "CosineForward";
    case Kind::CosineInverse:
        return "CosineInverse";
    case Kind::SineForward:
        return "SineForward";
    case Kind::SineInverse:
        return "SineInverse";
    case Kind::SymmetricCosine:
        return "SymmetricCosine";
    case Kind::AntisymmetricSine:
        return "AntisymmetricSine";
    }
    return "?";
}

// Work areas sized for every transform up to maxN, so that lengths may be interleaved.
struct Work
{
    // ip is sized for twice maxN, and w for the cosine work of maxN plus maxN more. t, passed only
    // to the symmetric cosine and antisymmetric sine calls, holds maxN/2 + 2 values.
    explicit Work(int maxN)
        : ip(CFFT::IpSize(2 * maxN), 0), w(CFFT::CosineWorkSize(maxN) + maxN, 0.0),
          t(maxN / 2 + 2, 0.0)
    {
    }
    std::vector<int> ip;
    std::vector<double> w;
    std::vector<double> t;
};

// The same count and seed always give the same values, uniform in [-1, 1), so a failing length
// reproduces exactly.
std::vector<double> RandomVector(size_t count, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(count);
    for (double& x : v)
        x = dist(gen);
    return v;
}

// cos and sin of pi * q / period for integer q, from one long-double table (exact reduction).
class Trig
{
public:
    // Fills cos(pi q / period) for one full turn, q = 0 .. 2 * period - 1. Every later angle is an
    // integer index into this table, so large products such as 4jk lose no accuracy to argument
    // reduction.
    explicit Trig(long period) : m_period(period), m_cos(2 * period)
    {
        const long double pi = 3.141592653589793238462643383279502884L;
        for (long q = 0; q < 2 * period; ++q)
            m_cos[q] = std::cos(pi * q / period);
    }
    long double Cos(long q) const { return m_cos[Mod(q)]; }
    // Uses sin x = cos(x - pi/2), where pi/2 is period/2 steps of pi/period. This is exact only
    // for an even period, which holds at every call of Sin here. For period 4, Sin(1) reads
    // m_cos[Mod(-1)] = m_cos[7] = cos(7pi/4) = sin(pi/4).
    long double Sin(long q) const { return m_cos[Mod(q - m_period / 2)]; }

private:
    // Reduces q into 0 .. 2 * period - 1. C++ % keeps the sign of q, so a negative remainder, such
    // as Sin(0) produces with q = -period/2, is moved up by one turn.
    long Mod(long q) const
    {
        const long p = 2 * m_period;
        q %= p;
        return q < 0 ? q + p : q;
    }
    long m_period;
    std::vector<long double> m_cos;
};

// The defining sums, evaluated directly in long double.
std::vector<double> Direct(Kind kind, int n, const std::vector<double>& a)
{
    // Sums accumulate in long double and are rounded to double only once, when returned.
    std::vector<long double> r;
    switch (kind) {
    case Kind::ComplexForward:
    case Kind::ComplexBackward: {
        // n counts doubles: n/2 complex points, interleaved as real and imaginary parts.
        const int points = n / 2;
        const Trig trig(n); // angle 2 pi jk / points = pi * 4jk / n
        // Multiplying by c + i*s, with s = sign * sin, makes the forward kind exp(+2 pi i
        // jk/points), the direction FFTW calls backward.
        const long sign = kind == Kind::ComplexForward ? 1 : -1;
        r.assign(n, 0.0L);
        for (int k = 0; k < points; ++k) {
            long double re = 0, im = 0;
            for (int j = 0; j < points; ++j) {
                // 4jk reaches 4 * 2047 * 2047 for n = 4096, which still fits a long; Trig reduces
                // it modulo 2n.
                const long q = 4L * j * k;
                const long double c = trig.Cos(q), s = sign * trig.Sin(q);
                re += a[2 * j] * c - a[2 * j + 1] * s;
                im += a[2 * j] * s + a[2 * j + 1] * c;
            }
            r[2 * k] = re;
            r[2 * k + 1] = im;
        }
        break;
    }
    // R[k] sums a[j] cos(2 pi jk/n), and I[k] uses +sin. They are packed as RealFFT leaves them:
    // R[0] and R[n/2] in r[0] and r[1], then R[k], I[k] pairs. For n = 2, k = 1 is n/2, so the
    // result is [a0 + a1, a0 - a1].
    case Kind::RealForward: {
        const Trig trig(n);
        r.assign(n, 0.0L);
        for (int k = 0; k <= n / 2; ++k) {
            long double re = 0, im = 0;
            for (int j = 0; j < n; ++j) {
                re += a[j] * trig.Cos(2L * j * k);
                im += a[j] * trig.Sin(2L * j * k);
            }
            if (k == 0)
                r[0] = re;
            else if (k == n / 2)
                r[1] = re;
            else {
                r[2 * k] = re;
                r[2 * k + 1] = im;
            }
        }
        break;
    }
    case Kind::CosineForward:
    case Kind::CosineInverse:
    case Kind::SineForward:
    case Kind::SineInverse: {
        // A period of 2n makes index q the angle pi q/(2n) used by all four quarter-wave sums.
        const Trig trig(2L * n); // pi * q / (2n)
        r.assign(n, 0.0L);
        for (int k = 0; k < n; ++k) {
            long double sum = 0;
            for (int j = 0; j < n; ++j) {
                switch (kind) {
                case Kind::CosineForward:
                    sum += a[j] * trig.Cos(1L * j * (2 * k + 1));
                    break;
                case Kind::CosineInverse:
                    sum += a[j] * trig.Cos(1L * (2 * j + 1) * k);
                    break;
                // The sine kinds index 1 .. n, so a[0] stands for index n, where sin(pi
                // n(2k+1)/(2n)) = (-1)^k.
                case Kind::SineForward: {
                    const int jj = j == 0 ? n : j; // A[n] = a[0]
                    sum += a[j] * trig.Sin(1L * jj * (2 * k + 1));
                    break;
                }
                // For k = 0 every term would be zero, so output 0 holds the k = n sum instead,
                // whose factors sin(pi(2j+1)/2) are (-1)^j.
                default: {
                    const int kk = k == 0 ? n : k; // S[n] is stored in a[0]
                    sum += a[j] * trig.Sin(1L * (2 * j + 1) * kk);
                    break;
                }
                }
            }
            r[k] = sum;
        }
        break;
    }
    // Takes n + 1 inputs and gives n + 1 outputs at angle pi jk/n, with both end terms at full
    // weight.
    case Kind::SymmetricCosine: {
        const Trig trig(n);
        r.assign(n + 1, 0.0L);
        for (int k = 0; k <= n; ++k)
            for (int j = 0; j <= n; ++j)
                r[k] += a[j] * trig.Cos(1L * j * k);
        break;
    }
    // Sums over j = 1 .. n-1 only: a[0] is ignored and r[0] stays 0, which the caller checks
    // against the transform's a[0].
    case Kind::AntisymmetricSine: {
        const Trig trig(n);
        r.assign(n, 0.0L);
        for (int k = 1; k < n; ++k)
            for (int j = 1; j < n; ++j)
                r[k] += a[j] * trig.Sin(1L * j * k);
        break;
    }
    }
    return std::vector<double>(r.begin(), r.end());
}

// The symmetric cosine reads and writes a[0] to a[n]; every other kind uses n values.
int InputSize(Kind kind, int n)
{
    return kind == Kind::SymmetricCosine ? n + 1 : n;
}

// isgn 1 and -1 select the two directions. The symmetric and antisymmetric transforms take no
// sign, but they use the extra t buffer.
void RunTransform(CFFT& fft, Kind kind, int n, std::vector<double>& a, Work& work)
{
    switch (kind) {
    case Kind::ComplexForward:
        fft.ComplexFFT(n, 1, a.data(), work.ip.data(), work.w.data());
        break;
    case Kind::ComplexBackward:
        fft.ComplexFFT(n, -1, a.data(), work.ip.data(), work.w.data());
        break;
    case Kind::RealForward:
        fft.RealFFT(n, 1, a.data(), work.ip.data(), work.w.data());
        break;
    case Kind::CosineForward:
        fft.CosineTransform(n, 1, a.data(), work.ip.data(), work.w.data());
        break;
    case Kind::CosineInverse:
        fft.CosineTransform(n, -1, a.data(), work.ip.data(), work.w.data());
        break;
    case Kind::SineForward:
        fft.SineTransform(n, 1, a.data(), work.ip.data(), work.w.data());
        break;
    case Kind::SineInverse:
        fft.SineTransform(n, -1, a.data(), work.ip.data(), work.w.data());
        break;
    case Kind::SymmetricCosine:
        fft.SymmetricCosineTransform(n, a.data(), work.t.data(), work.ip.data(), work.w.data());
        break;
    case Kind::AntisymmetricSine:
        fft.AntisymmetricSineTransform(n, a.data(), work.t.data(), work.ip.data(), work.w.data());
        break;
    }
}

// Largest difference relative to the largest reference value; positions from `from` on.
double RelativeError(const std::vector<double>& got, const std::vector<double>& want,
                     size_t from = 0)
{
    // For want {2, -4} and got {2.1, -4}, the result is 0.1 / 4 = 0.025. With an all-zero
    // reference, scale stays 0 and the absolute error is returned instead. got must be at least as
    // long as want.
    double err = 0, scale = 0;
    for (size_t i = from; i < want.size(); ++i) {
        err = std::max(err, std::fabs(got[i] - want[i]));
        scale = std::max(scale, std::fabs(want[i]));
    }
    return scale > 0 ? err / scale : err;
}

constexpr double kTolerance = 1e-13;

struct Case
{
    Kind kind;
    // This is the smallest length tried: 1 for the symmetric cosine, 4 for the antisymmetric sine
    // and 2 for every other kind. Each case then doubles up to 4096.
    int minN;
};

const Case kCases[] = {
    {Kind::ComplexForward, 2}, {Kind::ComplexBackward, 2}, {Kind::RealForward, 2},
    {Kind::CosineForward, 2},  {Kind::CosineInverse, 2},   {Kind::SineForward, 2},
    {Kind::SineInverse, 2},    {Kind::SymmetricCosine, 1}, {Kind::AntisymmetricSine, 4},
};

void ExpectEveryTransformMatchesItsDefiningSum(CFFT& fft)
{
    for (const Case& c : kCases) {
        // One Work per kind is reused as n doubles, so each longer call grows the tables the
        // shorter one left.
        Work work(4096);
        for (int n = c.minN; n <= 4096; n *= 2) {
            SCOPED_TRACE(std::string(KindName(c.kind)) + " n=" + std::to_string(n));
            std::vector<double> a = RandomVector(InputSize(c.kind, n), 1000 + n);
            // Direct must read the input before RunTransform overwrites a in place.
            const std::vector<double> want = Direct(c.kind, n, a);
            RunTransform(fft, c.kind, n, a, work);
            // The antisymmetric sine leaves a[0] out of its sum, so it is compared from position 1
            // and a[0] is separately required to be exactly 0.
            const size_t from = c.kind == Kind::AntisymmetricSine ? 1 : 0;
            EXPECT_LT(RelativeError(a, want, from), kTolerance);
            if (c.kind == Kind::AntisymmetricSine) {
                EXPECT_EQ(a[0], 0.0);
            }
        }
    }
}

// The butterfly and split stages in their portable form, the one that runs where the processor
// lacks AVX2; the plain CFFT picks the AVX2 form where it can.
struct CPortableStages : CFFT
{
    void ComplexButterflies(int n, double* a, double* w) override
    {
        FFTKernels::ButterfliesPortable(n, a, w);
    }
    void RealSplit(int n, double* a, int nc, double* ct) override
    {
        FFTKernels::RealSplitPortable(n, a, nc, ct);
    }
};

TEST(FFTTest, EveryTransformMatchesItsDefiningSumFromSmallestLengthTo4096)
{
    // The sweep runs twice: first with the stages CFFT picks on this processor, then forced to the
    // portable ones, so both forms are held to Direct.
    CFFT fft;
    ExpectEveryTransformMatchesItsDefiningSum(fft);
    SCOPED_TRACE("portable stages");
    CPortableStages portable;
    ExpectEveryTransformMatchesItsDefiningSum(portable);
}

// Both forms of each stage on the same data: tables exactly as long as the transform needs and
// tables left by a longer transform, the real split with the stride of the real transform (table
// of n/4) and of the cosine transforms (table of n).
TEST(FFTTest, Avx2AndPortableStagesAgree)
{
    if (!FFTKernels::HasAvx2Fma())
        GTEST_SKIP() << "no AVX2 with FMA on this processor";
    CFFT fft;
    for (int n = 4; n <= 8192; n *= 2) {
        for (int tableFactor : {1, 4}) {
            SCOPED_TRACE("n=" + std::to_string(n) + " table for " +
                         std::to_string(tableFactor * n));
            // For n = 8 with factor 4, the tables are built for 32, and the real split is tried
            // with nc = 8 and nc = 32.
            const int tableN = tableFactor * n;
            std::vector<int> ip(CFFT::IpSize(tableN), 0);
            std::vector<double> w(CFFT::CosineWorkSize(tableN), 0.0);
            fft.MakeTwiddleTable(std::max(tableN / 4, 1), ip.data(), w.data());
            // ip[0] comes back as the twiddle length, and the cosine table is built right after it
            // at w + nw.
            const int nw = ip[0];

            const std::vector<double> x = RandomVector(n, 17 * n + tableFactor);
            std::vector<double> portable = x, avx = x;
            FFTKernels::ButterfliesPortable(n, portable.data(), w.data());
            // Both forms start from the same x and the same table, so only rounding may differ.
            FFTKernels::ButterfliesAvx2(n, avx.data(), w.data());
            EXPECT_LT(RelativeError(avx, portable), 1e-14) << "butterflies";

            for (int nc : {tableN / 4, tableN}) {
                // Splits are tried only from n = 8 on.
                if (nc < 1 || n < 8)
                    continue;
                fft.MakeCosineTable(nc, ip.data(), w.data() + nw);
                // Both copies are reset to x, since the butterflies above changed them.
                portable = x;
                avx = x;
                FFTKernels::RealSplitPortable(n, portable.data(), nc, w.data() + nw);
                FFTKernels::RealSplitAvx2(n, avx.data(), nc, w.data() + nw);
                EXPECT_LT(RelativeError(avx, portable), 1e-15) << "real split, nc=" << nc;
            }
        }
    }
}

TEST(FFTTest, ComplexAndRealTransformsMatchFftwUpTo65536)
{
    CFFT fft;
    Work work(65536);
    // Lengths of 4, 16, ..., 65536 doubles.
    for (int n = 4; n <= 65536; n *= 4) {
        SCOPED_TRACE("n=" + std::to_string(n));
        // Complex, both signs. FFTW_FORWARD is exp(-...), our isgn >= 0 is exp(+...).
        for (int isgn : {1, -1}) {
            std::vector<double> a = RandomVector(n, 7 * n + isgn);
            std::vector<double> ref = a;
            // The plan works in place on ref, reading its doubles as n/2 complex pairs.
            // FFTW_ESTIMATE does not overwrite the array while planning. Neither side scales its
            // result, so the outputs compare directly.
            fftw_plan plan =
                fftw_plan_dft_1d(n / 2, reinterpret_cast<fftw_complex*>(ref.data()),
                                 reinterpret_cast<fftw_complex*>(ref.data()),
                                 isgn >= 0 ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_ESTIMATE);
            fftw_execute(plan);
            fftw_destroy_plan(plan);
            fft.ComplexFFT(n, isgn, a.data(), work.ip.data(), work.w.data());
            EXPECT_LT(RelativeError(a, ref), kTolerance);
        }
        // Real forward: FFTW's r2c gives R[k] - i I[k] for our layout.
        std::vector<double> a = RandomVector(n, 11 * n);
        std::vector<double> in = a;
        // r2c writes n/2 + 1 values for k = 0 .. n/2. Only the real parts are kept at k = 0 and
        // n/2, where the imaginary parts are zero.
        std::vector<fftw_complex> out(n / 2 + 1);
        fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
        fftw_execute(plan);
        fftw_destroy_plan(plan);
        std::vector<double> ref(n);
        ref[0] = out[0][0];
        ref[1] = out[n / 2][0];
        for (int k = 1; k < n / 2; ++k) {
            ref[2 * k] = out[k][0];
            ref[2 * k + 1] = -out[k][1];
        }
        fft.RealFFT(n, 1, a.data(), work.ip.data(), work.w.data());
        EXPECT_LT(RelativeError(a, ref), kTolerance);
    }
}

// The inverse identities: real forward, inverse and 2/n; cosine inverse then a[0] *= 0.5, forward
// and 2/n; the symmetric cosine with both ends halved and 2/n; the same for the sine pairs.
TEST(FFTTest, RoundTripsReturnTheInput)
{
    CFFT fft;
    Work work(4096);
    for (int n = 2; n <= 4096; n *= 2) {
        SCOPED_TRACE("n=" + std::to_string(n));
        // n + 1 values give the symmetric cosine its a[n]; the other transforms take the first n.
        const std::vector<double> x = RandomVector(n + 1, 3 * n);
        // Each forward and inverse pair multiplies the input by n/2, which 2/n undoes.
        const double scale = 2.0 / n;

        std::vector<double> a(x.begin(), x.begin() + n);
        fft.RealFFT(n, 1, a.data(), work.ip.data(), work.w.data());
        fft.RealFFT(n, -1, a.data(), work.ip.data(), work.w.data());
        for (double& v : a)
            v *= scale;
        EXPECT_LT(RelativeError(a, std::vector<double>(x.begin(), x.begin() + n)), kTolerance)
            << "real";

        a.assign(x.begin(), x.begin() + n);
        fft.CosineTransform(n, -1, a.data(), work.ip.data(), work.w.data());
        // The forward cosine sum takes a[0] at full weight, while the identity needs it at half,
        // so it is halved between the two transforms.
        a[0] *= 0.5;
        fft.CosineTransform(n, 1, a.data(), work.ip.data(), work.w.data());
        for (double& v : a)
            v *= scale;
        EXPECT_LT(RelativeError(a, std::vector<double>(x.begin(), x.begin() + n)), kTolerance)
            << "cosine";

        // DST-II then DST-III: the S[n] term (kept in a[0]) carries half weight.
        a.assign(x.begin(), x.begin() + n);
        fft.SineTransform(n, -1, a.data(), work.ip.data(), work.w.data());
        a[0] *= 0.5;
        fft.SineTransform(n, 1, a.data(), work.ip.data(), work.w.data());
        for (double& v : a)
            v *= scale;
        EXPECT_LT(RelativeError(a, std::vector<double>(x.begin(), x.begin() + n)), kTolerance)
            << "sine";

        // With both end terms at full weight in the sum, the ends must be halved before and after
        // the second transform; halving them only before gives the ends back doubled.
        a = x;
        fft.SymmetricCosineTransform(n, a.data(), work.t.data(), work.ip.data(), work.w.data());
        a[0] *= 0.5;
        a[n] *= 0.5;
        fft.SymmetricCosineTransform(n, a.data(), work.t.data(), work.ip.data(), work.w.data());
        a[0] *= 0.5;
        a[n] *= 0.5;
        for (double& v : a)
            v *= scale;
        EXPECT_LT(RelativeError(a, x), kTolerance) << "symmetric cosine";

        // Matches the antisymmetric sine's smallest length in kCases; position 0 is again left out
        // of the comparison.
        if (n >= 4) {
            a.assign(x.begin(), x.begin() + n);
            fft.AntisymmetricSineTransform(n, a.data(), work.t.data(), work.ip.data(),
                                           work.w.data());
            fft.AntisymmetricSineTransform(n, a.data(), work.t.data(), work.ip.data(),
                                           work.w.data());
            for (double& v : a)
                v *= scale;
            EXPECT_LT(RelativeError(a, std::vector<double>(x.begin(), x.begin() + n), 1),
                      kTolerance)
                << "antisymmetric sine";
        }
    }
}

TEST(FFTTest, RealTransformOfKnownSignals)
{
    CFFT fft;
    Work work(256);
    const int n = 256;
    // For a constant, only the k = 0 sum survives: 256 * 0.75 = 192 exactly.
    std::vector<double> a(n, 0.75);
    fft.RealFFT(n, 1, a.data(), work.ip.data(), work.w.data());
    EXPECT_DOUBLE_EQ(a[0], 256 * 0.75);
    for (int i = 1; i < n; ++i)
        EXPECT_NEAR(a[i], 0.0, 1e-12) << i;

    const double pi = std::acos(-1.0);
    for (int f : {1, 5, 64, 127}) {
        for (bool sine : {false, true}) {
            SCOPED_TRACE("f=" + std::to_string(f) + (sine ? " sine" : " cosine"));
            for (int j = 0; j < n; ++j)
                a[j] = sine ? std::sin(2 * pi * f * j / n) : std::cos(2 * pi * f * j / n);
            fft.RealFFT(n, 1, a.data(), work.ip.data(), work.w.data());
            const int peak = sine ? 2 * f + 1 : 2 * f;
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(a[i], i == peak ? n / 2.0 : 0.0, 1e-11) << i;
        }
    }
}

TEST(FFTTest, ComplexTransformOfOneOrTwoPointsIgnoresTheSign)
{
    CFFT fft;
    Work work(8);
    // n = 2 is one complex point and n = 4 is two. Their only factors, exp(±i pi jk), are ±1 for
    // either sign, so both directions must agree bit for bit.
    for (int n : {2, 4}) {
        std::vector<double> plus = {0.5, -1.25, 2.0, 0.75};
        plus.resize(n);
        std::vector<double> minus = plus;
        fft.ComplexFFT(n, 1, plus.data(), work.ip.data(), work.w.data());
        fft.ComplexFFT(n, -1, minus.data(), work.ip.data(), work.w.data());
        EXPECT_EQ(plus, minus) << n;
    }
}

TEST(FFTTest, TablesAreBuiltOnceAndGrowForLongerTransforms)
{
    CFFT fft;
    Work work(1024);
    // -7 marks the w entries that no table has written.
    std::fill(work.w.begin(), work.w.end(), -7.0);
    const std::vector<double> x = RandomVector(256, 5);

    std::vector<double> first = x;
    fft.RealFFT(256, 1, first.data(), work.ip.data(), work.w.data());
    // For n = 256, ip[0] and ip[1] both read 64 = n/4: twiddles fill w[0..63], the cosine table
    // fills w[64..127], and w[128] still holds the marker.
    EXPECT_EQ(work.ip[0], 64);
    EXPECT_EQ(work.ip[1], 64);
    EXPECT_EQ(work.w[0], 1.0);
    EXPECT_EQ(work.w[64], 0.5); // cosine table starts right after the twiddles
    EXPECT_EQ(work.w[128], -7.0);
    const std::vector<double> tables(work.w.begin(), work.w.begin() + 128);

    // A second call of the same length rebuilds nothing and gives the identical result.
    std::vector<double> second = x;
    fft.RealFFT(256, 1, second.data(), work.ip.data(), work.w.data());
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::vector<double>(work.w.begin(), work.w.begin() + 128), tables);
    // A corrupted w[0] exposes any rebuild, since rebuilding the tables would restore it.
    work.w[0] = 42.0;
    std::vector<double> third = x;
    fft.RealFFT(128, 1, third.data(), work.ip.data(), work.w.data());
    EXPECT_EQ(work.w[0], 42.0) << "a shorter transform must reuse the tables";
    EXPECT_EQ(work.ip[0], 64);
    // Restored so the tables are exactly as built before the longer call.
    work.w[0] = 1.0;

    // A longer transform grows both tables.
    std::vector<double> longer = RandomVector(1024, 6);
    fft.RealFFT(1024, 1, longer.data(), work.ip.data(), work.w.data());
    // 1024 / 4 = 256 for both lengths.
    EXPECT_EQ(work.ip[0], 256);
    EXPECT_EQ(work.ip[1], 256);

    // ip[0] = 0 forces a rebuild.
    work.ip[0] = 0;
    std::fill(work.w.begin(), work.w.end(), 0.0);
    std::vector<double> again = x;
    fft.RealFFT(256, 1, again.data(), work.ip.data(), work.w.data());
    EXPECT_EQ(again, first);
}

TEST(FFTTest, InterleavedLengthsAndKindsShareOneSetOfTables)
{
    CFFT fft;
    Work shared(2048);
    const Kind kinds[] = {Kind::RealForward,       Kind::ComplexForward,  Kind::CosineForward,
                          Kind::SineInverse,       Kind::SymmetricCosine, Kind::ComplexBackward,
                          Kind::AntisymmetricSine, Kind::CosineInverse};
    // 11 lengths against 8 kinds over 3 rounds make 33 steps, and no kind-length pair repeats
    // among them.
    const int lengths[] = {256, 2048, 16, 512, 8, 1024, 64, 4, 128, 2048, 32};
    int step = 0;
    for (int round = 0; round < 3; ++round) {
        for (int n : lengths) {
            // step is incremented before it seeds the input, so the seeds run 1 .. 33.
            const Kind kind = kinds[step++ % std::size(kinds)];
            SCOPED_TRACE(std::string(KindName(kind)) + " n=" + std::to_string(n));
            std::vector<double> a = RandomVector(InputSize(kind, n), step);
            std::vector<double> b = a;
            RunTransform(fft, kind, n, a, shared);
            // A fresh Work builds its tables from nothing for this one call. a must match b bit
            // for bit, whatever the shared tables were built for earlier.
            Work fresh(2048);
            RunTransform(fft, kind, n, b, fresh);
            EXPECT_EQ(a, b);
        }
    }
}

// A subclass may replace one stage; the public transforms must go through the virtual table.
TEST(FFTTest, StagesAreCalledThroughTheVirtualTable)
{
    // Counts each stage call and forwards it to CFFT's own, so results are unchanged.
    struct CCounting : CFFT
    {
        int butterflies = 0, splits = 0, reversals = 0;
        void ComplexButterflies(int n, double* a, double* w) override
        {
            ++butterflies;
            CFFT::ComplexButterflies(n, a, w);
        }
        void RealSplit(int n, double* a, int nc, double* ct) override
        {
            ++splits;
            CFFT::RealSplit(n, a, nc, ct);
        }
        void BitReversal(int n, int* ip, double* a) override
        {
            ++reversals;
            CFFT::BitReversal(n, ip, a);
        }
    } fft;
    Work work(256);
    std::vector<double> a = RandomVector(256, 9);
    fft.RealFFT(256, 1, a.data(), work.ip.data(), work.w.data());
    // One RealFFT of 256 makes one butterfly pass and one real split.
    EXPECT_EQ(fft.butterflies, 1);
    EXPECT_EQ(fft.splits, 1);
    EXPECT_EQ(fft.reversals, 2); // the twiddle table and the data
}

} // namespace
