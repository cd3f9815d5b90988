// Whole-video tremor analysis through the video toolkit (FFmpeg source, queue, worker, analyser
// with its overlay, a sink that drops the pictures), in frames per second, beside FFmpeg's
// decode-only speed of the same file with the same decoder threading, and beside the pipeline
// with no processing at all (decoding, conversion to 24-bit rows, queue, worker), and beside the
// analysis without the overlay and with only the rows it reads converted, as a batch analysis
// without export runs it. The analysis and the overlay should cost less than the decoding.
//
// BatchToolAgainstFFmpeg times the batch tool itself, a process per video as a study runs it, in
// turns with the ffmpeg program decoding (or transcoding) the same minute of H.264.
//
// PeakMemory runs kelvora-analyse as a child on a 1-minute and a 10-minute 720p video and reports
// each child's peak resident set (VmHWM, from wait4): the analyser's histories are a few bytes per
// frame, so the peak should not grow with the length beyond them.
//
// The videos are made once with kelvora-demovideo (beside this program) and kept in /tmp.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "analysis/videofilter.h"
#include "support/childprocess.h"
#include "videotoolkit/ffmpegtools.h"
#include "videotoolkit/videosource.h"
#include "videotoolkit/videotoolkit.h"

namespace {

namespace fs = std::filesystem;
using CVI = CVideoToolkitInterface;

using BenchSupport::ProcessCpuSeconds;
using BenchSupport::RunChild;

// A demo video made on first use: /tmp/kelvora-bench-<name>.avi.
std::string DemoVideo(const std::string& name, int width, int height, double seconds)
{
    const std::string path = "/tmp/kelvora-bench-" + name + ".avi";
    if (fs::exists(path))
        return path;
    const std::string partial = path + ".part.avi";
    if (!RunChild("kelvora-demovideo",
                  {"--width", std::to_string(width), "--height", std::to_string(height),
                   "--seconds", std::to_string(seconds), partial}))
        return {};
    fs::rename(partial, path);
    return path;
}

struct COutputDeleter
{
    void operator()(AVFormatContext* context) const
    {
        if (context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

// The 10-minute video: the 1-minute one ten times over, its packets copied with new timestamps
// (the demo's compressor codes every frame on its own), which is much faster than rendering.
std::string LongVideo(const std::string& oneMinute)
{
    const std::string path = "/tmp/kelvora-bench-720p-10min.avi";
    if (fs::exists(path) || oneMinute.empty())
        return oneMinute.empty() ? std::string() : path;
    const std::string partial = path + ".part.avi";
    AVFormatContext* rawInput = nullptr;
    if (avformat_open_input(&rawInput, oneMinute.c_str(), nullptr, nullptr) < 0)
        return {};
    FFmpeg::FormatContextPtr input(rawInput);
    if (avformat_find_stream_info(input.get(), nullptr) < 0 || input->nb_streams < 1)
        return {};
    AVFormatContext* rawOutput = nullptr;
    if (avformat_alloc_output_context2(&rawOutput, nullptr, "avi", partial.c_str()) < 0)
        return {};
    std::unique_ptr<AVFormatContext, COutputDeleter> output(rawOutput);
    const AVStream* in = input->streams[0];
    AVStream* out = avformat_new_stream(output.get(), nullptr);
    if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0)
        return {};
    out->codecpar->codec_tag = 0;
    out->time_base = in->time_base;
    out->avg_frame_rate = in->avg_frame_rate;
    if (avio_open(&output->pb, partial.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(output.get(), nullptr) < 0)
        return {};
    FFmpeg::PacketPtr packet(av_packet_alloc());
    int64_t next = 0;
    for (int copy = 0; copy < 10; ++copy) {
        if (av_seek_frame(input.get(), 0, 0, AVSEEK_FLAG_BACKWARD) < 0)
            return {};
        while (av_read_frame(input.get(), packet.get()) >= 0) {
            packet->pts = packet->dts = next++;
            packet->duration = 1;
            packet->pos = -1;
            av_packet_rescale_ts(packet.get(),
                                 AVRational{in->avg_frame_rate.den, in->avg_frame_rate.num},
                                 out->time_base);
            packet->stream_index = 0;
            if (av_interleaved_write_frame(output.get(), packet.get()) < 0)
                return {};
        }
    }
    if (av_write_trailer(output.get()) < 0)
        return {};
    output.reset();
    fs::rename(partial, path);
    return path;
}

void ReportRates(benchmark::State& state, int64_t frames, double cpuSeconds)
{
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["frames/cpu-s"] = cpuSeconds > 0.0 ? double(frames) / cpuSeconds : 0.0;
}

// Drops the pictures.
class CNullSink final : public CVideoToolkitAux::CSink
{
public:
    bool Open(CVI::CImageFormat, CVI::CPrecision, uint32_t, uint32_t) override { return true; }
    void Close() override {}
    void SetFrameRate(double) override {}
    bool Deliver(CVI::CImage*, uint32_t) override { return true; }
    double GetRate() override { return 1.0; }
    bool SetRate(double) override { return true; }
};

// Does nothing to the frame: the pipeline alone (decoding, conversion, queue, worker).
class CNoProcessing final : public CVI::CFrameProcessor
{
public:
    CString GetName() override { return "Nothing"; }
    bool Process(CVI::CFrame&) override { return true; }
    bool Prepare(CVI::CFrame&) override { return true; }
    void Signal() override {}
};

class CEndListener final : public CVideoToolkitListener
{
public:
    void OnEndOfVideo() override { ended = true; }
    bool ended = false;
};

enum class Processing
{
    Analyser,
    AnalyserWithoutOverlay, // what a batch analysis without export needs
    Nothing,
};

// Plays the video through the analyser (or through nothing) to its end; the number of frames,
// or -1.
int64_t PlayVideo(const std::string& path, Processing processing)
{
    auto* analyser =
        new CVideoFilter(nullptr, 10, 10, 0, 0, 30, 28, 1, 30, 28, 4, 30, 28, 7, 7, 25, 14);
    analyser->AddRef();
    int64_t frames = -1;
    {
        CEndListener listener;
        CVideoToolkitPtr toolkit(CreateVideoToolkit());
        toolkit->SetListener(&listener);
        toolkit->OpenSource(path.c_str(), nullptr);
        if (processing != Processing::Nothing) {
            analyser->SetOverlayDrawn(processing == Processing::Analyser);
            toolkit->SetTransforms({analyser});
        } else {
            const CString slot(CVideoToolkit::kInputSlot);
            toolkit->SetProcessing(CVI::pfRGB, CVI::ppUInt8, slot, slot, {new CNoProcessing});
        }
        toolkit->SetSink(new CNullSink);
        const int32_t duration = toolkit->GetDuration();
        const double fps = toolkit->GetFrameRate();
        if (duration > 0 && fps > 0.0) {
            analyser->SetFrameCount(uint32_t(duration));
            analyser->SetFrameRate(uint8_t(std::lround(fps)));
            analyser->ResetArea();
            analyser->SelectArea(0.5f, 0.5f);
            // As the batch tool without export: only the rows the analysis reads are converted.
            if (processing == Processing::AnalyserWithoutOverlay)
                if (auto* source = dynamic_cast<CFFmpegSource*>(toolkit->GetSource()))
                    source->SetPixelsToConvert(analyser->GetSampleOffsets());
            if (toolkit->Run()) {
                while (!listener.ended) {
                    std::vector<Platform::CWaitable*> handles;
                    toolkit->GetWaitHandles(handles);
                    if (handles.empty())
                        break;
                    const int index = Platform::WaitForAny(handles, 100);
                    if (index >= 0)
                        toolkit->ProcessEvents(handles[size_t(index)]);
                }
                if (listener.ended &&
                    (processing == Processing::Nothing || analyser->GetState().summaryDrawn))
                    frames = duration;
            }
        }
    }
    analyser->Release();
    return frames;
}

// Decodes every frame of the file the way the source's decoder is set up for files (FFmpeg's
// own choice of thread count, frame and slice threads), without conversion; the number of frames.
int64_t DecodeOnly(const std::string& path)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    FFmpeg::FormatContextPtr format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return -1;
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0)
        return -1;
    FFmpeg::CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), format->streams[stream]->codecpar) < 0)
        return -1;
    codec->thread_count = 0;
    codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return -1;
    FFmpeg::PacketPtr packet(av_packet_alloc());
    FFmpeg::FramePtr frame(av_frame_alloc());
    int64_t frames = 0;
    auto drain = [&] {
        while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
            ++frames;
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(codec.get(), packet.get()) >= 0)
            drain();
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(codec.get(), nullptr);
    drain();
    return frames;
}

