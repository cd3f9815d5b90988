// FFTKernels: the inner loops of CFFT's butterfly and real-split stages, in a portable form (SSE2
// on x86-64, plain vector code elsewhere) and in an AVX2 + FMA form that CFFT picks at run time
// where the processor has both. The two forms compute the same stage and agree up to rounding;
// both are exposed so that tests can hold them against each other on any machine.
//
// Arguments and data layout are those of CFFT::ComplexButterflies and CFFT::RealSplit: n counts
// doubles, a holds n/2 interleaved complex points and is transformed in place, w is the
// bit-reversed twiddle table and ct the cosine table of the caller's work area.
#pragma once

namespace FFTKernels {

// True where the AVX2 forms may run (x86-64 with AVX2 and FMA). Cheap to call.
bool HasAvx2Fma();

void ButterfliesPortable(int n, double* a, const double* w);
void RealSplitPortable(int n, double* a, int nc, const double* ct);

// Only to be called when HasAvx2Fma() is true. ButterfliesAvx2 handles n >= 32 and falls back to
// the portable form below that; RealSplitAvx2 handles every n.
void ButterfliesAvx2(int n, double* a, const double* w);
void RealSplitAvx2(int n, double* a, int nc, const double* ct);

} // namespace FFTKernels
