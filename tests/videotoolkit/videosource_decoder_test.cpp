// The FFmpeg side of the video source: reading, numbering, seeking and converting frames of test
// videos made here, bad inputs, and the name rules of the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "support/runcommand.h"
#include "testvideo.h"
#include "videotoolkit/ffmpegdecoder.h"
#include "videotoolkit/videosource.h"

namespace {

using TestVideo::CVideoParams;

// Frames of the shared videos; with the default keyframe interval of 12, keyframes fall on frames
// 0, 12 and 24.
constexpr int kFrames = 30;

// One encoder and container pair. name is both the test parameter name and the start of the cache
// key, and maxBFrames above 0 makes the decoder reorder frames.
struct CEncoding
{
    const char* name;
    const char* encoder;
    const char* container;
    const char* suffix;
    int maxBFrames;
};

const CEncoding kEncodings[] = {
    {"Mpeg4Avi", "mpeg4", "avi", ".avi", 0},
    {"MjpegAvi", "mjpeg", "avi", ".avi", 0},
    {"Mpeg4BFramesMkv", "mpeg4", "matroska", ".mkv", 2},
    {"H264Mp4", "libx264", "mp4", ".mp4", 2},
};

// Videos are made once for the whole program and removed at its end.
class CVideoFiles : public ::testing::Environment
{
public:
    // Writes a video the first time its key is asked for and returns the same path afterwards. A
    // failed write is cached as an empty path, so it is not retried and every caller's check on it
    // fails. Keys must differ whenever params differ.
    static std::string Get(const std::string& key, const CVideoParams& params, const char* suffix)
    {
        auto it = s_paths.find(key);
        if (it != s_paths.end())
            return it->second;
        std::string path = TestVideo::TempPath(suffix);
        if (!TestVideo::Write(path, params))
            path.clear();
        s_paths[key] = path;
        return path;
    }
    static std::string Get(const CEncoding& encoding, int frames = kFrames)
    {
        CVideoParams params;
        params.encoder = encoding.encoder;
        params.container = encoding.container;
        params.maxBFrames = encoding.maxBFrames;
        params.frames = frames;
        // The frame count is part of the key: kEncodings[0] gives "Mpeg4Avi4" with 4 frames and
        // "Mpeg4Avi30" with 30.
        return Get(std::string(encoding.name) + std::to_string(frames), params, encoding.suffix);
    }
    void TearDown() override
    {
        // Runs once after the last test and removes every file that was written.
        for (auto& [key, path] : s_paths)
            if (!path.empty())
                remove(path.c_str());
    }

private:
    static inline std::map<std::string, std::string> s_paths;
};

// Registering during static initialisation hands the environment to gtest, which runs its TearDown
// after the last test; the returned pointer is not used.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CVideoFiles);

CFFmpegDecoder::COpenRequest FileRequest(const std::string& path,
                                         AVPixelFormat format = AV_PIX_FMT_BGR24)
{
    CFFmpegDecoder::COpenRequest request;
    request.url = path;
    request.outputFormat = format;
    return request;
}

int ChannelsOf(AVPixelFormat format)
{
    // Bytes per pixel; BGR0 carries a fourth padding byte.
    return format == AV_PIX_FMT_GRAY8 ? 1 : format == AV_PIX_FMT_BGR0 ? 4 : 3;
}

// Reads the current frame's picture: its pattern number, or -2 when the picture is upside down or
// its channels are not in B, G, R order.
int ReadPicture(CFFmpegDecoder& decoder, AVPixelFormat format)
{
    // Returns -3 for a failed conversion, -2 for a wrong layout and -1 for unreadable cells; none
    // of these is a frame number, so a mismatch shows which check failed.
    std::vector<uint8_t> buffer(decoder.GetConvertedSize());
    // The converted picture is tightly packed, with no row padding.
    EXPECT_EQ(buffer.size(), size_t(decoder.GetWidth()) * decoder.GetHeight() * ChannelsOf(format));
    if (!decoder.ConvertFrame(buffer.data()))
        return -3;
    const int width = int(decoder.GetWidth()), height = int(decoder.GetHeight());
    if (!TestVideo::HasBitmapOrientation(buffer.data(), width, height, ChannelsOf(format)))
        return -2;
    return TestVideo::ReadNumber(buffer.data(), width, height, ChannelsOf(format));
}

class EncodingTest : public ::testing::TestWithParam<CEncoding>
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp skips the test body too, so a build without that encoder reports the
        // test as skipped.
        if (!TestVideo::HasEncoder(GetParam().encoder))
            GTEST_SKIP() << GetParam().encoder << " is not available";
        m_path = CVideoFiles::Get(GetParam());
        ASSERT_FALSE(m_path.empty());
    }
    std::string m_path;
};

