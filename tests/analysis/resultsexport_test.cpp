/*
 * Tests the results export: the two-line frequency text, the 24-bit bitmap writer with its padded
 * rows and header, failure on unwritable paths with traced errors, and the analyser saving its
 * summary frame. A fixture gives each test its own temporary directory and removes it afterwards.
 * The fixture can also play a synthesised tremor video to its last frame, so that the filter holds
 * a summary. The tests expect one bitmap per summary but text as often as asked. Reprocessing the
 * last frame re-arms the bitmap, and any other frame ends both.
 */
#include "analysis/resultsexport.h"

#include "analysis/videofilter.h"
#include "videofiltertesthelpers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads a little-endian value by shifting in bytes from the highest (at + 3) down to the lowest,
// so bytes 36 00 00 00 give 54.
uint32_t Le32(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(bytes[at + i]);
    return v;
}

uint16_t Le16(const std::string& bytes, size_t at)
{
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

class ResultsExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and test name keep parallel runs and separate tests from sharing or
        // deleting each other's directory.
        m_dir = fs::temp_directory_path() /
                ("kelvora-results-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    CString PathOf(const char* name) const { return CString((m_dir / name).string().c_str()); }

    // A width x height sequence of frameCount frames played to its last frame.
    FilterPtr PlayToSummary(int width, int height, uint32_t frameCount, double hz,
                            std::vector<uint8_t>* lastOutput = nullptr)
    {
        FilterPtr filter(MakeFilter(&m_settings));
        filter->SetInputSize(width, height);
        filter->SetFrameCount(frameCount);
        // The analysis always runs at 25 fps. `hz` only sets the tremor frequency of the
        // synthesised video.
        filter->SetFrameRate(25);
        filter->ResetArea();
        filter->SelectArea(0.5f, 0.5f);
        CTremorVideo video(width, height, hz, 25.0);
        video.SetBlock(0, 0, width, height);
        // Frames 0 to frameCount - 1 are processed inclusively. The output of the last frame is
        // the summary the tests compare against.
        std::vector<uint8_t> out = RunFrames(*filter, video, 0, frameCount - 1);
        if (lastOutput)
            *lastOutput = out;
        return filter;
    }

    fs::path m_dir;
    CFakeSettings m_settings;
};

TEST_F(ResultsExportTest, TextHasTheTwoLinesWithTheIntervalInsideTheRange)
{
    EXPECT_EQ(CResultsExport::FormatText(6.25f, 4.5f, 8.0f),
              "Frequency from video sequence: 6.25 Hz\n"
              "Frequencies found in interval: 5.50 - 7.00 Hz");

    // The decimal separator stays a point under a locale that uses a comma.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        EXPECT_EQ(CResultsExport::FormatText(6.25f, 4.5f, 8.0f),
                  "Frequency from video sequence: 6.25 Hz\n"
                  "Frequencies found in interval: 5.50 - 7.00 Hz");
        // Puts the global numeric locale back, so later tests format under "C" again.
        std::setlocale(LC_NUMERIC, "C");
    }

    ASSERT_TRUE(CResultsExport::WriteText(PathOf("r.txt"), 6.25f, 4.5f, 8.0f));
    EXPECT_EQ(ReadFile(m_dir / "r.txt"), CResultsExport::FormatText(6.25f, 4.5f, 8.0f));
}

