// The export's converter gives libswscale's full-range 4:4:4 values within 1, grays and the
// primaries exactly as the BT.601 weights say, and the same bytes on its vector and plain paths at
// any width, bottom-up, writing nothing outside the planes' rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "videotoolkit/bgrtoyuv.h"
#include "videotoolkit/ffmpegtools.h"

namespace {

struct CPlanes
{
    explicit CPlanes(int width, int height, int padding = 0)
        : stride(width + padding),
          bytes(3, std::vector<uint8_t>(size_t(stride) * size_t(height), 0xA5))
    {
        for (int i = 0; i < 3; ++i) {
            data[i] = bytes[size_t(i)].data();
            strides[i] = stride;
        }
    }
    int stride;
    std::vector<std::vector<uint8_t>> bytes;
    uint8_t* data[3] = {};
    int strides[3] = {};
};

TEST(BgrToYuv, ValuesAreLibswscalesWithinOneAndGraysAreExact)
{
    const int width = 256, height = 64;
    std::mt19937 random(3);
    std::vector<uint8_t> bgr(size_t(width) * 3 * height);
    for (uint8_t& value : bgr)
        value = uint8_t(random());
    // Row 0: every gray; row 1: black, white and the primaries.
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
            bgr[size_t(3 * x + c)] = uint8_t(x);
    const uint8_t colours[][3] = {
        {0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 3; ++c)
            bgr[size_t(width * 3 + 3 * i + c)] = colours[i][c];

    CPlanes mine(width, height);
    BgrToYuv::ConvertToFullRange444(bgr.data(), width * 3, width, height, mine.data, mine.strides);

    FFmpeg::SwsContextPtr sws(sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height,
                                             AV_PIX_FMT_YUV444P, SWS_BILINEAR, nullptr, nullptr,
                                             nullptr));
    ASSERT_TRUE(sws);
    const int* table = sws_getCoefficients(SWS_CS_DEFAULT);
    sws_setColorspaceDetails(sws.get(), table, 1, table, 1, 0, 1 << 16, 1 << 16);
    CPlanes theirs(width, height, 64);
    const uint8_t* source[4] = {bgr.data(), nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {width * 3, 0, 0, 0};
    uint8_t* target[4] = {theirs.data[0], theirs.data[1], theirs.data[2], nullptr};
    const int targetStrides[4] = {theirs.stride, theirs.stride, theirs.stride, 0};
    ASSERT_EQ(sws_scale(sws.get(), source, sourceStrides, 0, height, target, targetStrides),
              height);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_LE(
                    std::abs(mine.data[p][y * width + x] - theirs.data[p][y * theirs.stride + x]),
                    1)
                    << "plane " << p << " at " << x << "," << y;

    for (int x = 0; x < width; ++x) {
        EXPECT_EQ(mine.data[0][x], x);
        EXPECT_EQ(mine.data[1][x], 128);
        EXPECT_EQ(mine.data[2][x], 128);
    }
    // Y, Cb, Cr of black, white, blue, green, red: round(255 x weight) and 128 + round(127.5 x
    // ...).
    const int expected[][3] = {
        {0, 128, 128}, {255, 128, 128}, {29, 255, 107}, {150, 44, 21}, {76, 85, 255}};
    for (int i = 0; i < 5; ++i)
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(mine.data[p][width + i], expected[i][p]) << "colour " << i << " plane " << p;
}

TEST(BgrToYuv, VectorAndPlainPathsAgreeAtAnyWidthBottomUp)
{
    std::mt19937 random(5);
    for (int width = 1; width <= 70; ++width) {
        const int height = 3;
        std::vector<uint8_t> bgr(size_t(width) * 3 * height);
        for (uint8_t& value : bgr)
            value = uint8_t(random());
        const uint8_t* last = bgr.data() + size_t(width) * 3 * (height - 1);
        CPlanes fast(width, height, 16), plain(width, height, 16);
        BgrToYuv::ConvertToFullRange444(last, -width * 3, width, height, fast.data, fast.strides);
        BgrToYuv::ConvertToFullRange444Plain(last, -width * 3, width, height, plain.data,
                                             plain.strides);
        // The padding after each row stays untouched (0xA5) on both.
        ASSERT_EQ(fast.bytes, plain.bytes) << "width " << width;
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < height; ++y)
                for (int x = width; x < fast.stride; ++x)
                    ASSERT_EQ(fast.bytes[size_t(p)][size_t(y * fast.stride + x)], 0xA5);
    }
}

} // namespace