TEST_P(EncodingTest, EveryFrameArrivesOnceInOrderWithItsNumberInEveryLayout)
{
    // Each output layout gets a freshly opened decoder on the same file.
    for (AVPixelFormat format : {AV_PIX_FMT_BGR24, AV_PIX_FMT_BGR0, AV_PIX_FMT_GRAY8}) {
        SCOPED_TRACE(av_get_pix_fmt_name(format));
        CFFmpegDecoder decoder;
        ASSERT_TRUE(decoder.Open(FileRequest(m_path, format)));
        EXPECT_EQ(decoder.GetWidth(), 160u);
        EXPECT_EQ(decoder.GetHeight(), 120u);
        // These match the CVideoParams defaults; IsCounting false shows the length came from the
        // file without decoding every frame.
        EXPECT_DOUBLE_EQ(decoder.GetFrameRate(), 25.0);
        EXPECT_EQ(decoder.GetFrameCount(), kFrames);
        EXPECT_FALSE(decoder.IsCounting());
        int64_t number = -1;
        int count = 0;
        // Both the decoder's number and the number drawn into the picture must equal the arrival
        // index, so a dropped, repeated or reordered frame fails here.
        while (decoder.ReadFrame(number)) {
            ASSERT_EQ(number, count);
            ASSERT_EQ(ReadPicture(decoder, format), count);
            ++count;
        }
        EXPECT_EQ(count, kFrames);
        EXPECT_FALSE(decoder.ReadFrame(number)) << "the end stays the end";
    }
}

TEST_P(EncodingTest, SeekLandsOnTheExactFrameBetweenKeyframesAndNearTheEnd)
{
    CFFmpegDecoder decoder;
    ASSERT_TRUE(decoder.Open(FileRequest(m_path)));
    // Keyframes every 12 frames: targets on, just after and just before them, backwards, the last
    // frame and past the end (which gives the last frame).
    const struct
    {
        int64_t target;
        int64_t expected;
    } seeks[] = {{17, 17}, {12, 12}, {11, 11}, {0, 0},   {23, 23}, {5, 5},
                 {29, 29}, {28, 28}, {13, 13}, {40, 29}, {-3, 0},  {24, 24}};
    for (const auto& seek : seeks) {
        SCOPED_TRACE(seek.target);
        ASSERT_TRUE(decoder.SeekToFrame(seek.target));
        int64_t number = -1;
        ASSERT_TRUE(decoder.ReadFrame(number));
        EXPECT_EQ(number, seek.expected);
        EXPECT_EQ(ReadPicture(decoder, AV_PIX_FMT_BGR24), seek.expected);
        // Decoding goes on from there.
        if (seek.expected + 1 < kFrames) {
            ASSERT_TRUE(decoder.ReadFrame(number));
            EXPECT_EQ(number, seek.expected + 1);
            EXPECT_EQ(ReadPicture(decoder, AV_PIX_FMT_BGR24), seek.expected + 1);
        } else {
            EXPECT_FALSE(decoder.ReadFrame(number));
        }
    }
}

