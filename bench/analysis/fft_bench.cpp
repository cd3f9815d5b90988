// RealFFT against FFTW's real-to-complex transform of the same length, planned with FFTW_MEASURE.
// The analyser transforms one 256-sample block per frame.
#include "analysis/fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <vector>

namespace {

// A fixed mix of two sinusoids, so every run and every transform works on the same input of any
// length.
std::vector<double> Signal(int n)
{
    std::vector<double> x(n);
    for (int j = 0; j < n; ++j)
        x[j] = std::sin(0.37 * j) + 0.25 * std::cos(1.9 * j);
    return x;
}

void BM_RealFFT(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CFFT fft;
    std::vector<int> ip(CFFT::IpSize(n), 0);
    std::vector<double> w(CFFT::RealWorkSize(n));
    const std::vector<double> input = Signal(n);
    std::vector<double> a = input;
    fft.RealFFT(n, 1, a.data(), ip.data(), w.data()); // build the tables once
    for (auto _ : state) {
        // The transform works in place on a, so the input is restored before each turn; without it
        // each turn would transform the previous turn's output.
        a = input;
        fft.RealFFT(n, 1, a.data(), ip.data(), w.data());
        // These keep the compiler from dropping the transform whose result is never read.
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
}

void BM_FftwR2C(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    double* in = fftw_alloc_real(n);
    // A real transform of n points yields n/2+1 complex bins, from 0 to n/2 inclusive.
    fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
    // FFTW_MEASURE tries transforms on the arrays while planning and overwrites them, so the input
    // is copied in only afterwards, inside the loop.
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    const std::vector<double> input = Signal(n);
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), in); // the same copy-in as the peer
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    fftw_free(out);
    fftw_free(in);
}

void BM_ComplexFFT(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CFFT fft;
    std::vector<int> ip(CFFT::IpSize(n), 0);
    // Here n counts doubles: 512 doubles are 256 complex points, real and imaginary parts
    // interleaved.
    std::vector<double> w(CFFT::ComplexWorkSize(n));
    const std::vector<double> input = Signal(n);
    std::vector<double> a = input;
    fft.ComplexFFT(n, 1, a.data(), ip.data(), w.data());
    for (auto _ : state) {
        a = input;
        fft.ComplexFFT(n, 1, a.data(), ip.data(), w.data());
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
}

void BM_FftwComplex(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    fftw_complex* data = fftw_alloc_complex(n / 2);
    // An in-place transform of n/2 complex points, the same count CFFT transforms from n doubles.
    fftw_plan plan = fftw_plan_dft_1d(n / 2, data, data, FFTW_BACKWARD, FFTW_MEASURE);
    const std::vector<double> input = Signal(n);
    for (auto _ : state) {
        // The n doubles fill the n/2 complex slots as interleaved real and imaginary pairs.
        std::copy(input.begin(), input.end(), reinterpret_cast<double*>(data));
        fftw_execute(plan);
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    fftw_free(data);
}

} // namespace

// 256 is the analyser's block; 4096 is the padded length of the Welch peer in the accuracy
// benchmark.
BENCHMARK(BM_RealFFT)->Arg(256)->Arg(4096);
BENCHMARK(BM_FftwR2C)->Arg(256)->Arg(4096);
BENCHMARK(BM_ComplexFFT)->Arg(512);
BENCHMARK(BM_FftwComplex)->Arg(512);

BENCHMARK_MAIN();
