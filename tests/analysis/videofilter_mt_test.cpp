// The analyser's settings operations come from the user-interface thread while the worker
// processes frames; they are serialised with whole frames. Run under ThreadSanitizer as well.
#include "analysis/videofilter.h"

#include "videofiltertesthelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

TEST(VideoFilterThreads, SettingsChangesDuringPlaybackKeepEveryFrameWhole)
{
    constexpr int kW = 64;
    constexpr int kH = 48;
    CFakeSettings settings;
    FilterPtr filter(MakeFilter(&settings));
    filter->SetInputSize(kW, kH);
    filter->SetFrameCount(150);
    filter->SetFrameRate(25);
    filter->SelectArea(0.5f, 0.5f);

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kelvora-mt-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread worker([&] {
        CTremorVideo video(kW, kH, 5.0, 25.0);
        video.SetBlock(0, 0, kW, kH);
        std::vector<uint8_t> output(video.Bytes());
        // Plays the sequence from the start, past its end, a few times over.
        for (uint32_t round = 0; round < 3; ++round) {
            for (uint32_t f = 0; f < 220; ++f) {
                const std::vector<uint8_t> input = video.Frame(f);
                if (!filter->Process(input.data(), input.size(), output.data(), output.size(), f))
                    ++failures;
            }
        }
        done = true;
    });

    // The user-interface thread edits everything that reallocates, clicks, and saves.
    const CString text((dir / "r.txt").string().c_str());
    const CString bitmap((dir / "r.bmp").string().c_str());
    for (int i = 0; !done; ++i) {
        switch (i % 9) {
        case 0:
            filter->SetAreaSize(0.05f + (i % 5) * 0.05f, 0.1f);
            break;
        case 1:
            filter->SelectArea((i % 7) / 6.0f, (i % 3) / 2.0f);
            break;
        case 2:
            filter->SetFrameCount(100 + (i % 4) * 40);
            break;
        case 3:
            filter->SetFrameRate(uint8_t(10 + i % 21));
            break;
        case 4:
            filter->ResetArea();
            filter->SelectArea(0.5f, 0.5f);
            break;
        case 5:
            filter->SetTransparency(i % 11);
            filter->SetFontSize(uint8_t(5 + i % 26));
            break;
        case 6:
            filter->SetSpectrumGraph(0.3f, 0.28f, 1 + i % 10);
            filter->SetProgressGraph(0.3f, 0.28f, 1 + (i + 3) % 10);
            break;
        case 7:
            filter->SaveResultsToText(text);
            filter->SaveResultsToBitmap(bitmap);
            break;
        case 8:
            (void)filter->GetState();
            (void)filter->GetProgressPoints();
            break;
        }
        std::this_thread::yield();
    }
    worker.join();
    std::filesystem::remove_all(dir);

    EXPECT_EQ(failures, 0);
    // Whatever the last settings were, the sample points lie inside the frame.
    for (uint32_t offset : filter->GetSampleOffsets())
        EXPECT_LT(offset + 2, uint32_t(kW * kH * 3));
}

} // namespace