// Test names come from the table, so they must stay valid identifiers.
INSTANTIATE_TEST_SUITE_P(Encodings, EncodingTest, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

// Every container the open dialog offers, with the codecs usually found in it: MPEG program and
// transport streams with GOPs of 15 and B-frames (whose durations are estimates), and the others.
struct CContainer
{
    const char* name;
    const char* encoder;
    const char* container;
    const char* suffix;
    int maxBFrames;
};

// Mpeg4Avi here has B-frames and a GOP of 15, unlike its row in kEncodings; the "container "
// prefix of the cache key keeps the two files apart.
const CContainer kContainers[] = {
    {"Mpeg1Mpg", "mpeg1video", "mpeg", ".mpg", 2}, {"Mpeg2Mpeg", "mpeg2video", "mpeg", ".mpeg", 2},
    {"Mpeg2Ts", "mpeg2video", "mpegts", ".ts", 2}, {"H264Ts", "libx264", "mpegts", ".ts", 2},
    {"H264M2ts", "libx264", "mpegts", ".m2ts", 2}, {"H264Mov", "libx264", "mov", ".mov", 2},
    {"Mpeg4Mov", "mpeg4", "mov", ".mov", 0},       {"Vp9Webm", "libvpx-vp9", "webm", ".webm", 0},
    {"FlvFlv", "flv", "flv", ".flv", 0},           {"H264Flv", "libx264", "flv", ".flv", 2},
    {"Wmv2Wmv", "wmv2", "asf", ".wmv", 0},         {"Mpeg4Avi", "mpeg4", "avi", ".avi", 2},
    {"H264Mkv", "libx264", "matroska", ".mkv", 2}, {"H264Mp4", "libx264", "mp4", ".mp4", 2},
};

// Three GOPs of 15, the last one short.
constexpr int kContainerFrames = 40;
// GOPs start at frames 0, 15 and 30; the last one holds frames 30 to 39.
constexpr int kGop = 15;

class ContainerTest : public ::testing::TestWithParam<CContainer>
{
protected:
    void SetUp() override
    {
        if (!TestVideo::HasEncoder(GetParam().encoder))
            GTEST_SKIP() << GetParam().encoder << " is not available";
        CVideoParams params;
        params.encoder = GetParam().encoder;
        params.container = GetParam().container;
        params.maxBFrames = GetParam().maxBFrames;
        params.keyframeInterval = kGop;
        params.frames = kContainerFrames;
        m_path = CVideoFiles::Get(std::string("container ") + GetParam().name, params,
                                  GetParam().suffix);
        ASSERT_FALSE(m_path.empty());
    }
    std::string m_path;
};

TEST_P(ContainerTest, CountsEveryFrameAndDeliversEachOnceInOrder)
{
    CFFmpegDecoder decoder;
    ASSERT_TRUE(decoder.Open(FileRequest(m_path)));
    EXPECT_DOUBLE_EQ(decoder.GetFrameRate(), 25.0);
    EXPECT_FALSE(decoder.IsCounting());
    // Even with B-frames, and with the estimated durations of the MPEG streams, the count must be
    // exact without decoding every frame.
    EXPECT_EQ(decoder.GetFrameCount(), kContainerFrames);
    int64_t number = -1;
    int count = 0;
    while (decoder.ReadFrame(number)) {
        ASSERT_EQ(number, count);
        ASSERT_EQ(ReadPicture(decoder, AV_PIX_FMT_BGR24), count);
        ++count;
    }
    EXPECT_EQ(count, kContainerFrames);
    // The count a user sees is the one FFmpeg's own tool finds by decoding.
    const std::string probed =
        RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                   "stream=nb_read_frames -of csv=p=0 '" +
                   m_path + "' 2>/dev/null");
    // An empty result, when ffprobe is missing or prints nothing, skips the comparison; atoll
    // reads the leading number of its output line.
    if (!probed.empty()) {
        EXPECT_EQ(std::atoll(probed.c_str()), decoder.GetFrameCount()) << probed;
    }
}

