// The AVI sink writes files that FFmpeg itself reads back: lossless encoders return every pixel,
// ffprobe sees the frame count, rate and size, and a file closed early is still complete.
#include "videotoolkit/avisink.h"

#include "shared/trace.h"
#include "support/runcommand.h"
#include "support/tracecapture.h"
#include "videotoolkit/blockpool.h"
#include "videotoolkit/image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

using CVI = CVideoToolkitInterface;
namespace fs = std::filesystem;

struct SinkReleaser
{
    void operator()(CAviSink* sink) const { sink->Release(); }
};
using SinkPtr = std::unique_ptr<CAviSink, SinkReleaser>;

SinkPtr MakeSink(const std::string& file, const char* compressor)
{
    CAviSink* sink = CAviSink::Create(CString(file.c_str()), CString(compressor));
    sink->AddRef();
    return SinkPtr(sink);
}

// A moving test picture: every channel of every pixel differs from its neighbours and from frame to
// frame, so a lost row, a flipped picture or a swapped channel shows.
uint8_t PatternValue(uint32_t x, uint32_t y, uint32_t channel, uint32_t frame)
{
    return static_cast<uint8_t>(x * 7 + y * 13 + channel * 71 + frame * 29 + (x * y) % 5);
}

CVI::CImage* MakeImage(CBlockPool& pool, CVI::CImageFormat format, uint32_t width, uint32_t height,
                       uint32_t frame)
{
    CVI::CImage* image =
        CVideoToolkit::CImageImplementation::Create(format, CVI::ppUInt8, width, height, &pool);
    image->AddRef();
    const uint32_t channels = CVI::GetChannelCount(format);
    uint8_t* data = image->GetDataUInt8();
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < channels; ++c)
                data[(y * width + x) * channels + c] = PatternValue(x, y, c, frame);
    return image;
}

bool DeliverPattern(CAviSink& sink, CBlockPool& pool, CVI::CImageFormat format, uint32_t width,
                    uint32_t height, uint32_t frame)
{
    CVI::CImage* image = MakeImage(pool, format, width, height, frame);
    const bool ok = sink.Deliver(image, frame);
    image->Release();
    return ok;
}

// What the test reads back with libavformat/libavcodec: pictures top-down in the requested pixel
// format, packet time stamps and the stream time base.
struct DecodedVideo
{
    bool ok = false;
    AVRational timeBase{0, 1};
    std::vector<int64_t> packetPts;
    std::vector<std::vector<uint8_t>> pictures;
    int width = 0;
    int height = 0;
};

DecodedVideo DecodeFile(const std::string& file, AVPixelFormat outFormat, int channels)
{
    DecodedVideo result;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0)
        return result;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> formatOwner(
        format, [](AVFormatContext* f) { avformat_close_input(&f); });
    if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams != 1)
        return result;
    AVStream* stream = format->streams[0];
    result.timeBase = stream->time_base;
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> codec(
        avcodec_alloc_context3(decoder), [](AVCodecContext* c) { avcodec_free_context(&c); });
    avcodec_parameters_to_context(codec.get(), stream->codecpar);
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return result;
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                          [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                       [](AVFrame* f) { av_frame_free(&f); });
    auto receive = [&]() {
        while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            result.width = frame->width;
            result.height = frame->height;
            std::vector<uint8_t> picture(size_t(frame->width) * frame->height * channels);
            SwsContext* scaler = sws_getContext(
                frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                frame->width, frame->height, outFormat, SWS_POINT, nullptr, nullptr, nullptr);
            uint8_t* dst[4] = {picture.data(), nullptr, nullptr, nullptr};
            int dstStride[4] = {frame->width * channels, 0, 0, 0};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
            sws_freeContext(scaler);
            result.pictures.push_back(std::move(picture));
        }
    };
    while (av_read_frame(format, packet.get()) >= 0) {
        result.packetPts.push_back(packet->pts);
        if (avcodec_send_packet(codec.get(), packet.get()) < 0)
            return result;
        av_packet_unref(packet.get());
        receive();
    }
    avcodec_send_packet(codec.get(), nullptr);
    receive();
    result.ok = true;
    return result;
}

// ffprobe's view of the video stream, key=value per line.
std::map<std::string, std::string> Probe(const std::string& file)
{
    std::map<std::string, std::string> values;
    const std::string output =
        RunCommand("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                   "stream=codec_name,width,height,r_frame_rate,avg_frame_rate,nb_read_frames "
                   "-of default=noprint_wrappers=1 '" +
                   file + "' 2>&1");
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
        else if (!line.empty())
            values["error"] += line;
        start = end + 1;
    }
    return values;
}

