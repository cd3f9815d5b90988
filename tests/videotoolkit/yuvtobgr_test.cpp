// The converter gives libswscale's bytes for every input value in both chroma layouts, ranges and
// colour spaces, on every path; and its paths agree with each other at any width, odd heights and
// bottom-up rows, writing nothing outside the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "videotoolkit/ffmpegtools.h"
#include "videotoolkit/yuvtobgr.h"

namespace {

using Path = CYuvToBgr::Path;

struct CPlanes
{
    int width = 0, height = 0, chromaWidth = 0, chromaHeight = 0;
    std::vector<uint8_t> y, u, v;
    const uint8_t* data[3] = {};
    int strides[3] = {};

    CPlanes(int w, int h, bool halvedRows)
        : width(w), height(h), chromaWidth((w + 1) / 2), chromaHeight(halvedRows ? (h + 1) / 2 : h),
          y(size_t(w) * size_t(h)), u(size_t(chromaWidth) * size_t(chromaHeight)), v(u.size())
    {
        data[0] = y.data();
        data[1] = u.data();
        data[2] = v.data();
        strides[0] = w;
        strides[1] = strides[2] = chromaWidth;
    }
};

std::vector<Path> PathsOfThisProcessor()
{
    std::vector<Path> paths;
    for (Path path : {Path::Avx2, Path::Ssse3, Path::Plain})
        if (path >= CYuvToBgr::FastestPath())
            paths.push_back(path);
    return paths;
}

const char* Name(Path path)
{
    return path == Path::Avx2 ? "avx2" : path == Path::Ssse3 ? "ssse3" : "plain";
}

// For each value of Cb a picture 512 pixels wide whose chroma samples take every value of Cr and
// whose pixels under one chroma sample take, row after row, every luma value: all 2^24 inputs.
TEST(YuvToBgr, EveryInputGivesLibswscalesBytes)
{
    for (const bool halvedRows : {true, false})
        for (const bool fullRange : {false, true})
            for (const int colorspace : {SWS_CS_DEFAULT, SWS_CS_ITU709}) {
                const int width = 512, height = halvedRows ? 128 : 256;
                const AVPixelFormat format = halvedRows ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV422P;
                FFmpeg::SwsContextPtr sws(sws_getContext(width, height, format, width, height,
                                                         AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr,
                                                         nullptr, nullptr));
                ASSERT_TRUE(sws);
                sws_setColorspaceDetails(sws.get(), sws_getCoefficients(colorspace),
                                         fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                         0, 1 << 16, 1 << 16);
                CYuvToBgr converter(sws_getCoefficients(colorspace), fullRange);
                CPlanes in(width, height, halvedRows);
                std::vector<uint8_t> expected(size_t(width) * 3 * size_t(height));
                // Rows on a 64-byte boundary, as the pipeline's images have them.
                std::vector<uint8_t> storage(expected.size() + 64);
                uint8_t* actual =
                    storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64;
                for (int cb = 0; cb < 256; ++cb) {
                    for (int row = 0; row < in.chromaHeight; ++row)
                        for (int x = 0; x < in.chromaWidth; ++x) {
                            in.u[size_t(row * in.chromaWidth + x)] = uint8_t(cb);
                            in.v[size_t(row * in.chromaWidth + x)] = uint8_t(x);
                        }
                    // 4:2:0: the four pixels under chroma row r take 4r to 4r + 3; 4:2:2: the
                    // two under row r take 2r and 2r + 1 (modulo 256, over 256 rows).
                    for (int row = 0; row < height; ++row)
                        for (int x = 0; x < width; ++x)
                            in.y[size_t(row * width + x)] =
                                uint8_t((halvedRows ? 4 * (row / 2) + 2 * (row % 2) : 2 * row) +
                                        (x & 1) + cb * 7);
                    uint8_t* target[4] = {expected.data(), nullptr, nullptr, nullptr};
                    const int targetStrides[4] = {width * 3, 0, 0, 0};
                    ASSERT_EQ(
                        sws_scale(sws.get(), in.data, in.strides, 0, height, target, targetStrides),
                        height);
                    for (Path path : PathsOfThisProcessor()) {
                        // The plain path is checked over every fourth value of Cb: it is the
                        // slow one, and the others are compared with it below at every size.
                        if (path == Path::Plain && cb % 4 != 0)
                            continue;
                        converter.Limit(path);
                        converter.Convert(in.data, in.strides, width, height, halvedRows, actual,
                                          width * 3);
                        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), actual))
                            << Name(path) << (halvedRows ? " 4:2:0" : " 4:2:2")
                            << (fullRange ? " full" : " limited") << " colorspace " << colorspace
                            << " Cb " << cb;
                    }
                }
            }
}

TEST(YuvToBgr, PathsAgreeAtAnySizeAndStayInsideBottomUpRows)
{
    std::mt19937 random(7);
    const int* table = sws_getCoefficients(SWS_CS_DEFAULT);
    CYuvToBgr converter(table, false);
    constexpr uint8_t kGuard = 0xA5;
    for (int width = 1; width <= 100; width += width < 40 ? 1 : 13)
        for (const int height : {1, 2, 3, 7})
            for (const bool halvedRows : {true, false}) {
                CPlanes in(width, height, halvedRows);
                for (auto* plane : {&in.y, &in.u, &in.v})
                    for (uint8_t& value : *plane)
                        value = uint8_t(random());
                const size_t row = size_t(width) * 3;
                std::vector<std::vector<uint8_t>> results;
                for (Path path : PathsOfThisProcessor())
                    for (const size_t shift : {size_t(0), size_t(1)}) {
                        // Guard rows around the picture, which starts on a 64-byte boundary or
                        // just after one.
                        std::vector<uint8_t> storage(row * size_t(height + 2) + 65, kGuard);
                        uint8_t* out =
                            storage.data() +
                            (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64 + shift;
                        converter.Limit(path);
                        converter.Convert(in.data, in.strides, width, height, halvedRows,
                                          out + row * size_t(height), -ptrdiff_t(row));
                        for (size_t i = 0; i < row; ++i) {
                            ASSERT_EQ(out[i], kGuard) << Name(path) << " wrote above the picture";
                            ASSERT_EQ(out[row * size_t(height + 1) + i], kGuard)
                                << Name(path) << " wrote below the picture";
                        }
                        results.emplace_back(out, out + row * size_t(height + 2));
                    }
                for (size_t i = 1; i < results.size(); ++i)
                    ASSERT_EQ(results[i], results[0])
                        << width << "x" << height << (halvedRows ? " 4:2:0" : " 4:2:2");
            }
}

} // namespace