TEST_P(ContainerTest, SeeksLandOnTheTargetInTheFirstAndLastGopAndAtBothEnds)
{
    CFFmpegDecoder decoder;
    ASSERT_TRUE(decoder.Open(FileRequest(m_path)));
    constexpr int64_t kLast = kContainerFrames - 1;
    // Into the first GOP (from the end and from within it), onto and around keyframes, into the
    // last GOP, the last frame, backwards to the start, and past the end (the last frame).
    const struct
    {
        int64_t target;
        int64_t expected;
    } seeks[] = {{0, 0},
                 {kLast, kLast},
                 {0, 0},
                 {7, 7},
                 {1, 1},
                 {14, 14},
                 {33, 33},
                 {30, 30},
                 {29, 29},
                 {kGop, kGop},
                 {kLast - 1, kLast - 1},
                 {2, 2},
                 {36, 36},
                 {16, 16},
                 {100, kLast},
                 {-5, 0},
                 {kLast, kLast},
                 {0, 0}};
    for (const auto& seek : seeks) {
        SCOPED_TRACE(seek.target);
        ASSERT_TRUE(decoder.SeekToFrame(seek.target));
        int64_t number = -1;
        ASSERT_TRUE(decoder.ReadFrame(number));
        EXPECT_EQ(number, seek.expected);
        EXPECT_EQ(ReadPicture(decoder, AV_PIX_FMT_BGR24), seek.expected);
        // kLast is 39; every seek to an earlier frame also checks that the following frame decodes
        // next.
        if (seek.expected < kLast) {
            ASSERT_TRUE(decoder.ReadFrame(number));
            EXPECT_EQ(number, seek.expected + 1);
            EXPECT_EQ(ReadPicture(decoder, AV_PIX_FMT_BGR24), seek.expected + 1);
        } else {
            EXPECT_FALSE(decoder.ReadFrame(number)) << "nothing after the last frame";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, ContainerTest, ::testing::ValuesIn(kContainers),
                         [](const auto& info) { return std::string(info.param.name); });

// Pictures whose width is no multiple of the converters' vector groups, and pictures converted
// straight into the image (widths of whole groups) in the formats that take libswscale's special
// and its general paths: every byte of the picture is written, the last columns included, and not
// one byte beside it. Guard bytes catch writes past either end; the valgrind run of this test (see
// CMakeLists.txt) also watches the buffers inside the uninstrumented libraries.
TEST(VideoSourceDecoder, PictureSizesConvertWithinTheImageInEveryLayout)
{
    const struct
    {
        const char* encoder;
        int width, height;
        AVPixelFormat pixelFormat;
    } sizes[] = {
        {"libx264", 426, 240, AV_PIX_FMT_NONE},   {"libx264", 170, 120, AV_PIX_FMT_NONE},
        {"libx264", 200, 150, AV_PIX_FMT_NONE},   {"libx264", 250, 120, AV_PIX_FMT_NONE},
        {"libx264", 300, 200, AV_PIX_FMT_NONE},   {"mpeg4", 162, 98, AV_PIX_FMT_NONE},
        {"mjpeg", 171, 121, AV_PIX_FMT_NONE},     {"libx264", 320, 96, AV_PIX_FMT_NONE},
        {"libx264", 720, 96, AV_PIX_FMT_NONE},    {"libx264", 320, 96, AV_PIX_FMT_YUV444P},
        {"libx264", 250, 96, AV_PIX_FMT_YUV444P}, {"mjpeg", 640, 96, AV_PIX_FMT_YUVJ444P},
        {"mjpeg", 176, 97, AV_PIX_FMT_YUVJ422P},  {"mjpeg", 320, 121, AV_PIX_FMT_YUVJ420P}};
    // Guard bytes on both sides catch writes past the picture; the picture itself is pre-filled
    // with a different byte so that an unwritten pixel shows.
    constexpr size_t kGuard = 256;
    constexpr uint8_t kGuardByte = 0x5A, kStaleByte = 0xAA;
    for (const auto& size : sizes) {
        const std::string name = std::string(size.encoder) + " " + std::to_string(size.width) +
                                 "x" + std::to_string(size.height) + " " +
                                 std::to_string(int(size.pixelFormat));
        SCOPED_TRACE(name);
        if (!TestVideo::HasEncoder(size.encoder))
            continue;
        CVideoParams params;
        params.encoder = size.encoder;
        params.width = size.width;
        params.height = size.height;
        params.frames = 6;
        params.keyframeInterval = 3;
        params.pixelFormat = size.pixelFormat;
        // The container stays the avi default for every size.
        const std::string path = CVideoFiles::Get(name, params, ".avi");
        ASSERT_FALSE(path.empty());
        for (AVPixelFormat format : {AV_PIX_FMT_BGR24, AV_PIX_FMT_BGR0, AV_PIX_FMT_GRAY8}) {
            SCOPED_TRACE(av_get_pix_fmt_name(format));
            CFFmpegDecoder decoder;
            ASSERT_TRUE(decoder.Open(FileRequest(path, format)));
            ASSERT_EQ(decoder.GetWidth(), uint32_t(size.width));
            ASSERT_EQ(decoder.GetHeight(), uint32_t(size.height));
            const int channels = ChannelsOf(format);
            const size_t pictureSize = decoder.GetConvertedSize();
            // Example: 426 x 240 x 3 = 306,720 bytes for BGR24; rows carry no padding even at odd
            // widths.
            ASSERT_EQ(pictureSize, size_t(size.width) * size.height * channels);
            std::vector<uint8_t> buffer(kGuard + pictureSize + kGuard);
            int64_t number = -1;
            int count = 0;
            while (decoder.ReadFrame(number)) {
                // The whole buffer is reset for every frame, so bytes left by the previous frame
                // cannot hide a missing write.
                std::fill(buffer.begin(), buffer.end(), kGuardByte);
                uint8_t* picture = buffer.data() + kGuard;
                std::fill(picture, picture + pictureSize, kStaleByte);
                ASSERT_TRUE(decoder.ConvertFrame(picture));
                for (size_t i = 0; i < kGuard; ++i) {
                    ASSERT_EQ(buffer[i], kGuardByte) << "written before the picture";
                    ASSERT_EQ(buffer[kGuard + pictureSize + i], kGuardByte)
                        << "written after the picture";
                }
                EXPECT_TRUE(
                    TestVideo::HasBitmapOrientation(picture, size.width, size.height, channels));
                EXPECT_EQ(TestVideo::ReadNumber(picture, size.width, size.height, channels), count);
                // The last pixel of every row in the gray field between the top band and the
                // cells is gray: neither left unconverted nor overwritten by its neighbour row.
                for (int y = size.height / 8 + 2; y < size.height * 3 / 8 - 2; ++y) {
                    // Rows run from two below the top band to two above the cells, away from edges
                    // that compression smears: for height 120, rows 17 to 42. The stale byte 0xAA
                    // (170) lies outside 128 ± 24, so an unconverted last column fails; the fourth
                    // byte of BGR0 is not checked.
                    const uint8_t* last = picture + (size_t(size.height - 1 - y) * size.width +
                                                     size_t(size.width) - 1) *
                                                        channels;
                    for (int c = 0; c < std::min(channels, 3); ++c)
                        ASSERT_NEAR(last[c], 128, 24) << "row " << y << " channel " << c;
                }
                ++count;
            }
            EXPECT_EQ(count, params.frames);
        }
    }
}

TEST(VideoSourceDecoder, FilesOfVeryFewFramesPlayAndSeek)
{
    for (int frames : {1, 2, 3, 4}) {
        SCOPED_TRACE(frames);
        // The frame count enters the cache key, so these are four small files next to the 30-frame
        // one.
        const std::string path = CVideoFiles::Get(kEncodings[0], frames);
        ASSERT_FALSE(path.empty());
        CFFmpegDecoder decoder;
        ASSERT_TRUE(decoder.Open(FileRequest(path)));
        EXPECT_EQ(decoder.GetFrameCount(), frames);
        EXPECT_DOUBLE_EQ(decoder.GetFrameRate(), 25.0);
        int64_t number = -1;
        for (int i = 0; i < frames; ++i) {
            ASSERT_TRUE(decoder.ReadFrame(number));
            EXPECT_EQ(number, i);
        }
        EXPECT_FALSE(decoder.ReadFrame(number));
        // Seeks go backwards, from the last frame to the first, so each one lands before the
        // previous position.
        for (int target = frames - 1; target >= 0; --target) {
            ASSERT_TRUE(decoder.SeekToFrame(target));
            ASSERT_TRUE(decoder.ReadFrame(number));
            EXPECT_EQ(number, target);
            EXPECT_EQ(ReadPicture(decoder, AV_PIX_FMT_BGR24), target);
        }
    }
}

TEST(VideoSourceDecoder, VariableFrameRateFramesKeepTheirOrderAndGetIncreasingNumbers)
{
    CVideoParams params;
    params.container = "matroska";
    // Gaps of 40, 120, 10 and 140 ms and more: the frames are unevenly spaced, some closer than 25
    // fps would place them.
    params.timestampsMs = {0, 40, 80, 200, 240, 250, 260, 400, 440, 480, 700, 740};
    params.frames = int(params.timestampsMs.size());
    const std::string path = CVideoFiles::Get("variable", params, ".mkv");
    ASSERT_FALSE(path.empty());

    CFFmpegDecoder decoder;
    ASSERT_TRUE(decoder.Open(FileRequest(path)));
    // A rate above zero shows that one was still found for the uneven stream.
    EXPECT_GT(decoder.GetFrameRate(), 0.0);
    int64_t number = -1, previous = -1;
    int count = 0;
    // The test allows numbers to skip, so only growth is checked; the picture still proves each
    // frame arrives once and in order.
    while (decoder.ReadFrame(number)) {
        EXPECT_GT(number, previous);
        EXPECT_EQ(ReadPicture(decoder, AV_PIX_FMT_BGR24), count) << "every frame, in order";
        previous = number;
        ++count;
    }
    EXPECT_EQ(count, params.frames);
    // A seek to a number that some frame carries lands on that frame.
    ASSERT_TRUE(decoder.SeekToFrame(0));
    // The first frame carries number 0, so this seek must show the first picture.
    ASSERT_TRUE(decoder.ReadFrame(number));
    EXPECT_EQ(ReadPicture(decoder, AV_PIX_FMT_BGR24), 0);
}

TEST(VideoSourceDecoder, AnUnreadableFrameRateIsZeroAndFramesAreCounted)
{
    // A rate no camera records at is taken for a broken header.
    CVideoParams params;
    params.encoder = "mjpeg";
    params.frames = 20;
    // 20000 frames per second in a NUT file.
    params.frameRate = {20000, 1};
    params.container = "nut";
    const std::string path = CVideoFiles::Get("unreadable rate", params, ".nut");
    ASSERT_FALSE(path.empty());

    CFFmpegDecoder decoder;
    TestVideo::CTraceCapture trace;
    ASSERT_TRUE(decoder.Open(FileRequest(path)));
    EXPECT_EQ(decoder.GetFrameRate(), 0.0);
    EXPECT_TRUE(decoder.IsCounting());
    // Without a frame rate the container's duration gives no length in frames: they are counted.
    EXPECT_EQ(decoder.GetFrameCount(), params.frames);
    // Counting must replace the duration-based length quietly, without logging that error.
    EXPECT_FALSE(trace.HasError("Unable to get video duration."));
    int64_t number = -1;
    for (int i = 0; i < params.frames; ++i) {
        ASSERT_TRUE(decoder.ReadFrame(number));
        EXPECT_EQ(number, i);
    }
    // Counted frames are found by counting again from the start.
    for (int target : {13, 2, 19, 0}) {
        ASSERT_TRUE(decoder.SeekToFrame(target));
        ASSERT_TRUE(decoder.ReadFrame(number));
        EXPECT_EQ(number, target);
        EXPECT_EQ(ReadPicture(decoder, AV_PIX_FMT_BGR24), target);
    }
}

TEST(VideoSourceDecoder, TimestampsMapToFrameNumbers)
{
    const struct
    {
        int64_t ts, start;
        AVRational timeBase, frameRate;
        int64_t frame;
    } cases[] = {
        {40'000'000, 0, {1, 10'000'000}, {25, 1}, 100}, // 4 s of a 25 fps video
        {3, 0, {1, 25}, {25, 1}, 3},
        {120, 0, {1, 1000}, {25, 1}, 3},
        {119, 0, {1, 1000}, {25, 1}, 3}, // rounded to the nearest frame
        {1001 * 10, 0, {1, 30000}, {30000, 1001}, 10},
        {512 + 5 * 512, 512, {1, 12800}, {25, 1}, 5}, // a stream that does not start at 0
    };
    // Worked from the table: 40,000,000 / 10,000,000 s = 4 s, times 25 = 100. 119 ms is 2.975
    // frames, rounded to 3. (3072 - 512) / 12800 s = 0.2 s, times 25 = 5.
    for (const auto& c : cases) {
        EXPECT_EQ(CFFmpegDecoder::TimestampToFrame(c.ts, c.start, c.timeBase, c.frameRate),
                  c.frame);
        // The round trip requires FrameToTimestamp to give, for each case, a timestamp that maps
        // back onto the same frame.
        EXPECT_EQ(CFFmpegDecoder::TimestampToFrame(
                      CFFmpegDecoder::FrameToTimestamp(c.frame, c.start, c.timeBase, c.frameRate),
                      c.start, c.timeBase, c.frameRate),
                  c.frame);
    }
}

// Bad inputs, each written by the test.
struct CBadInput
{
    const char* name;
    const char* suffix;
    // Writes the bad file at path; goodVideo lets a case start from real video bytes.
    void (*write)(const std::string& path, const std::string& goodVideo);
};

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The missing-file case writes nothing, so Open finds no file at all; the audio-only case is a
// readable container without a video stream.
const CBadInput kBadInputs[] = {
    {"missing file", ".avi", [](const std::string&, const std::string&) {}},
    {"empty file", ".avi",
     [](const std::string& path, const std::string&) { WriteBytes(path, ""); }},
    {"random bytes", ".avi",
     [](const std::string& path, const std::string&) {
         // A fixed seed makes the 64 KiB of noise identical in every run.
         std::mt19937 random(7);
         std::string bytes(64 * 1024, '\0');
         for (char& c : bytes)
             c = char(random());
         WriteBytes(path, bytes);
     }},
    {"truncated header", ".avi",
     [](const std::string& path, const std::string& good) {
         // The first 200 bytes of a working AVI: a header cut off before its end.
         WriteBytes(path, ReadBytes(good).substr(0, 200));
     }},
    {"text renamed", ".avi",
     [](const std::string& path, const std::string&) {
         std::string text;
         for (int i = 0; i < 200; ++i)
             text += "This is line " + std::to_string(i) + " of a plain text file.\n";
         WriteBytes(path, text);
     }},
    {"audio only", ".wav",
     [](const std::string& path, const std::string&) { TestVideo::WriteAudioOnly(path); }},
};

TEST(VideoSourceDecoder, BadInputsFailWithTheLoggedCallAndLeaveTheDecoderUsable)
{
    const std::string good = CVideoFiles::Get(kEncodings[0]);
    ASSERT_FALSE(good.empty());
    // One decoder serves every case, so each failed Open must leave it fit for the good file
    // opened at the end of the loop.
    CFFmpegDecoder decoder;
    for (const CBadInput& input : kBadInputs) {
        SCOPED_TRACE(input.name);
        const std::string path = TestVideo::TempPath(input.suffix);
        input.write(path, good);
        TestVideo::CTraceCapture trace;
        EXPECT_FALSE(decoder.Open(FileRequest(path)));
        EXPECT_FALSE(decoder.IsOpen());
        EXPECT_TRUE(trace.HasCallFailure());
        // Every call failure carries FFmpeg's own words for its code.
        for (const std::string& error : trace.Errors()) {
            // Messages look like "Call to <call> has failed with error <code> (<text>)". The 23
            // characters of the marker are skipped to reach the code, and the text from the
            // following '(' must match FFmpeg::ErrorText for that code; messages in any other form
            // are skipped.
            const size_t at = error.find(" has failed with error ");
            if (error.rfind("Call to ", 0) != 0 || at == std::string::npos)
                continue;
            const int code = std::atoi(error.c_str() + at + 23);
            EXPECT_NE(code, 0) << error;
            EXPECT_TRUE(error.size() > at && error.substr(error.find('(', at + 23)) ==
                                                 "(" + FFmpeg::ErrorText(code) + ")")
                << error;
        }
        remove(path.c_str());

        ASSERT_TRUE(decoder.Open(FileRequest(good)));
        int64_t number = -1;
        ASSERT_TRUE(decoder.ReadFrame(number));
        EXPECT_EQ(number, 0);
    }
}

// Replaces the 32-bit little-endian field at offset within the chunk body after every occurrence
// of tag.
std::string PatchChunkField(std::string bytes, const std::string& tag, size_t offset,
                            uint32_t value)
{
    // Every occurrence is patched, so each stream header in the file is covered.
    for (size_t at = bytes.find(tag); at != std::string::npos; at = bytes.find(tag, at + 1)) {
        // Each chunk opens with a 4-byte tag and a 4-byte size, so its body starts 8 bytes after
        // the tag; the value is written least significant byte first, stopping at the end of the
        // string.
        const size_t field = at + 8 + offset;
        for (int i = 0; i < 4 && field + i < bytes.size(); ++i)
            bytes[field + i] = char(value >> (8 * i));
    }
    return bytes;
}

TEST(VideoSourceDecoder, AHeaderFrameCountTheFileCannotHoldIsNotBelieved)
{
    const std::string good = CVideoFiles::Get(kEncodings[0]);
    ASSERT_FALSE(good.empty());
    // All three values claim far more frames than the 30 the file holds; the decoder must still
    // report 30.
    for (uint32_t declared : {0x7FFFFFFFu, 67'000'000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(declared);
        // The main header's total and the stream header's length.
        std::string bytes = PatchChunkField(ReadBytes(good), "avih", 16, declared);
        bytes = PatchChunkField(bytes, "strh", 32, declared);
        const std::string path = TestVideo::TempPath(".avi");
        WriteBytes(path, bytes);
        CFFmpegDecoder decoder;
        ASSERT_TRUE(decoder.Open(FileRequest(path)));
        EXPECT_EQ(decoder.GetFrameCount(), kFrames);
        int64_t number = -1;
        int count = 0;
        while (decoder.ReadFrame(number))
            ++count;
        EXPECT_EQ(count, kFrames);
        remove(path.c_str());
    }
}

TEST(VideoSourceDecoder, AHeaderRateBelowOneFrameASecondIsMissing)
{
    for (const char* container : {"avi", "mp4", "matroska"}) {
        SCOPED_TRACE(container);
        CVideoParams params;
        params.container = container;
        params.frames = 8;
        // Half a frame per second is below one frame a second, so the decoder must drop the rate
        // and count frames.
        params.frameRate = {1, 2};
        // The container is named, so the suffix does not choose the muxer and one suffix serves
        // all three.
        const std::string path =
            CVideoFiles::Get(std::string("half fps ") + container, params, ".vid");
        ASSERT_FALSE(path.empty());
        CFFmpegDecoder decoder;
        ASSERT_TRUE(decoder.Open(FileRequest(path)));
        EXPECT_EQ(decoder.GetFrameRate(), 0.0);
        EXPECT_TRUE(decoder.IsCounting());
        EXPECT_EQ(decoder.GetFrameCount(), params.frames);
        int64_t number = -1;
        for (int i = 0; i < params.frames; ++i) {
            ASSERT_TRUE(decoder.ReadFrame(number));
            EXPECT_EQ(number, i);
            EXPECT_EQ(ReadPicture(decoder, AV_PIX_FMT_BGR24), i);
        }
    }
}

// A seek after which nothing decodes (here: the file was emptied after opening) fails, and leaves
// nothing to read, instead of succeeding with a stale picture. The video is larger than what the
// demuxer keeps buffered.
TEST(VideoSourceDecoder, ASeekThatDecodesNothingFails)
{
    CVideoParams params;
    params.encoder = "mjpeg";
    params.width = 640;
    params.height = 480;
    params.frames = 40;
    const std::string good = CVideoFiles::Get("large mjpeg", params, ".avi");
    ASSERT_FALSE(good.empty());
    const std::string path = TestVideo::TempPath(".avi");
    // The test works on a copy, because the copy is emptied while open and the cached file must
    // stay whole for other tests.
    WriteBytes(path, ReadBytes(good));
    CFFmpegDecoder decoder;
    ASSERT_TRUE(decoder.Open(FileRequest(path)));
    // Emptied after Open: the header has been read, but nothing is left to decode.
    WriteBytes(path, "");
    for (int64_t target : {35, 0}) {
        SCOPED_TRACE(target);
        TestVideo::CTraceCapture trace;
        EXPECT_FALSE(decoder.SeekToFrame(target));
        // The first failure says why; the decoder is closed after it.
        if (target == 35) {
            EXPECT_TRUE(trace.HasCallFailure());
        }
        int64_t number = -1;
        EXPECT_FALSE(decoder.ReadFrame(number));
    }
    remove(path.c_str());
}

TEST(VideoSourceDecoder, AFileCutInTheMiddlePlaysWhatItHoldsAndEnds)
{
    const std::string good = CVideoFiles::Get(kEncodings[0]);
    ASSERT_FALSE(good.empty());
    const std::string path = TestVideo::TempPath(".avi");
    const std::string bytes = ReadBytes(good);
    // Only the first half of the 30-frame file remains.
    WriteBytes(path, bytes.substr(0, bytes.size() / 2));

    CFFmpegDecoder decoder;
    ASSERT_TRUE(decoder.Open(FileRequest(path)));
    int64_t number = -1, expected = 0;
    std::vector<int> pictures;
    // Numbers must still run 0, 1, 2 and on without gaps up to the cut.
    while (decoder.ReadFrame(number)) {
        EXPECT_EQ(number, expected);
        pictures.push_back(ReadPicture(decoder, AV_PIX_FMT_BGR24));
        ++expected;
    }
    // The frame at the cut is damaged; the decoder may show the one before it in its place.
    for (size_t i = 0; i + 1 < pictures.size(); ++i)
        EXPECT_EQ(pictures[i], int(i));
    EXPECT_GT(expected, 3);
    EXPECT_LT(expected, kFrames);
    remove(path.c_str());
}

TEST(VideoSourceNames, LiveNamesAreCaptureDevicesAndStreamAddresses)
{
    const struct
    {
        const char* name;
        bool live;
    } cases[] = {
        {"dv:Integrated Camera", true},
        {"dv:", true},
        {"rtsp://camera.local/stream", true},
        {"udp://239.0.0.1:1234", true},
        {"HTTP://example.com/video.mp4", true},
        {"srt+x.y-z://host", true},
        {"C:\\video.avi", false},
        {"C://video.avi", false}, // one letter is a drive
        {"/home/user/video.avi", false},
        {"video.avi", false},
        {"ab:", false},
        {"a:", false},
        {"/media/clips/take:2.avi", false},
        {"take:2.avi", false},
        {"/data/rec 10:30.avi", false},
        {"rtsp:/camera", false},
        {"1tp://host", false}, // a scheme starts with a letter
        {"", false},
        {"a\n:", false},
    };
    // Per the table, a name is live when it starts with "dv:", or with a scheme of at least two
    // characters that begins with a letter, may hold +, . and -, and is followed by "://" in any
    // letter case. Paths with colons and one-letter drives are files.
    for (const auto& c : cases)
        EXPECT_EQ(CFFmpegSource::IsLiveName(c.name), c.live) << c.name;
}

TEST(VideoSourceNames, OnlyTheOneCameraModelHasDeviceSpecificFilters)
{
    const struct
    {
        const char* name;
        bool specific;
    } cases[] = {
        {"Sony XCD-X710CR", true},  {"SONY camera xcd-x710cr rev 2", true},
        {"sonyxcd-x710cr", true},   {"XCD-X710CR Sony", false},
        {"Sony XCD-X700", false},   {"Integrated Camera", false},
        {"Sony\nXCD-X710CR", true},
    };
    // Per the table, the match ignores letter case and what separates the words, needs the maker's
    // name before the model string, and rejects a neighbouring model number.
    for (const auto& c : cases)
        EXPECT_EQ(CFFmpegSource::IsDeviceWithSpecificFilters(c.name), c.specific) << c.name;
}

} // namespace