TEST_F(ResultsExportTest, BitmapHeaderAndPaddedRows)
{
    struct Case
    {
        uint32_t width;
        size_t rowSize;
    };
    // A row is width * 3 bytes rounded up to a multiple of four: width 5 gives 15 bytes, padded to
    // 16; width 1 gives 3, padded to 4.
    const Case cases[] = {{1, 4}, {3, 12}, {4, 12}, {5, 16}, {8, 24}};
    for (const Case& c : cases)
        EXPECT_EQ(CResultsExport::BitmapRowSize(c.width), c.rowSize) << c.width;

    // 3 x 2: rows of 9 bytes padded to 12, stored in the order given (bottom row first).
    std::vector<uint8_t> pixels(3 * 3 * 2);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i + 1);
    ASSERT_TRUE(CResultsExport::WriteBitmap(PathOf("p.bmp"), pixels.data(), 3, 2));
    // The file holds 54 header bytes plus two 12-byte rows, so 78 bytes, the value expected at
    // header bytes 2 to 5.
    const std::string file = ReadFile(m_dir / "p.bmp");
    ASSERT_EQ(file.size(), 54u + 12 * 2);
    const uint8_t expectedHeader[54] = {
        'B',  'M',  78, 0, 0,    0,    0, 0, 0, 0, 54, 0, 0, 0,        // file header
        40,   0,    0,  0, 3,    0,    0, 0, 2, 0, 0,  0, 1, 0, 24, 0, // size, w, h, planes, bpp
        0,    0,    0,  0, 0,    0,    0, 0,                           // compression, image size
        0xC4, 0x0E, 0,  0, 0xC4, 0x0E, 0, 0,                           // 3780 px/m twice
        0,    0,    0,  0, 0,    0,    0, 0};                          // colours
    EXPECT_EQ(file.substr(0, 54), std::string(reinterpret_cast<const char*>(expectedHeader), 54));
    // Row one is bytes 1 to 9 at offsets 54 to 62, then three zero pad bytes. Row two starts at
    // 66.
    EXPECT_EQ(file.substr(54, 9), std::string(pixels.begin(), pixels.begin() + 9));
    EXPECT_EQ(file.substr(63, 3), std::string(3, '\0'));
    EXPECT_EQ(file.substr(66, 9), std::string(pixels.begin() + 9, pixels.end()));
    EXPECT_EQ(file.substr(75, 3), std::string(3, '\0'));
}

TEST_F(ResultsExportTest, FilesThatCannotBeWrittenFailWithAnError)
{
    CTraceCapture trace;
    const uint8_t pixel[3] = {};
    // The "missing" subdirectory is never created, so the open fails before anything is written.
    EXPECT_FALSE(CResultsExport::WriteText(PathOf("missing/r.txt"), 1.0f, 2.0f, 3.0f));
    EXPECT_FALSE(CResultsExport::WriteBitmap(PathOf("missing/r.bmp"), pixel, 1, 1));
    // A full device: the write or the final flush fails, and that is no success.
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(CResultsExport::WriteText("/dev/full", 1.0f, 2.0f, 3.0f));
        EXPECT_FALSE(CResultsExport::WriteBitmap("/dev/full", pixel, 1, 1));
    }
    // The two missing-directory calls alone give at least two errors. rfind(..., 0) only matches
    // at position 0, so it checks that the first error starts with the fopen message.
    ASSERT_GE(trace.Errors().size(), 2u);
    EXPECT_EQ(trace.Errors()[0].rfind("Call to fopen(", 0), 0u) << trace.Errors()[0];
}

