/*
 * Computes a file's SHA-256 by streaming it through libavutil's hash in 1 MiB reads, and judges
 * frame timing by demuxing the first video stream's packets without decoding them. Neither
 * function keeps state between calls. FileSha256 reports failure by returning empty with the
 * reason in why, while ProbeFrameTiming reports it by leaving known false.
 */
#include "analysis/videofacts.h"

#include "videotoolkit/ffmpegtools.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// These deleters let the unique_ptrs release the hash context and the open file on every early
// return.
struct CShaDeleter
{
    void operator()(AVSHA* context) const { av_free(context); }
};
struct CFileCloser
{
    void operator()(FILE* file) const { std::fclose(file); }
};

} // namespace

std::string FileSha256(const std::string& path, std::string& why)
{
    std::unique_ptr<FILE, CFileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        why = std::strerror(errno);
        return {};
    }
    std::unique_ptr<AVSHA, CShaDeleter> sha(av_sha_alloc());
    // Only a 256-bit digest fits the 32-byte buffer below; a failed allocation or init returns
    // empty with why set.
    if (!sha || av_sha_init(sha.get(), 256) < 0) {
        why = "no memory for the hash";
        return {};
    }
    std::vector<uint8_t> buffer(size_t(1) << 20);
    // fread returns 0 both at end of file and on error. The ferror check below tells the two
    // apart, so a read error never yields the hash of a file cut short.
    while (const size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get()))
        av_sha_update(sha.get(), buffer.data(), n);
    if (std::ferror(file.get())) {
        why = std::strerror(errno);
        return {};
    }
    uint8_t digest[32];
    av_sha_final(sha.get(), digest);
    std::string text;
    // Each of the 32 bytes becomes two lower-case hex digits, giving 64 characters in all.
    for (uint8_t byte : digest) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        text += hex;
    }
    return text;
}

CFrameTiming ProbeFrameTiming(const std::string& path)
{
    CFrameTiming timing;
    FFmpeg::Initialise();
    AVFormatContext* raw = nullptr;
    // A file that cannot be opened leaves known false and frames at zero.
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return timing;
    FFmpeg::FormatContextPtr format(raw);
    int stream = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            stream = int(i);
            break;
        }
    }
    if (stream < 0)
        return timing;
    // Only the video's packets matter; the demuxer may skip the rest.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != stream)
            format->streams[i]->discard = AVDISCARD_ALL;

    FFmpeg::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return timing;
    std::vector<int64_t> stamps;
    // A packet with neither pts nor dts is not counted in frames.
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream) {
            const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (stamp != AV_NOPTS_VALUE)
                stamps.push_back(stamp);
        }
        av_packet_unref(packet.get());
    }
    timing.frames = long(stamps.size());
    // Fewer than three stamps give fewer than two intervals, too few to test. In that case frames
    // is set but known stays false.
    if (stamps.size() < 3)
        return timing;
    // Presentation order: frames may be stored out of it.
    std::sort(stamps.begin(), stamps.end());
    std::vector<int64_t> intervals;
    for (size_t i = 1; i < stamps.size(); ++i)
        intervals.push_back(stamps[i] - stamps[i - 1]);
    std::vector<int64_t> sorted = intervals;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    // For an even count this takes the upper of the two middle values: intervals 40, 40, 40, 80
    // give sorted[2] = 40.
    const double median = double(sorted[sorted.size() / 2]);
    timing.known = true;
    // Sorted stamps make every interval non-negative, so this case is a median of zero, meaning at
    // least half the intervals join equal stamps.
    if (median <= 0.0) {
        timing.variable = true;
        return timing;
    }
    const auto stray = std::count_if(intervals.begin(), intervals.end(), [median](int64_t d) {
        return std::fabs(double(d) - median) > 0.1 * median;
    });
    // With median 40, an interval strays outside 36..44. Twelve strays among 1000 intervals give
    // 12 >= 2 and 12 > 10, so the timing is variable. Two strays would fail the 1 % test.
    timing.variable = stray >= 2 && double(stray) > 0.01 * double(intervals.size());
    return timing;
}
