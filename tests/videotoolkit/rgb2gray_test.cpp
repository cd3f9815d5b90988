/*
 * Tests the RGB-to-gray transforms made by CreateRGB2GrayTransform for RGB and RGBX input at byte,
 * 32-bit and float precision. The output is the average of the first three channels. The tests
 * cover wrapped sums, inputs larger than the output, and the factory's answers for every supported
 * pair and for unsupported ones. The Convert helper runs one fresh transform and checks a guard
 * element placed after the output.
 */
#include "videotoolkit/rgb2gray.h"

#include <gtest/gtest.h>

#include <vector>

#include "pipelinetesthelpers.h"

using CVI = CVideoToolkitInterface;

namespace {

// Owns a converter made by the factory.
struct CTransformRef
{
    explicit CTransformRef(CVI::CTransform* t) : p(t)
    {
        if (p)
            p->AddRef();
    }
    ~CTransformRef()
    {
        if (p)
            p->Release();
    }
    CVI::CTransform* p;
};

// Sizes go to Process in bytes while outputCount counts elements. A null transform gives an empty
// result after the failed expectation.
template <typename T>
std::vector<T> Convert(CVI::CImageFormat format, CVI::CPrecision precision,
                       const std::vector<T>& input, size_t outputCount)
{
    CTransformRef t(CreateRGB2GrayTransform(format, precision));
    EXPECT_NE(t.p, nullptr);
    if (!t.p)
        return {};
    // A guard value after the output shows any write past it.
    std::vector<T> output(outputCount + 1, T(77));
    EXPECT_TRUE(t.p->Process(input.data(), input.size() * sizeof(T), output.data(),
                             outputCount * sizeof(T), 0));
    EXPECT_EQ(output.back(), T(77)) << "wrote past the output";
    output.pop_back();
    return output;
}

} // namespace

TEST(RGB2Gray, ByteAverages)
{
    struct CCase
    {
        CVI::CImageFormat format;
        std::vector<uint8_t> input;
        std::vector<uint8_t> expected;
    };
    // Sums are divided with truncation: 255 + 255 + 254 = 764, and 764 / 3 gives 254; 1 + 1 + 0
    // gives 0. For RGBX, (10 + 20 + 30) / 3 = 20 and (0 + 0 + 3) / 3 = 1.
    const CCase cases[] = {
        {CVI::pfRGB, {200, 100, 0}, {100}},
        {CVI::pfRGB, {255, 255, 254}, {254}},
        {CVI::pfRGB, {255, 255, 255, 1, 1, 0}, {255, 0}},
        // The fourth channels (99, 255) are skipped.
        {CVI::pfRGBX, {10, 20, 30, 99, 0, 0, 3, 255}, {20, 1}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        EXPECT_EQ(Convert(c.format, CVI::ppUInt8, c.input, c.expected.size()), c.expected);
    }
}

// 0xFFFFFFFF + 2 + 0 wraps to 1, and 1 / 3 gives 0. The exact float expectation is the float sum
// divided in double. The RGBX float case shows that a 1e30 fourth channel does not disturb the
// average.
TEST(RGB2Gray, WideChannelAverages)
{
    // 32-bit sums wrap modulo 2^32 before the division.
    EXPECT_EQ(Convert<uint32_t>(CVI::pfRGB, CVI::ppUInt32, {3, 6, 9, 0xFFFFFFFFu, 2, 0}, 2),
              (std::vector<uint32_t>{6, 0}));
    EXPECT_EQ(Convert<uint32_t>(CVI::pfRGBX, CVI::ppUInt32, {30, 60, 90, 7}, 1),
              (std::vector<uint32_t>{60}));
    const std::vector<float> gray = Convert<float>(CVI::pfRGB, CVI::ppFloat, {0.1f, 0.2f, 0.3f}, 1);
    ASSERT_EQ(gray.size(), 1u);
    EXPECT_EQ(gray[0], float((0.2f + 0.1f + 0.3f) / 3.0));
    EXPECT_FLOAT_EQ(gray[0], 0.2f);
    EXPECT_EQ(Convert<float>(CVI::pfRGBX, CVI::ppFloat, {3.0f, 6.0f, 9.0f, 1e30f}, 1),
              (std::vector<float>{6.0f}));
}

// Only two outputs are written and the guard stays intact, with one assertion logged. For the
// partial pixel, the trailing 200 yields no output and the second slot keeps its fill of 77.
TEST(RGB2Gray, LargerInputIsReportedAndNeverWritesPastTheOutput)
{
    CTraceCapture trace;
    // Three pixels in, room for two.
    EXPECT_EQ(Convert<uint8_t>(CVI::pfRGB, CVI::ppUInt8, {3, 3, 3, 6, 6, 6, 9, 9, 9}, 2),
              (std::vector<uint8_t>{3, 6}));
    EXPECT_EQ(trace.Count(mtError, "Assertion failed: sizeIn <= sizeOut*PixelSize"), 1u);
    // A trailing partial pixel is not read past the input either.
    trace.Clear();
    EXPECT_EQ(Convert<uint8_t>(CVI::pfRGB, CVI::ppUInt8, {3, 3, 3, 200}, 2),
              (std::vector<uint8_t>{3, 77}));
}

// Each pair yields a separate-output-only transform that keeps the size and reaches a count of 1
// once wrapped. An unknown precision gives null without any error, while a gray input format gives
// null with one assertion message.
TEST(RGB2Gray, FactoryPicksTheInstantiation)
{
    CTraceCapture trace;
    for (CVI::CImageFormat format : {CVI::pfRGBX, CVI::pfRGB}) {
        for (CVI::CPrecision precision : {CVI::ppUInt8, CVI::ppUInt32, CVI::ppFloat}) {
            CTransformRef t(CreateRGB2GrayTransform(format, precision));
            ASSERT_NE(t.p, nullptr);
            EXPECT_EQ(t.p->GetRefCount(), 1u);
            EXPECT_EQ(t.p->GetInputFormat(), format);
            EXPECT_EQ(t.p->GetOutputFormat(), CVI::pfGray);
            EXPECT_EQ(t.p->GetInputPrecision(), precision);
            EXPECT_EQ(t.p->GetOutputPrecision(), precision);
            EXPECT_TRUE(t.p->SupportsMode(CVI::tmSeparateOutput));
            EXPECT_FALSE(t.p->SupportsMode(CVI::tmInPlace));
            EXPECT_EQ(t.p->GetSeparateOutputTransform(), t.p);
            EXPECT_EQ(t.p->GetInPlaceTransform(), nullptr);
            EXPECT_EQ(t.p->GetName(), "RGB to grayscale");
            uint32_t w = 5, h = 7;
            t.p->GetOutputSize(w, h);
            EXPECT_EQ(w, 5u);
            EXPECT_EQ(h, 7u);
        }
    }
    EXPECT_EQ(trace.CountErrors(), 0u);

    EXPECT_EQ(CreateRGB2GrayTransform(CVI::pfRGB, CVI::CPrecision(5)), nullptr);
    EXPECT_EQ(trace.CountErrors(), 0u);
    EXPECT_EQ(CreateRGB2GrayTransform(CVI::pfGray, CVI::ppUInt8), nullptr);
    EXPECT_EQ(trace.Count(mtError, "Assertion failed: Unknown format."), 1u);
}