TEST_F(ResultsExportTest, AnalyserSavesTheSummaryOnceAsBitmapAndAsOftenAsTextAsked)
{
    std::vector<uint8_t> summary;
    // 140 frames of a 5 Hz tremor. `summary` receives the output of frame 139.
    FilterPtr filter = PlayToSummary(3, 40, 140, 5.0, &summary);

    // The bitmap of a 3-pixel-wide frame: 12-byte rows holding the summary frame in stored order.
    ASSERT_TRUE(filter->SaveResultsToBitmap(PathOf("a.bmp")));
    const std::string bitmap = ReadFile(m_dir / "a.bmp");
    // 40 rows of 12 bytes (9 pixel bytes plus 3 padding) give 534 bytes. Header offsets 2, 18 and
    // 22 hold file size, width and height.
    ASSERT_EQ(bitmap.size(), 54u + 12 * 40);
    EXPECT_EQ(Le32(bitmap, 2), 54u + 12 * 40);
    EXPECT_EQ(Le32(bitmap, 18), 3u);
    EXPECT_EQ(Le32(bitmap, 22), 40u);
    for (size_t row = 0; row < 40; ++row) {
        ASSERT_EQ(bitmap.substr(54 + 12 * row, 9),
                  std::string(summary.begin() + 9 * row, summary.begin() + 9 * row + 9))
            << row;
        ASSERT_EQ(bitmap.substr(54 + 12 * row + 9, 3), std::string(3, '\0'));
    }

    // The same summary a second time: refused, and nothing is written.
    EXPECT_FALSE(filter->SaveResultsToBitmap(PathOf("b.bmp")));
    EXPECT_FALSE(fs::exists(m_dir / "b.bmp"));
    // The text still saves, as often as asked.
    EXPECT_TRUE(filter->SaveResultsToText(PathOf("a.txt")));
    EXPECT_TRUE(filter->SaveResultsToText(PathOf("a.txt")));
    EXPECT_EQ(ReadFile(m_dir / "a.txt"), "Frequency from video sequence: 4.98 Hz\n"
                                         "Frequencies found in interval: 4.98 - 4.98 Hz");

    // Processing the last frame again makes a new bitmap possible; any other frame ends both.
    RunFrames(*filter, CTremorVideo(3, 40, 5.0, 25.0), 139, 139);
    EXPECT_TRUE(filter->SaveResultsToBitmap(PathOf("c.bmp")));
    RunFrames(*filter, CTremorVideo(3, 40, 5.0, 25.0), 20, 20);
    EXPECT_FALSE(filter->SaveResultsToBitmap(PathOf("d.bmp")));
    EXPECT_FALSE(filter->SaveResultsToText(PathOf("d.txt")));
    EXPECT_FALSE(fs::exists(m_dir / "d.txt"));
}

TEST_F(ResultsExportTest, BitmapOfAWidthMultipleOfFourHasNoPadding)
{
    std::vector<uint8_t> summary;
    FilterPtr filter = PlayToSummary(8, 30, 2, 5.0, &summary);
    ASSERT_TRUE(filter->SaveResultsToBitmap(PathOf("w8.bmp")));
    const std::string bitmap = ReadFile(m_dir / "w8.bmp");
    // 8 * 3 = 24 bytes per row is already a multiple of four, so the pixel data is exactly the
    // 720-byte summary. Offset 28 is the bits-per-pixel field.
    ASSERT_EQ(bitmap.size(), 54u + 3 * 8 * 30);
    EXPECT_EQ(bitmap.substr(54), std::string(summary.begin(), summary.end()));
    EXPECT_EQ(Le16(bitmap, 28), 24u);
}

TEST_F(ResultsExportTest, NothingIsSavedBeforeTheSummaryOrWhenTheFileFails)
{
    CTraceCapture trace;
    // Only the input size is set and no frame is processed, so the filter has no summary to save.
    FilterPtr filter(MakeFilter(&m_settings));
    filter->SetInputSize(16, 16);
    EXPECT_FALSE(filter->SaveResultsToText(PathOf("none.txt")));
    EXPECT_FALSE(filter->SaveResultsToBitmap(PathOf("none.bmp")));
    EXPECT_FALSE(fs::exists(m_dir / "none.txt"));
    EXPECT_FALSE(fs::exists(m_dir / "none.bmp"));

    // A bitmap that cannot be written keeps the results ready for another try.
    filter = PlayToSummary(16, 16, 2, 5.0);
    // The failed open must leave resultsReady set. Only the successful save on the next line
    // clears it.
    EXPECT_FALSE(filter->SaveResultsToBitmap(PathOf("missing/x.bmp")));
    EXPECT_TRUE(filter->GetState().resultsReady);
    EXPECT_TRUE(filter->SaveResultsToBitmap(PathOf("x.bmp")));
    EXPECT_FALSE(filter->GetState().resultsReady);
    EXPECT_FALSE(filter->SaveResultsToText(PathOf("missing/x.txt")));
    EXPECT_FALSE(trace.Errors().empty());
}

} // namespace
