// Accuracy, not speed: how far the sequence frequency and the refined frequency of kelvora-analyse
// lie from the truth on demo videos from kelvora-demovideo, beside a peer computed on the same
// sampled signals: Welch's method as an optical-flow tremor tool applies it to its motion signal
// (256-frame Hann segments, half overlapping, mean removed, zero-padded to 4096 points, the
// largest bin of the band placed by a parabola through it and its neighbours).
//
// The videos vary one thing at a time around a base (amplitude 1 px, noise 2 levels, mjpeg):
// frequencies off the analyser's bins at 24 to 60 fps, noise and sub-pixel amplitudes, codecs.
// Each video is one benchmark with the three errors (Hz) as counters; the medians and 90th
// percentiles of each group follow the table. The aim: the refined frequency's median error at
// most the peer's. The videos are made once and kept in /tmp/kelvora-accuracy/.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/fft.h"
#include "support/childprocess.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// The length of each demo video: 288 frames at 24 fps, 720 at 60 fps.
constexpr double kSeconds = 12.0;
// The lower edge of the peer's search band in Hz; the band reaches up to just below the Nyquist
// frequency.
constexpr double kBandLow = 3.0;

// One demo video's settings; group names the sweep it belongs to in the summary table.
struct CVideo
{
    std::string group;
    double frequency;
    int fps;
    double amplitude;
    double noise;
    std::string codec;

    // The file stem and benchmark name, e.g. 3.71 Hz, 24 fps, 1 px, noise 2, mjpeg gives
    // "3.71Hz-24fps-1.0px-noise2.0-mjpeg", so a kept file is found again under the same settings.
    std::string Name() const
    {
        char text[160];
        std::snprintf(text, sizeof text, "%.2fHz-%dfps-%.1fpx-noise%.1f-%s", frequency, fps,
                      amplitude, noise, codec.c_str());
        return text;
    }
};

std::vector<CVideo> Videos()
{
    // 5 rates times 5 frequencies, 3 noises times 3 amplitudes, and 3 codecs: 37 videos.
    std::vector<CVideo> videos;
    for (int fps : {24, 25, 30, 50, 60})
        for (double f : {3.71, 5.55, 7.38, 9.13, 10.46})
            videos.push_back({"rates", f, fps, 1.0, 2.0, "mjpeg"});
    for (double noise : {0.5, 4.0, 8.0})
        for (double amplitude : {0.3, 0.6, 1.5})
            videos.push_back({"noise+amplitude", 6.27, 25, amplitude, noise, "mjpeg"});
    for (const char* codec : {"mpeg4", "libx264", "ffv1"})
        videos.push_back({"codecs", 8.21, 30, 1.0, 2.0, codec});
    return videos;
}

using BenchSupport::RunChild;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number after "key": in the JSON text; NaN when absent or null.
double JsonNumber(const std::string& text, const std::string& key)
{
    // The key must be followed by a colon and exactly one space; the first match in the text wins.
    const size_t at = text.find("\"" + key + "\": ");
    if (at == std::string::npos)
        return NAN;
    // Skips the key and its two quotes, the colon and the space.
    const char* start = text.c_str() + at + key.size() + 4;
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    // strtod consumes nothing on null, so a null value also gives NaN.
    return end == start ? NAN : value;
}