// "30000/1001" as a number; NaN when it is no fraction.
double ParseRate(const std::string& text)
{
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        return std::nan("");
    return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

// Everything ffmpeg says while decoding the whole file; empty for a sound file.
std::string DecodeErrors(const std::string& file)
{
    return RunCommand("ffmpeg -nostdin -v error -i '" + file + "' -f null - 2>&1");
}

class AviSinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/avisink_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Path(const std::string& name) const { return (fs::path(m_dir) / name).string(); }

    // Writes count pattern frames and closes the sink.
    void WriteVideo(const std::string& file, const char* compressor, CVI::CImageFormat format,
                    uint32_t width, uint32_t height, double fps, uint32_t count)
    {
        SinkPtr sink = MakeSink(file, compressor);
        sink->SetFrameRate(fps);
        ASSERT_TRUE(sink->Open(format, CVI::ppUInt8, width, height));
        for (uint32_t n = 0; n < count; ++n)
            ASSERT_TRUE(DeliverPattern(*sink, m_pool, format, width, height, n));
        sink->Close();
        EXPECT_FALSE(sink->IsOpen());
        CString reason;
        EXPECT_TRUE(sink->IsFileComplete(reason)) << reason.c_str();
    }

    CTraceCapture m_trace;
    CBlockPool m_pool;
    std::string m_dir;
};

TEST_F(AviSinkTest, CompressorsAreTheSoftwareEncodersTheAviMuxerTakes)
{
    std::vector<CString> names;
    ASSERT_TRUE(CAviSink::EnumCompressors(names));
    std::vector<std::string> list;
    for (const CString& name : names)
        list.push_back(name.ToStdString());
    EXPECT_THAT(list, ::testing::IsSupersetOf({"ffv1", "huffyuv", "mjpeg", "mpeg4"}));
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
    for (const std::string& name : list) {
        // Hardware encoders need devices this machine may not have; audio and subtitle encoders
        // and video encoders that AVI has no tag for are not compressors of an AVI file.
        EXPECT_THAT(name, ::testing::Not(::testing::AnyOf(
                              ::testing::HasSubstr("vaapi"), ::testing::HasSubstr("nvenc"),
                              ::testing::HasSubstr("qsv"), ::testing::HasSubstr("v4l2m2m"),
                              ::testing::HasSubstr("_omx"))));
        EXPECT_NE(name, "aac");
        EXPECT_NE(name, "libvorbis");
        EXPECT_NE(name, "vp9"); // no such encoder, only libvpx-vp9
    }
}

struct LosslessCase
{
    const char* compressor;
    CVI::CImageFormat format;
    AVPixelFormat readBack;
    int channels; // compared per pixel: pfRGBX's fourth byte is not part of the picture
    int readChannels;
};

class AviSinkLosslessTest : public AviSinkTest, public ::testing::WithParamInterface<LosslessCase>
{
};