// The demo video (Motion JPEG, 4:4:4) or, with h264, the same pictures as H.264 4:2:0, the form
// of most recordings, made once with the ffmpeg program.
std::string VideoFor(int64_t height, int64_t h264 = 0)
{
    const std::string demo = height == 480 ? DemoVideo("640x480-20s", 640, 480, 20.0)
                                           : DemoVideo("1280x720-10s", 1280, 720, 10.0);
    if (!h264 || demo.empty())
        return demo;
    const std::string path = demo.substr(0, demo.size() - 4) + "-h264.mp4";
    if (fs::exists(path))
        return path;
    const std::string partial = path + ".part.mp4";
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + demo +
                                "' -c:v libx264 -pix_fmt yuv420p -preset veryfast '" + partial +
                                "'";
    if (std::system(command.c_str()) != 0)
        return {};
    fs::rename(partial, path);
    return path;
}

void RunPlayVideo(benchmark::State& state, Processing processing)
{
    const std::string path = VideoFor(state.range(0), state.range(1));
    if (path.empty()) {
        state.SkipWithError("the demo video could not be made");
        return;
    }
    int64_t frames = 0;
    const double cpu = ProcessCpuSeconds();
    for (auto _ : state) {
        const int64_t n = PlayVideo(path, processing);
        if (n < 0) {
            state.SkipWithError("the analysis did not finish");
            return;
        }
        frames += n;
    }
    ReportRates(state, frames, ProcessCpuSeconds() - cpu);
}

