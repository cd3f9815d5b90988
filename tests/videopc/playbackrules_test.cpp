// Playback speed steps, the settings' bounds and the processing-rate text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "videopc/playbackrules.h"

using namespace VideoPCRules;

// Eight faster steps from 1.0 reach exactly 16.0 and a ninth stays there; eight slower steps
// return to 1.0, and further ones stop at 1/16.
TEST(PlaybackRules, FasterThenSlowerReturnsToTheRateAndStopsAtTheBounds)
{
    double rate = 1.0;
    for (int i = 0; i < 8; ++i)
        rate = StepRate(rate, kFasterFactor);
    EXPECT_EQ(rate, 16.0);
    EXPECT_EQ(StepRate(rate, kFasterFactor), 16.0);
    for (int i = 0; i < 8; ++i)
        rate = StepRate(rate, kSlowerFactor);
    EXPECT_EQ(rate, 1.0);
    for (int i = 0; i < 20; ++i)
        rate = StepRate(rate, kSlowerFactor);
    EXPECT_EQ(rate, 1.0 / 16.0);
    // 0.12 lies off the powers reached from 1.0, yet one step each way returns to it within a few
    // ULPs.
    EXPECT_DOUBLE_EQ(StepRate(StepRate(0.12, kFasterFactor), kSlowerFactor), 0.12);
    // A rate that is no rate starts over from the video's speed.
    EXPECT_DOUBLE_EQ(StepRate(std::nan(""), kFasterFactor), kFasterFactor);
}

// Worked bounds: rates from 1/16 to 16 (0.05 and 17 fail, infinity too); queue capacity 1 to 256;
// reduction 0 to 8; rendering speed 0 or 1 to 1000, so 0.5 fails while 0 passes.
TEST(PlaybackRules, SettingsBounds)
{
    EXPECT_TRUE(IsValidRate(0.12));
    EXPECT_FALSE(IsValidRate(0.05));
    EXPECT_FALSE(IsValidRate(17.0));
    EXPECT_FALSE(IsValidRate(std::numeric_limits<double>::infinity()));

    EXPECT_TRUE(IsValidQueueCapacity(1));
    EXPECT_TRUE(IsValidQueueCapacity(256));
    EXPECT_FALSE(IsValidQueueCapacity(0));
    EXPECT_FALSE(IsValidQueueCapacity(257));
    EXPECT_FALSE(IsValidQueueCapacity(4294967295u));

    EXPECT_TRUE(IsValidFrameRateReduction(0));
    EXPECT_TRUE(IsValidFrameRateReduction(8));
    EXPECT_FALSE(IsValidFrameRateReduction(9));

    EXPECT_TRUE(IsValidRenderingSpeed(0.0));
    EXPECT_TRUE(IsValidRenderingSpeed(1.0));
    EXPECT_TRUE(IsValidRenderingSpeed(1000.0));
    EXPECT_FALSE(IsValidRenderingSpeed(0.5));
    EXPECT_FALSE(IsValidRenderingSpeed(1000.5));
    EXPECT_FALSE(IsValidRenderingSpeed(-1.0));
}

// A reduction of 2 divides 25 by 2 twice, giving 6.25; a reduction of 0 keeps the rate.
TEST(PlaybackRules, ReducedFrameRate)
{
    EXPECT_EQ(ReducedFrameRate(25.0, 0), 25.0);
    EXPECT_EQ(ReducedFrameRate(25.0, 2), 6.25);
    EXPECT_EQ(ReducedFrameRate(0.0, 3), 0.0);
}

// The input is seconds per frame: 0.04 gives 25 frames per second, shown with one decimal; zero,
// negative or NaN input gives empty text.
TEST(PlaybackRules, ProcessingRateText)
{
    EXPECT_EQ(FormatProcessingRate(0.04), "25.0 fps");
    EXPECT_EQ(FormatProcessingRate(1.0 / 59.94), "59.9 fps");
    EXPECT_EQ(FormatProcessingRate(0.0), "");
    EXPECT_EQ(FormatProcessingRate(-1.0), "");
    EXPECT_EQ(FormatProcessingRate(std::numeric_limits<double>::quiet_NaN()), "");
}
