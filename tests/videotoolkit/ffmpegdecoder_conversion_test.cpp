// The decoder's conversion is reproducible: the same file converts to the same bytes in every pass
// and every frame, and those bytes are what libswscale gives when told the source's range plainly.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "testvideo.h"
#include "videotoolkit/ffmpegdecoder.h"
#include "videotoolkit/ffmpegtools.h"

namespace {

constexpr int kFrames = 8;
constexpr int kPasses = 4;

struct CCase
{
    const char* name;
    const char* encoder;
    AVPixelFormat pixelFormat; // AV_PIX_FMT_NONE: the test video's default
    int width, height;         // a width of whole groups of 16 converts straight into the target
    bool fullRange;            // the range the samples are in
    bool ownConverter;         // 24-bit output comes from the decoder's own converter
};

// MJPEG in every chroma layout (4:4:4 and odd widths make libswscale adjust its own flags), next to
// codecs with limited-range samples, at widths that take either conversion path.
const CCase kCases[] = {
    {"Mjpeg444", "mjpeg", AV_PIX_FMT_YUVJ444P, 160, 120, true, false},
    {"Mjpeg444Narrow", "mjpeg", AV_PIX_FMT_YUVJ444P, 100, 60, true, false},
    {"Mjpeg422", "mjpeg", AV_PIX_FMT_YUVJ422P, 160, 120, true, true},
    {"Mjpeg420Odd", "mjpeg", AV_PIX_FMT_YUVJ420P, 171, 121, true, false},
    {"Ffv1", "ffv1", AV_PIX_FMT_NONE, 160, 120, false, true},
    {"Ffv1Narrow", "ffv1", AV_PIX_FMT_NONE, 100, 60, false, true},
    {"Mpeg4", "mpeg4", AV_PIX_FMT_NONE, 160, 120, false, true},
    {"H264", "libx264", AV_PIX_FMT_NONE, 160, 120, false, true},
    {"H264Yuv444", "libx264", AV_PIX_FMT_YUV444P, 100, 60, false, false},
};

using Picture = std::vector<uint8_t>;

AVPixelFormat PlainFormat(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    default:
        return format;
    }
}

// Decodes the file with libavcodec alone and converts every frame with a fresh libswscale context
// set to the given source range: bottom-up rows without padding, as the decoder delivers them.
std::vector<Picture> ReferencePictures(const std::string& path, AVPixelFormat output,
                                       bool fullRange)
{
    std::vector<Picture> pictures;
    AVFormatContext* rawFormat = nullptr;
    if (avformat_open_input(&rawFormat, path.c_str(), nullptr, nullptr) < 0)
        return pictures;
    FFmpeg::FormatContextPtr format(rawFormat);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return pictures;
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0)
        return pictures;
    FFmpeg::CodecContextPtr decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar);
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return pictures;
    FFmpeg::PacketPtr packet(av_packet_alloc());
    FFmpeg::FramePtr frame(av_frame_alloc());

    auto convert = [&] {
        const int width = frame->width, height = frame->height;
        FFmpeg::SwsContextPtr sws(
            sws_getContext(width, height, PlainFormat(AVPixelFormat(frame->format)), width, height,
                           output, SWS_BILINEAR, nullptr, nullptr, nullptr));
        ASSERT_TRUE(sws);
        ASSERT_GE(sws_setColorspaceDetails(sws.get(), sws_getCoefficients(SWS_CS_DEFAULT),
                                           fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT),
                                           1, 0, 1 << 16, 1 << 16),
                  0);
        // Padded rows: libswscale's vector code may write a little past the end of a row.
        const int lineSize = av_image_get_linesize(output, width, 0);
        const int stride = FFALIGN(av_image_get_linesize(output, FFALIGN(width, 32), 0), 64);
        std::vector<uint8_t> topDown(size_t(stride) * (height + 1) + 64);
        uint8_t* planes[4] = {topDown.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {stride, 0, 0, 0};
        ASSERT_EQ(sws_scale(sws.get(), frame->data, frame->linesize, 0, height, planes, strides),
                  height);
        Picture picture(size_t(lineSize) * height);
        for (int y = 0; y < height; ++y)
            std::copy_n(topDown.data() + size_t(stride) * y, lineSize,
                        picture.data() + size_t(lineSize) * (height - 1 - y));
        pictures.push_back(std::move(picture));
    };
    auto receive = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            convert();
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            receive();
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    receive();
    return pictures;
}

std::vector<Picture> DecoderPictures(const std::string& path, AVPixelFormat output, int threads,
                                     bool* ownConverter)
{
    std::vector<Picture> pictures;
    CFFmpegDecoder decoder;
    CFFmpegDecoder::COpenRequest request;
    request.url = path;
    request.outputFormat = output;
    request.threadCount = threads;
    if (!decoder.Open(request))
        return pictures;
    int64_t number = -1;
    while (decoder.ReadFrame(number)) {
        Picture picture(decoder.GetConvertedSize());
        if (!decoder.ConvertFrame(picture.data()))
            break;
        pictures.push_back(std::move(picture));
    }
    *ownConverter = decoder.UsesOwnConverter();
    return pictures;
}

// The first differing byte of two pictures, as text for a failure message.
std::string FirstDifference(const Picture& actual, const Picture& expected)
{
    for (size_t i = 0; i < actual.size() && i < expected.size(); ++i)
        if (actual[i] != expected[i])
            return "byte " + std::to_string(i) + ": " + std::to_string(actual[i]) + " instead of " +
                   std::to_string(expected[i]);
    return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size());
}

class ConversionTest : public ::testing::TestWithParam<CCase>
{
protected:
    void SetUp() override
    {
        if (!TestVideo::HasEncoder(GetParam().encoder))
            GTEST_SKIP() << GetParam().encoder << " is not available";
        m_path = TestVideo::TempPath(".avi");
        TestVideo::CVideoParams params;
        params.encoder = GetParam().encoder;
        params.pixelFormat = GetParam().pixelFormat;
        params.width = GetParam().width;
        params.height = GetParam().height;
        params.frames = kFrames;
        params.keyframeInterval = 4;
        ASSERT_TRUE(TestVideo::Write(m_path, params));
    }
    void TearDown() override
    {
        if (!m_path.empty())
            std::remove(m_path.c_str());
    }
    std::string m_path;
};

TEST_P(ConversionTest, EveryPassGivesTheBytesOfAPlainConversionWithTheSourceRange)
{
    for (AVPixelFormat output : {AV_PIX_FMT_BGR24, AV_PIX_FMT_GRAY8}) {
        SCOPED_TRACE(av_get_pix_fmt_name(output));
        const std::vector<Picture> reference =
            ReferencePictures(m_path, output, GetParam().fullRange);
        ASSERT_EQ(reference.size(), size_t(kFrames));
        // Passes in one process, with FFmpeg's choice of threads and with one.
        for (int pass = 0; pass < kPasses; ++pass) {
            SCOPED_TRACE("pass " + std::to_string(pass));
            bool ownConverter = false;
            const std::vector<Picture> pictures =
                DecoderPictures(m_path, output, pass % 2, &ownConverter);
            ASSERT_EQ(pictures.size(), reference.size());
            EXPECT_EQ(ownConverter, output == AV_PIX_FMT_BGR24 && GetParam().ownConverter);
            for (size_t i = 0; i < pictures.size(); ++i)
                EXPECT_TRUE(pictures[i] == reference[i])
                    << "frame " << i << ", " << FirstDifference(pictures[i], reference[i]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, ConversionTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