void BM_AnalyseVideo(benchmark::State& state)
{
    RunPlayVideo(state, Processing::Analyser);
}

void BM_AnalyseVideoWithoutOverlay(benchmark::State& state)
{
    RunPlayVideo(state, Processing::AnalyserWithoutOverlay);
}

void BM_PipelineOnly(benchmark::State& state)
{
    RunPlayVideo(state, Processing::Nothing);
}

void BM_DecodeOnly(benchmark::State& state)
{
    const std::string path = VideoFor(state.range(0), state.range(1));
    if (path.empty()) {
        state.SkipWithError("the demo video could not be made");
        return;
    }
    int64_t frames = 0;
    const double cpu = ProcessCpuSeconds();
    for (auto _ : state) {
        const int64_t n = DecodeOnly(path);
        if (n <= 0) {
            state.SkipWithError("decoding failed");
            return;
        }
        frames += n;
    }
    ReportRates(state, frames, ProcessCpuSeconds() - cpu);
}

// A minute of H.264 4:2:0 (a study's typical recording) at 640x480 or 1280x720, from the
// 1-minute demo video, made once with the ffmpeg program.
std::string MinuteOfH264(int64_t height)
{
    const std::string demo = DemoVideo("720p-1min", 1280, 720, 60.0);
    if (demo.empty())
        return {};
    const std::string path = "/tmp/kelvora-bench-" + std::to_string(height) + "p-1min-h264.mp4";
    if (fs::exists(path))
        return path;
    const std::string partial = path + ".part.mp4";
    const std::string scale = height == 480 ? "-vf scale=640:480 " : "";
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + demo + "' " + scale +
                                "-c:v libx264 -pix_fmt yuv420p -preset veryfast '" + partial + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    fs::rename(partial, path);
    return path;
}

