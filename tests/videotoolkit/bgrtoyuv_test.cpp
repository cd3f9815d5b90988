// The export's converter gives libswscale's full-range 4:4:4 values within 1, grays and the
// primaries exactly as the BT.601 weights say, and the same bytes on its vector and plain paths for
// every colour, at any width, bottom-up or top-down, at any alignment, writing nothing outside the
// planes' rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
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

TEST(BgrToYuv, VectorAndPlainPathsAgreeOnEveryColour)
{
    // All 2^24 colours, one red value per 256 x 256 picture (blue across, green down).
    const int side = 256;
    std::vector<uint8_t> bgr(size_t(side) * side * 3);
    CPlanes fast(side, side), plain(side, side);
    for (int red = 0; red < 256; ++red) {
        for (int green = 0; green < side; ++green)
            for (int blue = 0; blue < side; ++blue) {
                uint8_t* pixel = &bgr[(size_t(green) * side + size_t(blue)) * 3];
                pixel[0] = uint8_t(blue);
                pixel[1] = uint8_t(green);
                pixel[2] = uint8_t(red);
            }
        BgrToYuv::ConvertToFullRange444(bgr.data(), side * 3, side, side, fast.data, fast.strides);
        BgrToYuv::ConvertToFullRange444Plain(bgr.data(), side * 3, side, side, plain.data,
                                             plain.strides);
        for (int p = 0; p < 3; ++p) {
            const std::vector<uint8_t>&mine = fast.bytes[size_t(p)],
                  &reference = plain.bytes[size_t(p)];
            const auto differ = std::mismatch(mine.begin(), mine.end(), reference.begin());
            ASSERT_TRUE(differ.first == mine.end())
                << "plane " << p << " of red " << red << " at green "
                << (differ.first - mine.begin()) / side << ", blue "
                << (differ.first - mine.begin()) % side << ": " << int(*differ.first)
                << " instead of " << int(*differ.second);
        }
    }
}

// One way of laying out the source rows and the destination planes in memory.
struct CLayout
{
    int height;
    bool bottomUp;
    int sourceOffset;  // bytes before the first row in memory
    int sourcePadding; // bytes after each row but the last
    int planeOffset;   // bytes before each plane's first row (plane p: planeOffset + p)
    int planePadding;  // bytes after each plane row (plane p: planePadding + 2 p)
};

// Each plane in a buffer of its own with guard bytes before and after its rows.
struct CGuardedPlanes
{
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kUntouched = 0xA5;

    CGuardedPlanes(int width, const CLayout& layout) : width(width), height(layout.height)
    {
        for (int p = 0; p < 3; ++p) {
            strides[p] = width + layout.planePadding + 2 * p;
            offsets[p] = kGuard + size_t(layout.planeOffset + p);
            bytes[p].assign(offsets[p] + size_t(strides[p]) * size_t(height) + kGuard, kUntouched);
            data[p] = bytes[p].data() + offsets[p];
        }
    }

    // Whether byte i of plane p lies in one of the rows the conversion is to write.
    bool InRow(int p, size_t i) const
    {
        if (i < offsets[p])
            return false;
        const size_t at = i - offsets[p];
        return at / size_t(strides[p]) < size_t(height) && at % size_t(strides[p]) < size_t(width);
    }

    int width, height;
    std::vector<uint8_t> bytes[3];
    size_t offsets[3] = {};
    uint8_t* data[3] = {};
    int strides[3] = {};
};

TEST(BgrToYuv, VectorAndPlainPathsAgreeAtAnyWidthAndLayout)
{
    // Widths 1 to 100 cover every remainder of the vector steps and the rows shorter than a step;
    // the offsets and paddings put the rows' starts at every kind of alignment. A source without
    // offset or padding ends (top-down) or starts (bottom-up) with its buffer, so a read past the
    // rows is caught by the address sanitizer.
    const CLayout layouts[] = {
        {1, false, 0, 0, 0, 0},  {2, false, 0, 0, 0, 0},   {3, true, 0, 0, 0, 16},
        {2, true, 0, 0, 1, 3},   {5, true, 1, 7, 3, 5},    {4, false, 13, 29, 7, 31},
        {7, true, 31, 1, 17, 0}, {3, false, 5, 2, 30, 64}, {6, true, 2, 45, 9, 1},
    };
    std::mt19937 random(5);
    // Mostly any byte, often 0 or 255, so that the clamped extremes (pure blue, pure red) occur.
    const auto value = [&random] {
        const uint32_t pick = random();
        return pick % 4 == 0 ? uint8_t(0) : pick % 4 == 1 ? uint8_t(255) : uint8_t(pick >> 8);
    };
    for (const CLayout& layout : layouts)
        for (int width = 1; width <= 100; ++width) {
            const ptrdiff_t rowBytes = ptrdiff_t(width) * 3;
            const ptrdiff_t stride = rowBytes + layout.sourcePadding;
            std::vector<uint8_t> source(size_t(layout.sourceOffset) +
                                        size_t(stride) * size_t(layout.height - 1) +
                                        size_t(rowBytes));
            for (uint8_t& byte : source)
                byte = value();
            const uint8_t* top = source.data() + layout.sourceOffset;
            if (layout.bottomUp)
                top += stride * (layout.height - 1);
            const ptrdiff_t step = layout.bottomUp ? -stride : stride;

            CGuardedPlanes fast(width, layout), plain(width, layout);
            BgrToYuv::ConvertToFullRange444(top, step, width, layout.height, fast.data,
                                            fast.strides);
            BgrToYuv::ConvertToFullRange444Plain(top, step, width, layout.height, plain.data,
                                                 plain.strides);
            const std::string where = "width " + std::to_string(width) + ", height " +
                                      std::to_string(layout.height) +
                                      (layout.bottomUp ? ", bottom-up" : ", top-down") +
                                      ", source offset " + std::to_string(layout.sourceOffset);
            for (int p = 0; p < 3; ++p)
                for (size_t i = 0; i < fast.bytes[p].size(); ++i)
                    ASSERT_EQ(fast.bytes[p][i],
                              fast.InRow(p, i) ? plain.bytes[p][i] : CGuardedPlanes::kUntouched)
                        << where << ", plane " << p << ", byte " << i
                        << (fast.InRow(p, i) ? "" : " (outside the rows)");
        }
}

} // namespace