TEST_P(AviSinkLosslessTest, FiftyFramesComeBackPixelIdentical)
{
    const LosslessCase& c = GetParam();
    const uint32_t width = 34, height = 22, count = 50;
    const std::string file = Path("lossless.avi");
    WriteVideo(file, c.compressor, c.format, width, height, 25.0, count);

    DecodedVideo video = DecodeFile(file, c.readBack, c.readChannels);
    ASSERT_TRUE(video.ok);
    ASSERT_EQ(video.pictures.size(), count);
    ASSERT_EQ(video.width, int(width));
    ASSERT_EQ(video.height, int(height));
    // Frame n is stamped n in the time base 1/25.
    EXPECT_EQ(av_cmp_q(video.timeBase, AVRational{1, 25}), 0);
    for (uint32_t n = 0; n < count; ++n)
        EXPECT_EQ(video.packetPts[n], int64_t(n));

    const uint32_t sourceChannels = CVI::GetChannelCount(c.format);
    int mismatches = 0;
    for (uint32_t n = 0; n < count; ++n) {
        const std::vector<uint8_t>& picture = video.pictures[n];
        for (uint32_t row = 0; row < height; ++row) {
            // The file is top-down, the pipeline's pictures are bottom-up.
            const uint32_t y = height - 1 - row;
            for (uint32_t x = 0; x < width; ++x)
                for (int ch = 0; ch < c.channels; ++ch)
                    if (picture[(row * width + x) * c.readChannels + ch] !=
                        PatternValue(x, y, ch, n))
                        ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0) << "source channels " << sourceChannels;
    EXPECT_EQ(DecodeErrors(file), "");
}

const LosslessCase kLosslessCases[] = {
    {"ffv1", CVI::pfRGB, AV_PIX_FMT_BGR24, 3, 3},
    {"ffv1", CVI::pfRGBX, AV_PIX_FMT_BGR0, 3, 4},
    {"ffv1", CVI::pfGray, AV_PIX_FMT_GRAY8, 1, 1},
    {"huffyuv", CVI::pfRGB, AV_PIX_FMT_BGR24, 3, 3},
};

std::string LosslessCaseName(const ::testing::TestParamInfo<LosslessCase>& info)
{
    static const char* formats[] = {"RGBX", "RGB", "Gray"};
    return std::string(info.param.compressor) + "_" + formats[info.param.format];
}

INSTANTIATE_TEST_SUITE_P(Encoders, AviSinkLosslessTest, ::testing::ValuesIn(kLosslessCases),
                         LosslessCaseName);

struct ProbeCase
{
    const char* compressor;
    CVI::CImageFormat format;
    double fps;
    AVRational timeBase; // as the file stores it
    uint32_t width;
    uint32_t height;
    uint32_t frames;
};

TEST_F(AviSinkTest, FfprobeSeesFrameCountRateAndSize)
{
    const ProbeCase cases[] = {
        {"mjpeg", CVI::pfRGB, 25.0, {1, 25}, 40, 30, 12},
        {"mjpeg", CVI::pfGray, 10.0, {1, 10}, 32, 16, 5},
        {"mpeg4", CVI::pfRGB, 29.97, {100, 2997}, 48, 32, 15},
        {"mpeg4", CVI::pfRGBX, 30000.0 / 1001.0, {1001, 30000}, 64, 48, 14},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(std::string(c.compressor) + " " + std::to_string(c.fps));
        const std::string file = Path(std::string(c.compressor) + ".avi");
        WriteVideo(file, c.compressor, c.format, c.width, c.height, c.fps, c.frames);
        std::map<std::string, std::string> probe = Probe(file);
        EXPECT_EQ(probe["error"], "");
        EXPECT_EQ(probe["codec_name"], c.compressor);
        EXPECT_EQ(probe["width"], std::to_string(c.width));
        EXPECT_EQ(probe["height"], std::to_string(c.height));
        EXPECT_NEAR(ParseRate(probe["avg_frame_rate"]), c.fps, 1e-6);
        EXPECT_NEAR(ParseRate(probe["r_frame_rate"]), c.fps, 1e-3); // ffprobe rounds 2997/100
        EXPECT_EQ(probe["nb_read_frames"], std::to_string(c.frames));
        EXPECT_EQ(DecodeErrors(file), "");
        // The stream's own time base is exactly 1 / fps, and frame n sits at n.
        DecodedVideo video = DecodeFile(file, AV_PIX_FMT_GRAY8, 1);
        ASSERT_TRUE(video.ok);
        EXPECT_EQ(av_cmp_q(video.timeBase, c.timeBase), 0)
            << video.timeBase.num << "/" << video.timeBase.den;
        ASSERT_EQ(video.packetPts.size(), c.frames);
        EXPECT_EQ(video.packetPts.back(), int64_t(c.frames - 1));
    }
}

TEST_F(AviSinkTest, ExportClosedMidwayOrNeverClosedIsACompleteFile)
{
    const uint32_t width = 32, height = 24;
    const std::string closed = Path("closed.avi");
    const std::string dropped = Path("dropped.avi");
    {
        SinkPtr sink = MakeSink(closed, "mpeg4");
        sink->SetFrameRate(25.0);
        ASSERT_TRUE(sink->Open(CVI::pfRGB, CVI::ppUInt8, width, height));
        for (uint32_t n = 0; n < 7; ++n)
            ASSERT_TRUE(DeliverPattern(*sink, m_pool, CVI::pfRGB, width, height, n));
        sink->Close();
        // After Close the sink takes no more frames; the file stays as it was.
        EXPECT_FALSE(DeliverPattern(*sink, m_pool, CVI::pfRGB, width, height, 7));
        sink->Close();
    }
    {
        // Released while open (the owner went away mid-export): the destructor finishes the file.
        SinkPtr sink = MakeSink(dropped, "mjpeg");
        sink->SetFrameRate(25.0);
        ASSERT_TRUE(sink->Open(CVI::pfRGB, CVI::ppUInt8, width, height));
        for (uint32_t n = 0; n < 4; ++n)
            ASSERT_TRUE(DeliverPattern(*sink, m_pool, CVI::pfRGB, width, height, n));
    }
    EXPECT_EQ(Probe(closed)["nb_read_frames"], "7");
    EXPECT_EQ(Probe(dropped)["nb_read_frames"], "4");
    EXPECT_EQ(DecodeErrors(closed), "");
    EXPECT_EQ(DecodeErrors(dropped), "");
}

TEST_F(AviSinkTest, WriteFailureIsNotReportedAsSuccess)
{
    // /dev/full takes the header into the muxer's buffer and fails the first real write, as a
    // full disk does. Once a frame is lost, later deliveries must say so.
    SinkPtr sink = MakeSink("/dev/full", "ffv1");
    sink->SetFrameRate(25.0);
    if (!sink->Open(CVI::pfRGB, CVI::ppUInt8, 320, 240))
        GTEST_SKIP() << "the muxer refused /dev/full already at the header";
    bool failed = false;
    for (uint32_t n = 0; n < 20 && !failed; ++n)
        failed = !DeliverPattern(*sink, m_pool, CVI::pfRGB, 320, 240, n);
    CString reason;
    EXPECT_FALSE(sink->IsFileComplete(reason)) << "asked while still open";
    sink->Close();
    EXPECT_TRUE(failed) << "twenty 230 KB frames went to a full device without a failure";
    EXPECT_FALSE(sink->IsFileComplete(reason));
    EXPECT_THAT(reason.c_str(), ::testing::HasSubstr("was not written: No space left on device"));
    EXPECT_TRUE(fs::exists("/dev/full")) << "a failed export removed the device";
}

TEST_F(AviSinkTest, FinishingThatFailsIsReported)
{
    // One small frame fits the muxer's buffer; the device refuses it only when the file is
    // finished, after every delivery was accepted.
    SinkPtr sink = MakeSink("/dev/full", "mjpeg");
    sink->SetFrameRate(25.0);
    ASSERT_TRUE(sink->Open(CVI::pfRGB, CVI::ppUInt8, 16, 16));
    EXPECT_TRUE(DeliverPattern(*sink, m_pool, CVI::pfRGB, 16, 16, 0));
    sink->Close();
    CString reason;
    EXPECT_FALSE(sink->IsFileComplete(reason));
    EXPECT_THAT(reason.c_str(), ::testing::HasSubstr("No space left on device"));
}

// What the child of SinkReopenedAfterAFailureWritesAgain does, told by its exit status: each step
// that goes wrong has its own.
int FillThenReopen(const std::string& file, CBlockPool& pool)
{
    SinkPtr sink = MakeSink(file, "ffv1");
    sink->SetFrameRate(25.0);
    // 230 KB frames against a 256 KB limit: the second or third does not fit.
    if (!sink->Open(CVI::pfRGB, CVI::ppUInt8, 320, 240))
        return 10;
    bool refused = false;
    for (uint32_t n = 0; n < 10 && !refused; ++n)
        refused = !DeliverPattern(*sink, pool, CVI::pfRGB, 320, 240, n);
    sink->Close();
    CString reason;
    if (!refused)
        return 11;
    if (sink->IsFileComplete(reason) ||
        std::string(reason.c_str()).find("File too large") == std::string::npos)
        return 12;
    // The toolkit opens the same sink for the next run: small frames fit, and every one of them
    // must be written.
    if (!sink->Open(CVI::pfRGB, CVI::ppUInt8, 32, 24))
        return 13;
    for (uint32_t n = 0; n < 5; ++n)
        if (!DeliverPattern(*sink, pool, CVI::pfRGB, 32, 24, n))
            return 14;
    sink->Close();
    if (!sink->IsFileComplete(reason))
        return 15;
    return 0;
}

TEST_F(AviSinkTest, SinkReopenedAfterAFailureWritesAgain)
{
    const std::string file = Path("reopened.avi");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file-size limit stands in for a disk that fills up: the write fails with EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{256 * 1024, 256 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        ::_exit(FillThenReopen(file, m_pool));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 open, 11 no failure, 12 failure not reported, "
                                         "13 reopen, 14 delivery refused, 15 reopened file "
                                         "incomplete";
    std::map<std::string, std::string> probe = Probe(file);
    EXPECT_EQ(probe["nb_read_frames"], "5");
    EXPECT_EQ(probe["width"], "32");
    EXPECT_EQ(DecodeErrors(file), "");
}

TEST_F(AviSinkTest, PictureOfAnotherSizeIsReportedAndStillWritten)
{
    const std::string file = Path("mismatch.avi");
    SinkPtr sink = MakeSink(file, "ffv1");
    sink->SetFrameRate(25.0);
    ASSERT_TRUE(sink->Open(CVI::pfRGB, CVI::ppUInt8, 32, 24));
    EXPECT_TRUE(DeliverPattern(*sink, m_pool, CVI::pfRGB, 32, 24, 0));
    EXPECT_TRUE(DeliverPattern(*sink, m_pool, CVI::pfRGB, 16, 24, 1));
    EXPECT_TRUE(DeliverPattern(*sink, m_pool, CVI::pfGray, 32, 30, 2));
    sink->Close();
    EXPECT_TRUE(m_trace.Contains("Assertion failed: image->GetWidth() == Width"));
    EXPECT_TRUE(m_trace.Contains("Assertion failed: image->GetHeight() == Height"));
    EXPECT_TRUE(m_trace.Contains("Assertion failed: image->GetFormat() == Format"));
    std::map<std::string, std::string> probe = Probe(file);
    EXPECT_EQ(probe["nb_read_frames"], "3");
    EXPECT_EQ(probe["width"], "32");
    EXPECT_EQ(probe["height"], "24");
}

TEST_F(AviSinkTest, RateIsFixed)
{
    SinkPtr sink = MakeSink(Path("rate.avi"), "mjpeg");
    EXPECT_EQ(sink->GetRate(), 1.0);
    EXPECT_FALSE(sink->SetRate(2.0));
    EXPECT_TRUE(m_trace.Contains("SetRate is not supported on avi file output."));
    EXPECT_EQ(sink->GetRate(), 1.0);
}

struct OpenFailureCase
{
    const char* name;
    std::string file; // relative names are placed in the test folder
    const char* compressor;
    double fps;
    CVI::CImageFormat format;
    const char* message;
};

TEST_F(AviSinkTest, OpeningFailuresAreReportedAndLeaveNoFile)
{
    const OpenFailureCase cases[] = {
        {"unknown compressor", "a.avi", "nosuchcodec", 25.0, CVI::pfRGB,
         "Device nosuchcodec not found"},
        // An audio encoder is no video compressor.
        {"audio encoder", "b.avi", "pcm_s16le", 25.0, CVI::pfRGB, "Device pcm_s16le not found"},
        {"no compressor", "c.avi", "", 25.0, CVI::pfRGB, "No file name or compressor given"},
        {"no file name", "", "mjpeg", 25.0, CVI::pfRGB, "No file name or compressor given"},
        // Without a rate every frame would be stamped at an infinite time.
        {"no frame rate", "d.avi", "mjpeg", 0.0, CVI::pfRGB,
         "Frame rate 0 is not valid for avi file output."},
        {"negative frame rate", "e.avi", "mjpeg", -5.0, CVI::pfRGB,
         "Frame rate -5 is not valid for avi file output."},
        {"unknown format", "f.avi", "mjpeg", 25.0, static_cast<CVI::CImageFormat>(7),
         "Unknown format."},
        {"folder missing", "/nonexistent-kelvora/x.avi", "mjpeg", 25.0, CVI::pfRGB,
         "Call to avio_open(&format->pb, \"/nonexistent-kelvora/x.avi\", AVIO_FLAG_WRITE) has "
         "failed with error"},
    };
    for (const OpenFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.file.empty() || c.file[0] == '/' ? c.file : Path(c.file);
        SinkPtr sink = MakeSink(file, c.compressor);
        sink->SetFrameRate(c.fps);
        EXPECT_FALSE(sink->Open(c.format, CVI::ppUInt8, 32, 24));
        EXPECT_FALSE(sink->IsOpen());
        EXPECT_TRUE(m_trace.Contains(c.message));
        // A sink that did not open takes no frames and writes nothing.
        EXPECT_FALSE(DeliverPattern(*sink, m_pool, CVI::pfRGB, 32, 24, 0));
        sink->Close();
        if (!file.empty()) {
            EXPECT_FALSE(fs::exists(file));
        }
    }
}

TEST_F(AviSinkTest, EncoderThatRefusesTheSizeFailsTheOpening)
{
    // H.261 knows only QCIF and CIF.
    std::vector<CString> names;
    CAviSink::EnumCompressors(names);
    bool hasH261 = false;
    for (const CString& name : names)
        hasH261 = hasH261 || name.Compare("h261") == 0;
    if (!hasH261)
        GTEST_SKIP() << "no h261 encoder";
    const std::string file = Path("h261.avi");
    SinkPtr sink = MakeSink(file, "h261");
    sink->SetFrameRate(25.0);
    EXPECT_FALSE(sink->Open(CVI::pfRGB, CVI::ppUInt8, 32, 24));
    EXPECT_TRUE(m_trace.Contains("Call to avcodec_open2(codec, h261, NULL) has failed with error"));
    EXPECT_FALSE(fs::exists(file));
}

} // namespace