std::string FindProgram(const char* name)
{
    for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const std::string path = std::string(folder) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

struct CChildTime
{
    double wall = -1.0; // negative when the child failed
    double cpu = 0.0;   // user and system time of all its threads
};

CChildTime TimeChild(const std::string& program, const std::vector<std::string>& arguments)
{
    CChildTime time;
    const auto start = std::chrono::steady_clock::now();
    if (RunChild(program, arguments, nullptr, &time.cpu))
        time.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return time;
}

// kelvora-analyse on a minute of H.264 beside the ffmpeg program on the same file, run in turns
// (which of the two goes first alternates), each with FFmpeg's own choice of threads: decoding
// only (-f null) against the analysis, or, with export, transcoding to Motion JPEG at the same
// quantiser against the analysis with --export. The peer transcodes into the export's 4:4:4
// layout (ffmpeg_s) and into its own default, 4:2:0 (ffmpeg_420_s). ratio is the peer's median
// time over ours: the share of the peer's speed that the batch tool reaches; cpu_ratio the same
// for the processor time the two use.
void BM_BatchToolAgainstFFmpeg(benchmark::State& state)
{
    const std::string video = MinuteOfH264(state.range(0));
    const std::string ffmpeg = FindProgram("ffmpeg");
    if (video.empty() || ffmpeg.empty()) {
        state.SkipWithError("the ffmpeg program or the H.264 video is missing");
        return;
    }
    const bool exporting = state.range(1) != 0;
    const std::string ours = "/tmp/kelvora-bench-export.avi", theirs = "/tmp/kelvora-bench-ff.avi";
    const std::vector<std::string> analyse =
        exporting ? std::vector<std::string>{"--export", ours, video} : std::vector{video};
    const std::vector<std::string> common = {"-nostdin", "-v", "error", "-y",
                                             "-threads", "0",  "-i",    video};
    std::vector<std::string> peer = common, peer420 = common;
    if (exporting) {
        for (const char* argument : {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj444p"})
            peer.push_back(argument);
        peer.push_back(theirs);
        for (const char* argument : {"-c:v", "mjpeg", "-q:v", "3"})
            peer420.push_back(argument);
        peer420.push_back(theirs);
    } else {
        for (const char* argument : {"-f", "null", "-"})
            peer.push_back(argument);
    }
    std::vector<double> oursSeconds, peerSeconds, peer420Seconds, oursCpu, peerCpu;
    bool first = true;
    for (auto _ : state) {
        CChildTime a, b, c;
        if (first) {
            b = TimeChild(ffmpeg, peer);
            a = TimeChild("kelvora-analyse", analyse);
        } else {
            a = TimeChild("kelvora-analyse", analyse);
            b = TimeChild(ffmpeg, peer);
        }
        c.wall = 0.0;
        if (exporting)
            c = TimeChild(ffmpeg, peer420);
        first = !first;
        if (a.wall < 0.0 || b.wall < 0.0 || c.wall < 0.0) {
            state.SkipWithError("a child program failed");
            return;
        }
        oursSeconds.push_back(a.wall);
        peerSeconds.push_back(b.wall);
        peer420Seconds.push_back(c.wall);
        oursCpu.push_back(a.cpu);
        peerCpu.push_back(b.cpu);
        state.SetIterationTime(a.wall);
    }
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
    state.counters["kelvora_s"] = Median(oursSeconds);
    state.counters["ffmpeg_s"] = Median(peerSeconds);
    state.counters["ratio"] = Median(peerSeconds) / Median(oursSeconds);
    // Processor time is steadier than wall-clock time on a shared machine.
    state.counters["cpu_ratio"] = Median(peerCpu) / Median(oursCpu);
    if (exporting) {
        state.counters["ffmpeg_420_s"] = Median(peer420Seconds);
        state.counters["ratio_420"] = Median(peer420Seconds) / Median(oursSeconds);
    }
}

// The analysis as a batch run without export does it beside decoding alone, in turns, each pair
// close together in time: ratio is the median over the pairs of decode-only time over analysis
// time, which bursts of load from elsewhere disturb less than separate runs.
void BM_AnalysisAgainstDecodeInTurns(benchmark::State& state)
{
    const std::string path =
        state.range(1) ? MinuteOfH264(state.range(0)) : VideoFor(state.range(0), 1);
    if (path.empty()) {
        state.SkipWithError("the demo video could not be made");
        return;
    }
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int64_t decoded = DecodeOnly(path);
        const auto middle = std::chrono::steady_clock::now();
        const int64_t analysed = PlayVideo(path, Processing::AnalyserWithoutOverlay);
        const auto end = std::chrono::steady_clock::now();
        if (decoded <= 0 || analysed != decoded) {
            state.SkipWithError("decoding or the analysis failed");
            return;
        }
        const double decodeSeconds = std::chrono::duration<double>(middle - start).count();
        const double analysisSeconds = std::chrono::duration<double>(end - middle).count();
        ratios.push_back(decodeSeconds / analysisSeconds);
        state.SetIterationTime(analysisSeconds);
    }
    state.counters["ratio"] = Median(ratios);
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_q1"] = ratios[ratios.size() / 4];
    state.counters["ratio_q3"] = ratios[ratios.size() * 3 / 4];
}

void BM_PeakMemory720p(benchmark::State& state)
{
    const std::string oneMinute = DemoVideo("720p-1min", 1280, 720, 60.0);
    const std::string tenMinutes = LongVideo(oneMinute);
    if (oneMinute.empty() || tenMinutes.empty()) {
        state.SkipWithError("the 720p videos could not be made");
        return;
    }
    long peakOne = 0, peakTen = 0;
    for (auto _ : state) {
        if (!RunChild("kelvora-analyse", {oneMinute}, &peakOne) ||
            !RunChild("kelvora-analyse", {tenMinutes}, &peakTen)) {
            state.SkipWithError("kelvora-analyse failed");
            return;
        }
    }
    state.counters["peak_1min_MiB"] = double(peakOne) / 1024.0;
    state.counters["peak_10min_MiB"] = double(peakTen) / 1024.0;
    state.counters["growth_MiB"] = double(peakTen - peakOne) / 1024.0;
}

} // namespace

// Arguments: the picture height (480: 640x480, 720: 1280x720) and the codec (0: the demo's Motion
// JPEG, 1: H.264 4:2:0).
#define KELVORA_VIDEOS Args({480, 0})->Args({720, 0})->Args({480, 1})->Args({720, 1})
BENCHMARK(BM_AnalyseVideo)->KELVORA_VIDEOS->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnalyseVideoWithoutOverlay)
    ->KELVORA_VIDEOS->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PipelineOnly)->KELVORA_VIDEOS->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeOnly)->KELVORA_VIDEOS->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnalysisAgainstDecodeInTurns)
    ->Args({480, 0})
    ->Args({720, 0})
    ->Args({480, 1})
    ->Args({720, 1})
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Arguments: the picture height and whether the analysis exports.
BENCHMARK(BM_BatchToolAgainstFFmpeg)
    ->Args({480, 0})
    ->Args({720, 0})
    ->Args({480, 1})
    ->Args({720, 1})
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_PeakMemory720p)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
