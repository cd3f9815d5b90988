// CFFT: in-place discrete Fourier, cosine and sine transforms of power-of-two length.
//
// A radix-4 Cooley-Tukey engine with a separate bit-reversal pass and precomputed twiddle and
// cosine tables. The object holds no state: every table lives in the caller's work areas ip and w,
// which the caller keeps between calls and clears once with ip[0] = 0. Transforms of different
// lengths may be interleaved with one pair of work areas; the tables grow when a longer transform
// comes. No transform allocates. All transforms are unnormalised. The butterfly and real-split
// stages run on AVX2 with FMA where the processor has both and on SSE2 otherwise (fftkernels.h);
// the results agree to rounding.
//
// Lengths n count doubles and must be powers of two. A complex sequence of n/2 points is stored
// interleaved: a[2j] real part, a[2j+1] imaginary part.
//
// Work area sizes for a transform of length n (see the helpers below):
//   ip: 2 + sqrt(n) ints at most (2 + sqrt(n/2) for a real transform);
//   w:  n/4 doubles for ComplexFFT, n/2 for RealFFT, n*5/4 for the cosine and sine transforms,
//       n*5/8 for the symmetric transforms;
//   t:  n/2 + 1 doubles, scratch of the two symmetric transforms only.
// When lengths are interleaved, w must hold the larger twiddle table plus the larger cosine table.
//
// Not thread-safe per work area: two threads may share one CFFT but not one ip/w pair.
#pragma once

class CFFT
{
public:
    // The public transforms call the table and butterfly stages through the virtual table, so a
    // subclass may replace a single stage. Keep the order of these declarations.

    // Complex DFT of n/2 points: X[k] = sum x[j] exp(+2 pi i jk/(n/2)) for isgn >= 0, the same with
    // exp(-...) for isgn < 0.
    virtual void ComplexFFT(int n, int isgn, double* a, int* ip, double* w);
    // Real DFT of n samples. Forward (isgn >= 0) output: a[2k] = R[k], a[2k+1] = I[k] (0 < k <
    // n/2), a[1] = R[n/2], with R[k] = sum a[j] cos(2 pi jk/n), I[k] = sum a[j] sin(2 pi jk/n). The
    // inverse (isgn < 0) takes that layout and returns n/2 times the samples.
    virtual void RealFFT(int n, int isgn, double* a, int* ip, double* w);
    // isgn >= 0: C[k] = sum_{j<n} a[j] cos(pi j (k+1/2)/n); isgn < 0: C[k] = sum a[j] cos(pi
    // (j+1/2) k/n).
    virtual void CosineTransform(int n, int isgn, double* a, int* ip, double* w);
    // isgn >= 0: S[k] = sum_{j=1..n} A[j] sin(pi j (k+1/2)/n), A[j] = a[j] for j < n, A[n] = a[0];
    // isgn < 0: S[k] = sum_{j<n} a[j] sin(pi (j+1/2) k/n) for 0 < k <= n, S[n] stored in a[0].
    virtual void SineTransform(int n, int isgn, double* a, int* ip, double* w);
    // C[k] = sum_{j=0..n} a[j] cos(pi jk/n) for 0 <= k <= n; a holds n + 1 values. Both end terms
    // carry full weight, so the inverse halves a[0] and a[n] before and after a second transform
    // and multiplies by 2/n.
    virtual void SymmetricCosineTransform(int n, double* a, double* t, int* ip, double* w);
    // S[k] = sum_{j=1..n-1} a[j] sin(pi jk/n) into a[1..n-1]; a[0] is set to 0.
    virtual void AntisymmetricSineTransform(int n, double* a, double* t, int* ip, double* w);

    // Builds the twiddle table of nw values at w; sets ip[0] = nw and invalidates the cosine table
    // (ip[1] = 1).
    virtual void MakeTwiddleTable(int nw, int* ip, double* w);
    // Builds the cosine table of nc values at ct (normally w + ip[0]); sets ip[1] = nc.
    virtual void MakeCosineTable(int nc, int* ip, double* ct);
    // Bit-reversal permutation of the n/2 complex points of a; ip is the caller's ip + 2.
    virtual void BitReversal(int n, int* ip, double* a);
    // The radix-4 butterfly passes of the complex transform (positive exponent) on bit-reversed
    // data.
    virtual void ComplexButterflies(int n, double* a, double* w);
    // Turns a half-length complex transform into a real one (and back on conjugated data).
    virtual void RealSplit(int n, double* a, int nc, double* ct);

    // Pair rotations of the cosine and sine transforms.
    void CosineSplit(int n, double* a, int nc, double* ct);
    void SineSplit(int n, double* a, int nc, double* ct);

    virtual ~CFFT() = default;

    // Sizes of the work areas for one transform of length n (n a power of two).
    static int IpSize(int n);            // enough for every transform of length n
    static int RealWorkSize(int n);      // w for RealFFT
    static int ComplexWorkSize(int n);   // w for ComplexFFT
    static int CosineWorkSize(int n);    // w for CosineTransform / SineTransform
    static int SymmetricWorkSize(int n); // w for the symmetric transforms
};