// The peer on the sampled signals (rows of frames, one column per point): frequency in Hz.
double PeerFrequency(const std::vector<std::vector<double>>& points, double fps)
{
    constexpr int kSegment = 256;
    constexpr int kFft = 4096;
    const int length = points.empty() ? 0 : int(points[0].size());
    // Shorter signals use a single segment of their own length; under 8 samples there is no
    // estimate.
    const int segment = std::min(kSegment, length);
    if (segment < 8)
        return NAN;
    std::vector<double> window(static_cast<size_t>(segment));
    for (int j = 0; j < segment; ++j)
        window[size_t(j)] = 0.5 - 0.5 * std::cos(2.0 * M_PI * j / segment); // periodic Hann
    std::vector<double> power(kFft / 2 + 1, 0.0);
    CFFT fft;
    std::vector<int> ip(size_t(CFFT::IpSize(kFft)), 0);
    std::vector<double> w(size_t(CFFT::RealWorkSize(kFft)), 0.0);
    std::vector<double> a(kFft);
    for (const std::vector<double>& x : points) {
        // Half-overlapping segments; a tail shorter than a segment is left out. With 720 samples
        // (60 fps) the starts are 0, 128, 256 and 384, and the last 80 samples go unused; with 288
        // samples only the start 0 fits.
        for (int start = 0; start + segment <= length; start += segment / 2) {
            double mean = 0.0;
            for (int j = 0; j < segment; ++j)
                mean += x[size_t(start + j)];
            mean /= segment;
            // The whole buffer is cleared each turn because the transform overwrote it; the zeros
            // pad 256 samples to 4096 points, a bin spacing of fps/4096, e.g. 30/4096 ≈ 0.0073 Hz.
            std::fill(a.begin(), a.end(), 0.0);
            for (int j = 0; j < segment; ++j)
                a[size_t(j)] = (x[size_t(start + j)] - mean) * window[size_t(j)];
            fft.RealFFT(kFft, 1, a.data(), ip.data(), w.data());
            // Bin k's real and imaginary parts are read from a[2k] and a[2k+1]; bin 0 is skipped.
            // Powers add up over every point and segment, which leaves the largest bin where it
            // is.
            for (int k = 1; k < kFft / 2; ++k)
                power[size_t(k)] += a[size_t(2 * k)] * a[size_t(2 * k)] +
                                    a[size_t(2 * k + 1)] * a[size_t(2 * k + 1)];
        }
    }
    // At 30 fps, 3/30*4096 = 409.6 rounds up to bin 410, about 3.003 Hz; high is bin 2047 at any
    // rate.
    const int low = int(std::ceil(kBandLow / fps * kFft));
    const int high = std::min(kFft / 2 - 1, int(std::floor(0.5 * kFft)));
    int best = low;
    for (int k = low; k <= high; ++k)
        if (power[size_t(k)] > power[size_t(best)])
            best = k;
    double delta = 0.0;
    // best is at most 2047, so best+1 stays inside the 2049 bins.
    if (best > 0 && best < kFft / 2) {
        const double l = power[size_t(best - 1)], c = power[size_t(best)],
                     r = power[size_t(best + 1)];
        const double curvature = l - 2.0 * c + r;
        // Only a peak (negative curvature) is refined, by at most half a bin. With l=1, c=4, r=3:
        // curvature -4, delta 0.5*(1-3)/(-4) = 0.25, towards the larger neighbour.
        if (curvature < 0.0)
            delta = std::clamp(0.5 * (l - r) / curvature, -0.5, 0.5);
    }
    return (best + delta) * fps / kFft;
}

// 25 points per row after the frame column; a short row gives no signals, and an unreadable file
// gives 25 empty ones, both of which make PeerFrequency return NaN.
std::vector<std::vector<double>> ReadSignals(const fs::path& path)
{
    std::vector<std::vector<double>> points(25);
    std::stringstream in(ReadFile(path));
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::stringstream cells(line);
        std::string cell;
        std::getline(cells, cell, ','); // frame
        for (auto& point : points) {
            if (!std::getline(cells, cell, ','))
                return {};
            point.push_back(std::stod(cell));
        }
    }
    return points;
}

// The absolute errors in Hz of the three estimates, one entry per video.
struct CErrors
{
    std::vector<double> main, refined, peer;
};
// Static so the benchmarks fill it while running and main reads it afterwards; the map prints the
// groups sorted by name.
std::map<std::string, CErrors>& Groups()
{
    static std::map<std::string, CErrors> groups;
    return groups;
}
std::vector<std::string>& Lines()
{
    static std::vector<std::string> lines;
    return lines;
}

void BM_Accuracy(benchmark::State& state, const CVideo& video)
{
    const fs::path folder = "/tmp/kelvora-accuracy";
    fs::create_directories(folder);
    const fs::path file = folder / (video.Name() + ".avi");
    // The video is written under a partial name and renamed only when complete, so an interrupted
    // run leaves no file that the exists check would accept.
    if (!fs::exists(file)) {
        const fs::path partial = folder / (video.Name() + ".part.avi");
        char number[6][32];
        std::snprintf(number[0], 32, "%d", video.fps);
        std::snprintf(number[1], 32, "%g", video.frequency);
        std::snprintf(number[2], 32, "%g", video.amplitude);
        std::snprintf(number[3], 32, "%g", video.noise);
        std::snprintf(number[4], 32, "%g", kSeconds);
        if (!RunChild("kelvora-demovideo",
                      {"--width", std::to_string(kWidth), "--height", std::to_string(kHeight),
                       "--fps", number[0], "--frequency", number[1], "--amplitude", number[2],
                       "--noise", number[3], "--seconds", number[4], "--codec", video.codec,
                       partial.string()})) {
            state.SkipWithError("kelvora-demovideo failed");
            return;
        }
        fs::rename(partial, file);
    }
    const fs::path json = folder / (video.Name() + ".json");
    const fs::path signals = folder / (video.Name() + "-signals.csv");
    // Iterations(1) runs the analysis once; it writes the JSON result and the sampled signals that
    // the peer reads.
    for (auto _ : state) {
        if (!RunChild("kelvora-analyse",
                      {"--json", json.string(), "--signals", signals.string(), file.string()})) {
            state.SkipWithError("kelvora-analyse failed");
            return;
        }
    }
    const std::string text = ReadFile(json);
    const double main = JsonNumber(text, "sequence_frequency");
    const double refined = JsonNumber(text, "refined");
    const double peer = PeerFrequency(ReadSignals(signals), video.fps);
    const double errors[3] = {std::fabs(main - video.frequency),
                              std::fabs(refined - video.frequency),
                              std::fabs(peer - video.frequency)};
    state.counters["main_err_Hz"] = errors[0];
    state.counters["refined_err_Hz"] = errors[1];
    state.counters["peer_err_Hz"] = errors[2];
    // Each video also counts in "all", which holds every video that ran.
    for (const std::string& group : {video.group, std::string("all")}) {
        CErrors& g = Groups()[group];
        g.main.push_back(errors[0]);
        g.refined.push_back(errors[1]);
        g.peer.push_back(errors[2]);
    }
    std::string warnings;
    // Gathers every "code" string in the JSON as a warning; 9 is the length of the quoted key with
    // its colon, space and opening quote.
    for (size_t at = text.find("\"code\": \""); at != std::string::npos;
         at = text.find("\"code\": \"", at + 1)) {
        const size_t start = at + 9;
        warnings += " " + text.substr(start, text.find('"', start) - start);
    }
    char line[256];
    std::snprintf(line, sizeof line, "%-44s main %.4f  refined %.4f  peer %.4f %s",
                  video.Name().c_str(), errors[0], errors[1], errors[2],
                  warnings.empty() ? "" : ("warnings:" + warnings).c_str());
    Lines().push_back(line);
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    // Linear interpolation at p*(n-1): with 5 values and p = 0.9, at = 3.6 gives 0.4*v[3] +
    // 0.6*v[4]; with 4 values the median averages v[1] and v[2].
    const double at = p * double(values.size() - 1);
    const size_t i = size_t(at);
    const double t = at - double(i);
    return i + 1 < values.size() ? values[i] * (1 - t) + values[i + 1] * t : values[i];
}

} // namespace

int main(int argc, char** argv)
{
    // Each video becomes its own benchmark, its settings captured by value, and is registered
    // before Initialize so the command-line filters apply to it.
    for (const CVideo& video : Videos())
        benchmark::RegisterBenchmark(
            ("BM_Accuracy/" + video.Name()).c_str(),
            [video](benchmark::State& state) { BM_Accuracy(state, video); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The tables are printed after every benchmark has run and filled Groups and Lines.
    std::printf("\nAbsolute error against the truth, Hz (median / 90th percentile):\n");
    std::printf("%-18s %5s  %-17s %-17s %-17s\n", "group", "count", "sequence (main)", "refined",
                "peer (Welch 256)");
    for (const auto& [name, g] : Groups())
        std::printf("%-18s %5zu  %.4f / %.4f   %.4f / %.4f   %.4f / %.4f\n", name.c_str(),
                    g.main.size(), Percentile(g.main, 0.5), Percentile(g.main, 0.9),
                    Percentile(g.refined, 0.5), Percentile(g.refined, 0.9), Percentile(g.peer, 0.5),
                    Percentile(g.peer, 0.9));
    std::printf("\nPer video:\n");
    for (const std::string& line : Lines())
        std::printf("%s\n", line.c_str());
    return 0;
}
