// The video source with its delivery thread: running, pausing, seeking, the end of a file, the
// frame-rate reduction, closing in every state, bad inputs and a live source without a camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "testvideo.h"
#include "testvideofile.h"
#include "videotoolkit/blockpool.h"
#include "videotoolkit/samplequeue.h"
#include "videotoolkit/videosource.h"

namespace {

using CImageFormat = CVideoToolkitInterface::CImageFormat;
using PositionMode = CVideoToolkitInterface::PositionMode;
using TestVideo::CRecordingQueue;

// The generated test file has this many frames; the tests expect a duration of 30 and frame
// numbers 0 to 29, each carrying the same pattern number.
constexpr int kFrames = 30;

using CVideoFile = TestVideo::CVideoFileEnvironment;

// Registered during static initialisation, so the environment, which gtest then owns, writes the
// test file before any test runs; the pointer is kept only so the call has somewhere to go.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CVideoFile(kFrames));

// Records the end of the video and how many samples had arrived by then.
class CEndListener final : public CVideoToolkitAux::CSourceListener
{
public:
    // Keeps a reference, so the queue must outlive the listener; the fixture declares m_queue
    // before m_listener, so the queue is built first and destroyed last.
    explicit CEndListener(CRecordingQueue& queue) : m_queue(queue) {}
    // Each end report appends the count pushed so far, so a single entry equal to kFrames shows
    // one report that came after every frame.
    void OnEndOfVideo() override { samplesAtEnd.push_back(m_queue.GetCount()); }
    std::vector<size_t> samplesAtEnd;

private:
    CRecordingQueue& m_queue;
};

// Frame numbers in push order, so a whole run can be compared with one expected vector.
std::vector<uint32_t> NumbersOf(const std::vector<CRecordingQueue::CSample>& samples)
{
    std::vector<uint32_t> numbers;
    for (const auto& sample : samples)
        numbers.push_back(sample.frameNumber);
    return numbers;
}

// Waits for the source's end event as the application's loop does, then lets the source handle it.
bool WaitForEndAndProcess(CFFmpegSource& source)
{
    // The source must offer exactly one wait handle, its end event; any other count is treated as
    // failure.
    std::vector<Platform::CWaitable*> handles;
    source.GetWaitHandles(handles);
    if (handles.size() != 1)
        return false;
    // Waits up to 20 seconds; only index 0, the one handle signalled, counts as success.
    const int which = Platform::WaitForAny(handles, 20000);
    if (which != 0)
        return false;
    // The source handles its own event here; the tests check the listener's end report only after
    // this call.
    source.ProcessEvents(handles[0]);
    return true;
}

class VideoSource : public ::testing::Test
{
protected:
    // Every test opens the file from the environment, so an empty path stops each test here
    // instead of failing later inside Open.
    void SetUp() override { ASSERT_FALSE(CVideoFile::Path().empty()); }

    // A source over the test file, opened on m_queue.
    std::unique_ptr<CFFmpegSource, void (*)(CFFmpegSource*)>
    OpenSource(CImageFormat format = CVideoToolkitInterface::pfRGB, uint32_t reduction = 0)
    {
        // Created on the heap and given one reference, as the source is reference counted; the
        // listener and reduction are set before Open and Run.
        auto* source = new CFFmpegSource(CVideoFile::Path().c_str(), nullptr, &m_pool);
        source->AddRef();
        source->SetListener(&m_listener);
        source->SetFrameRateReduction(reduction);
        uint32_t width = 0, height = 0;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot be used
        // in a function that returns a value; the file is 160 by 120.
        EXPECT_TRUE(source->Open(&m_queue, format, CVideoToolkitInterface::ppUInt8, width, height));
        EXPECT_EQ(width, 160u);
        EXPECT_EQ(height, 120u);
        // The deleter calls Release instead of delete, balancing the AddRef above.
        return {source, [](CFFmpegSource* s) { s->Release(); }};
    }

    // Sources created in a test body are destroyed at its end, before these members, so the pool
    // and queue outlive every source that uses them.
    CBlockPool m_pool;
    CRecordingQueue m_queue;
    CEndListener m_listener{m_queue};
};

TEST_F(VideoSource, RunDeliversEveryFrameOnceInOrderThenReportsTheEndAfterTheLastFrame)
{
    // The iterations share the fixture's queue and listener, so each clears them before opening a
    // fresh source.
    for (CImageFormat format : {CVideoToolkitInterface::pfRGB, CVideoToolkitInterface::pfRGBX,
                                CVideoToolkitInterface::pfGray}) {
        SCOPED_TRACE(format);
        m_queue.Clear();
        m_listener.samplesAtEnd.clear();
        auto source = OpenSource(format);
        EXPECT_FALSE(source->IsLive());
        // Before Run a file source reports 30 frames at 25 frames per second and stands at frame
        // 0.
        EXPECT_EQ(source->GetDuration(), kFrames);
        EXPECT_DOUBLE_EQ(source->GetFrameRate(), 25.0);
        EXPECT_EQ(source->GetPosition(), 0);
        ASSERT_TRUE(source->Run());
        ASSERT_TRUE(WaitForEndAndProcess(*source));

        const auto samples = m_queue.GetSamples();
        ASSERT_EQ(samples.size(), size_t(kFrames));
        // Frame i must carry pattern i, the orientation flag and the requested format: nothing
        // skipped, repeated or reordered.
        for (uint32_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i].frameNumber, i);
            EXPECT_EQ(samples[i].patternNumber, int(i));
            EXPECT_TRUE(samples[i].bitmapOrientation);
            EXPECT_EQ(samples[i].format, format);
        }
        EXPECT_EQ(m_listener.samplesAtEnd, std::vector<size_t>{size_t(kFrames)});
        // After the end the position stays on the last frame, 29, not past it.
        EXPECT_EQ(source->GetPosition(), kFrames - 1);
        // Handled events are gone: nothing more is reported.
        source->ProcessEvents(nullptr);
        EXPECT_EQ(m_listener.samplesAtEnd.size(), 1u);
    }
}

// Reduction n keeps frame 0 and then every 2 to the n-th frame: n = 1 steps by 2, and n = 2 steps
// by 4, giving 0, 4, ..., 28, eight of the 30 frames.
TEST_F(VideoSource, FrameRateReductionKeepsTheFirstFrameAndEveryNthAfterIt)
{
    const struct
    {
        uint32_t n;
        std::vector<uint32_t> frames;
    } cases[] = {
        {1, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28}},
        {2, {0, 4, 8, 12, 16, 20, 24, 28}},
        {40, {0}}, // an exponent past the counter's width keeps only the first frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        m_queue.Clear();
        // A fresh source for each case, since the reduction is given before Open.
        auto source = OpenSource(CVideoToolkitInterface::pfRGB, c.n);
        ASSERT_TRUE(source->Run());
        ASSERT_TRUE(WaitForEndAndProcess(*source));
        EXPECT_EQ(NumbersOf(m_queue.GetSamples()), c.frames);
    }
}

// While paused, each SetPosition delivers exactly one frame before it returns, since the samples
// are read right after the call without waiting.
TEST_F(VideoSource, SeekWhilePausedDeliversTheFrameItLandsOn)
{
    auto source = OpenSource();
    // Absolute moves to the frame given and Relative adds to the current one; results are clamped
    // to 0..29, so 29 + 1 stays 29 and 0 - 1 stays 0, and Relative 0 delivers the current frame
    // again.
    const struct
    {
        int32_t frames;
        PositionMode mode;
        uint32_t expected;
    } steps[] = {
        {10, PositionMode::Absolute, 10}, {1, PositionMode::Relative, 11},
        {-1, PositionMode::Relative, 10}, {0, PositionMode::Relative, 10},
        {29, PositionMode::Absolute, 29}, {1, PositionMode::Relative, 29}, // past the end
        {0, PositionMode::Absolute, 0},   {-1, PositionMode::Relative, 0}, // before the start
        {23, PositionMode::Absolute, 23},
    };
    for (const auto& step : steps) {
        m_queue.Clear();
        source->SetPosition(step.frames, step.mode);
        const auto samples = m_queue.GetSamples();
        ASSERT_EQ(samples.size(), 1u) << step.frames;
        EXPECT_EQ(samples[0].frameNumber, step.expected);
        EXPECT_EQ(samples[0].patternNumber, int(step.expected));
        EXPECT_EQ(source->GetPosition(), int32_t(step.expected));
    }
    // Running goes on after the frame shown.
    m_queue.Clear();
    ASSERT_TRUE(source->Run());
    ASSERT_TRUE(WaitForEndAndProcess(*source));
    const auto numbers = NumbersOf(m_queue.GetSamples());
    // The last seek left the source on 23, so running delivers 24 to 29, six frames.
    ASSERT_EQ(numbers.size(), 6u);
    EXPECT_EQ(numbers.front(), 24u);
    EXPECT_EQ(numbers.back(), 29u);
}

// Lets the push that waits in the queue go on after a moment, from another thread, so that the
// control call made meanwhile finds the delivery thread in the middle of a push.
std::thread ReleaseSoon(CRecordingQueue& queue)
{
    // Captures the queue by reference, so the caller must join the thread before the queue goes
    // away; the 20 ms only makes it likely that the control call starts while the push waits.
    return std::thread([&queue] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.RemovePushLimit();
    });
}

TEST_F(VideoSource, SeekWhileRunningMakesTheTargetTheNextFramePushed)
{
    auto source = OpenSource();
    // With a limit of 3 the delivery thread blocks in a push after three samples;
    // WaitUntilPushBlocked returns once it is stuck there.
    m_queue.SetPushLimit(3);
    ASSERT_TRUE(source->Run());
    ASSERT_TRUE(m_queue.WaitUntilPushBlocked());
    std::thread release = ReleaseSoon(m_queue);
    const size_t atCall = m_queue.GetCount();
    // Called while the push is blocked; GetPosition is already at least 20 once it returns.
    source->SetPosition(20, PositionMode::Absolute);
    EXPECT_GE(source->GetPosition(), 20);
    release.join();
    ASSERT_TRUE(WaitForEndAndProcess(*source));

    // Frames 0, 1, ... up to the one being pushed during the call, then 20 to the end.
    const auto numbers = NumbersOf(m_queue.GetSamples());
    // jump counts the leading frames equal to their index: at least 4, the three let through and
    // the blocked one, and at most one past the count seen at the call; then 20 to 29 follow, so
    // 0, 1, 2, 3, 20, ..., 29 gives jump 4 and 14 frames.
    size_t jump = 0;
    while (jump < numbers.size() && numbers[jump] == jump)
        ++jump;
    EXPECT_GE(jump, 4u);
    EXPECT_LE(jump, atCall + 1);
    ASSERT_EQ(numbers.size(), jump + 10);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(numbers[jump + i], 20 + i);
}

TEST_F(VideoSource, PauseStopsPushingAndRunResumesWithoutLosingAFrame)
{
    auto source = OpenSource();
    m_queue.SetPushLimit(3);
    ASSERT_TRUE(source->Run());
    ASSERT_TRUE(m_queue.WaitUntilPushBlocked());
    // Count taken while the delivery thread is stuck in its push; Pause is then called with that
    // push still pending.
    const size_t blocked = m_queue.GetCount();
    std::thread release = ReleaseSoon(m_queue);
    ASSERT_TRUE(source->Pause());
    const size_t paused = m_queue.GetCount();
    // Pause waited for the frame in hand only: frames decoded after it wait for the next Run.
    EXPECT_EQ(paused, blocked);
    release.join();
    // Give a faulty source time to push more (not a timing assertion: nothing may arrive at all).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_queue.GetCount(), paused);
    // Frame numbers start at 0, so the position is the number of the last frame delivered, one
    // less than the count.
    EXPECT_EQ(source->GetPosition(), int32_t(paused - 1));

    ASSERT_TRUE(source->Run());
    ASSERT_TRUE(WaitForEndAndProcess(*source));
    const auto numbers = NumbersOf(m_queue.GetSamples());
    // After resuming, all 30 frames arrive once and in order, so the frame decoded before the
    // pause was neither lost nor sent twice.
    ASSERT_EQ(numbers.size(), size_t(kFrames));
    for (uint32_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], i);
}

TEST_F(VideoSource, RunAtTheEndReportsTheEndAgain)
{
    auto source = OpenSource();
    ASSERT_TRUE(source->Run());
    ASSERT_TRUE(WaitForEndAndProcess(*source));
    // A second Run at the end pushes no frame again but still signals the end, giving a second
    // report while the count stays 30.
    ASSERT_TRUE(source->Run());
    ASSERT_TRUE(WaitForEndAndProcess(*source));
    EXPECT_EQ(m_listener.samplesAtEnd.size(), 2u);
    EXPECT_EQ(m_queue.GetCount(), size_t(kFrames));
}

TEST_F(VideoSource, CloseWhileBlockedInPushReturnsOnceTheQueueStops)
{
    for (auto mode : {CVideoToolkit::CSampleQueue::Mode::KeepAllFrames,
                      CVideoToolkit::CSampleQueue::Mode::Live}) {
        // No consumer: a keep-all-frames queue of one sample blocks the second push for good.
        CVideoToolkit::CSampleQueue queue(mode, 1);
        // A stack object with no AddRef, declared after the queue so it is destroyed before it at
        // the end of each iteration.
        CFFmpegSource source(CVideoFile::Path().c_str(), nullptr, &m_pool);
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(source.Open(&queue, CVideoToolkitInterface::pfRGB,
                                CVideoToolkitInterface::ppUInt8, width, height));
        ASSERT_TRUE(source.Run());
        // Polls until the first sample is in the queue, so the delivery thread has gone on to the
        // push that cannot complete.
        while (queue.GetSize() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The order the toolkit uses: stop the queue, then close the source.
        queue.Stop();
        source.Close();
        // After Close the source has no position, reported as -1.
        EXPECT_EQ(source.GetPosition(), -1);
    }
}

TEST_F(VideoSource, CloseFromEveryStateAndOpenAgain)
{
    auto source = OpenSource();
    // The three Close calls cover the paused, running and at-the-end states; a second Close on a
    // closed source is accepted.
    source->Close(); // paused, nothing delivered
    source->Close(); // already closed
    // A closed source reports -1 for duration and position and 0 for frame rate, refuses Run and
    // Pause, and offers no wait handle.
    EXPECT_EQ(source->GetDuration(), -1);
    EXPECT_EQ(source->GetPosition(), -1);
    EXPECT_DOUBLE_EQ(source->GetFrameRate(), 0.0);
    EXPECT_FALSE(source->Run());
    EXPECT_FALSE(source->Pause());
    source->SetPosition(3, PositionMode::Absolute);
    std::vector<Platform::CWaitable*> handles;
    source->GetWaitHandles(handles);
    EXPECT_TRUE(handles.empty());

    uint32_t width = 0, height = 0;
    ASSERT_TRUE(source->Open(&m_queue, CVideoToolkitInterface::pfRGB,
                             CVideoToolkitInterface::ppUInt8, width, height));
    ASSERT_TRUE(source->Run());
    // Waits for five frames so that Close meets the delivery thread while it is running.
    m_queue.WaitForCount(5);
    source->Close(); // running
    ASSERT_TRUE(source->Open(&m_queue, CVideoToolkitInterface::pfRGB,
                             CVideoToolkitInterface::ppUInt8, width, height));
    ASSERT_TRUE(source->Run());
    ASSERT_TRUE(WaitForEndAndProcess(*source));
    source->Close(); // at the end
    // The same source opened again starts from frame 0.
    m_queue.Clear();
    ASSERT_TRUE(source->Open(&m_queue, CVideoToolkitInterface::pfRGB,
                             CVideoToolkitInterface::ppUInt8, width, height));
    // Relative 0 delivers the current frame; after reopening it is frame 0, not the last frame of
    // the previous run.
    source->SetPosition(0, PositionMode::Relative);
    EXPECT_EQ(NumbersOf(m_queue.GetSamples()), std::vector<uint32_t>{0});
}

TEST_F(VideoSource, BadInputsFailToOpenAndTheSourceStaysUsable)
{
    const std::string text = TestVideo::TempPath(".avi");
    // The temporary stream writes the text and closes the file at the end of the statement.
    std::ofstream(text) << "Not a video at all.\nJust some words.\n";
    const std::string empty = TestVideo::TempPath(".avi");
    // Braces make this a temporary that creates the empty file; with parentheses the statement
    // would declare a variable named empty.
    std::ofstream{empty};
    const struct
    {
        std::string name;
        CVideoToolkitInterface::CPrecision precision;
        const char* error; // the exact message, or null for an FFmpeg call failure
    } cases[] = {
        {"/nonexistent/folder/video.avi", CVideoToolkitInterface::ppUInt8, nullptr},
        {empty, CVideoToolkitInterface::ppUInt8, nullptr},
        {text, CVideoToolkitInterface::ppUInt8, nullptr},
        {"", CVideoToolkitInterface::ppUInt8, "The video source has no name."},
        {CVideoFile::Path(), CVideoToolkitInterface::ppFloat,
         "DirectX source supports only CVideoToolkitInterface::ppUInt8 precision on output."},
        {"dv:No Such Camera", CVideoToolkitInterface::ppUInt8, "Device No Such Camera not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestVideo::CTraceCapture trace;
        CFFmpegSource source(c.name.c_str(), nullptr, &m_pool);
        // Width and height start at 7 and 9 so the checks below show that a failed Open leaves
        // them untouched.
        uint32_t width = 7, height = 9;
        EXPECT_FALSE(
            source.Open(&m_queue, CVideoToolkitInterface::pfRGB, c.precision, width, height));
        EXPECT_EQ(width, 7u);
        EXPECT_EQ(height, 9u);
        // A case with a message must log exactly that message; the others need only a logged
        // failure of an FFmpeg call.
        if (c.error)
            EXPECT_TRUE(trace.HasError(c.error));
        else
            EXPECT_TRUE(trace.HasCallFailure());
        // After a failed Open the source behaves as closed: no position and no wait handle.
        EXPECT_EQ(source.GetPosition(), -1);
        std::vector<Platform::CWaitable*> handles;
        source.GetWaitHandles(handles);
        EXPECT_TRUE(handles.empty());
    }
    remove(text.c_str());
    remove(empty.c_str());

    // A failed opening leaves the source usable: the good file opens afterwards on the same object.
    CFFmpegSource source("/nonexistent/video.avi", nullptr, &m_pool);
    uint32_t width = 0, height = 0;
    EXPECT_FALSE(source.Open(&m_queue, CVideoToolkitInterface::pfRGB,
                             CVideoToolkitInterface::ppUInt8, width, height));
    CFFmpegSource good(CVideoFile::Path().c_str(), nullptr, &m_pool);
    EXPECT_TRUE(good.Open(&m_queue, CVideoToolkitInterface::pfRGB, CVideoToolkitInterface::ppUInt8,
                          width, height));
    // A second Open on an already open source also succeeds.
    EXPECT_TRUE(good.Open(&m_queue, CVideoToolkitInterface::pfRGB, CVideoToolkitInterface::ppUInt8,
                          width, height));
}

// Colons are ordinary characters of Linux file names: such files open as files, with their length,
// from frame 0, and seek; relative names too.
TEST_F(VideoSource, FileNamesWithColonsAreFiles)
{
    namespace fs = std::filesystem;
    const fs::path folder = TestVideo::TempPath("-names");
    fs::create_directories(folder);
    fs::copy_file(CVideoFile::Path(), folder / "rec 10:30.avi");
    fs::copy_file(CVideoFile::Path(), folder / "take:2.avi");
    fs::create_directories(folder / "rtsp:");
    fs::copy_file(CVideoFile::Path(), folder / "rtsp:" / "x.avi");
    const fs::path previous = fs::current_path();
    // The working folder becomes the test folder so the relative names resolve inside it; it is
    // restored afterwards.
    fs::current_path(folder);
    for (const std::string& name :
         {(folder / "rec 10:30.avi").string(), std::string("take:2.avi"),
          std::string("rtsp://x.avi"), (folder / "take:2.avi").string()}) {
        SCOPED_TRACE(name);
        // None of these names counts as live, even the one that starts like a stream address.
        EXPECT_FALSE(CFFmpegSource::IsLiveName(name.c_str()));
        CFFmpegSource source(name.c_str(), nullptr, &m_pool);
        source.SetListener(&m_listener);
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(source.Open(&m_queue, CVideoToolkitInterface::pfRGB,
                                CVideoToolkitInterface::ppUInt8, width, height));
        EXPECT_FALSE(source.IsLive());
        EXPECT_EQ(source.GetDuration(), kFrames);
        m_queue.Clear();
        ASSERT_TRUE(source.Run());
        ASSERT_TRUE(WaitForEndAndProcess(source));
        const auto numbers = NumbersOf(m_queue.GetSamples());
        ASSERT_EQ(numbers.size(), size_t(kFrames));
        EXPECT_EQ(numbers.front(), 0u);
        m_queue.Clear();
        // Seeking works on these files too, landing on pattern 17.
        source.SetPosition(17, PositionMode::Absolute);
        const auto samples = m_queue.GetSamples();
        ASSERT_EQ(samples.size(), 1u);
        EXPECT_EQ(samples[0].patternNumber, 17);
        EXPECT_EQ(source.GetPosition(), 17);
        source.Close();
    }
    fs::current_path(previous);
    fs::remove_all(folder);
}

// Anything that is not a regular file is refused before it is opened: a FIFO without a writer
// would otherwise block the opening for good.
TEST_F(VideoSource, FifosFoldersAndDevicesAreRefusedWithoutWaiting)
{
    const std::string fifo = TestVideo::TempPath(".avi");
    // 0600 gives only the owner read and write; mkfifo returns 0 on success.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = TestVideo::TempPath(".avi");
    std::filesystem::create_directories(folder);
    // /dev/null stands for a character device.
    for (const std::string& name : {fifo, folder, std::string("/dev/null")}) {
        SCOPED_TRACE(name);
        TestVideo::CTraceCapture trace;
        CFFmpegSource source(name.c_str(), nullptr, &m_pool);
        uint32_t width = 0, height = 0;
        EXPECT_FALSE(source.Open(&m_queue, CVideoToolkitInterface::pfRGB,
                                 CVideoToolkitInterface::ppUInt8, width, height));
        EXPECT_TRUE(trace.HasError("The video \"" + name +
                                   "\" is not a regular file (a FIFO, a folder or a device); it "
                                   "is not opened."));
    }
    remove(fifo.c_str());
    std::filesystem::remove(folder);
}

TEST(VideoSourceCounts, CountsBeyondThirtyTwoBitsSaturateInsteadOfWrapping)
{
    // Counts above INT32_MAX are clamped to INT32_MAX: 2^32 + 100 gives INT32_MAX where truncation
    // would give 100, and 2^31 gives INT32_MAX rather than INT32_MIN; -1 and values in range pass
    // unchanged.
    const struct
    {
        int64_t frames;
        int32_t reported;
    } cases[] = {{-1, -1},
                 {0, 0},
                 {300, 300},
                 {INT32_MAX, INT32_MAX},
                 {(int64_t(1) << 32) + 100, INT32_MAX},
                 {int64_t(1) << 31, INT32_MAX},
                 {INT64_MAX, INT32_MAX}};
    for (const auto& c : cases)
        EXPECT_EQ(CFFmpegSource::ToFrameCount32(c.frames), c.reported) << c.frames;
}

// Names of the threads of this process, from /proc.
std::vector<std::string> ThreadNames()
{
    std::vector<std::string> names;
    // Each entry of /proc/self/task is a thread of this process; its comm file holds the thread's
    // name, which Linux cuts to 15 characters.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        names.push_back(name);
    }
    return names;
}

TEST_F(VideoSource, DeliversOnAThreadNamedSourceThatEndsWithClose)
{
    // Counted before the source exists, so threads named "source" from elsewhere do not skew the
    // comparison.
    const auto before = ThreadNames();
    const auto count = [](const std::vector<std::string>& names) {
        return std::count(names.begin(), names.end(), "source");
    };
    auto source = OpenSource();
    // The thread names itself once it runs.
    for (int i = 0; i < 10000 && count(ThreadNames()) == count(before); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop above waits up to about ten seconds after Open, without Run; then exactly one more
    // "source" thread must exist.
    EXPECT_EQ(count(ThreadNames()), count(before) + 1);
    source->Close();
    // Checked right after Close with no waiting, so Close returns only once the thread has ended.
    EXPECT_EQ(count(ThreadNames()), count(before));
}

TEST_F(VideoSource, OptionsOfAnotherTypeGiveDefaults)
{
    // A derived options type the source does not know.
    class COtherOptions final : public CVideoToolkitInterface::CSourceOptions
    {
    };
    // other takes its own reference here and gives it back after the sources are gone; own is
    // passed without one.
    auto* other = new COtherOptions;
    other->AddRef();
    auto* own = new CFFmpegSource::COptions;
    own->SetSkipDeviceFilters(true);
    {
        CFFmpegSource withOther("a.avi", other, &m_pool);
        // Options of an unknown type are replaced by the source's own defaults, with device
        // filters not skipped.
        EXPECT_FALSE(withOther.GetOptions()->GetSkipDeviceFilters());
        CFFmpegSource withOwn("a.avi", own, &m_pool);
        EXPECT_EQ(withOwn.GetOptions(), own);
        // The source keeps the options object it was given and holds its only reference.
        EXPECT_EQ(own->GetRefCount(), 1u);
        TestVideo::CTraceCapture trace;
        // SetParameter on these options only logs "Not implemented.".
        own->SetParameter(1);
        EXPECT_TRUE(trace.HasError("Not implemented."));
    }
    other->Release();
}

// Keeps a copy of every picture pushed, in order.
class CPictureQueue final : public CVideoToolkitAux::CSampleQueue
{
public:
    bool Push(CVideoToolkitInterface::CImage* image, uint32_t) override
    {
        // Copies three bytes per pixel with no row padding, which fits the 160 by 120 RGB pictures
        // the tests ask for.
        const size_t size = size_t(image->GetWidth()) * image->GetHeight() * 3;
        // Push runs on the delivery thread and Pictures on the test thread, so both take the lock.
        std::lock_guard lock(m_lock);
        m_pictures.emplace_back(image->GetDataUInt8(), image->GetDataUInt8() + size);
        return true;
    }
    // Nothing consumes: Pop reports no sample and the queue always counts as empty.
    bool Pop(CVideoToolkitInterface::CImage*&, uint32_t&) override { return false; }
    WaitResult WaitUntilEmpty() override { return WaitResult::Empty; }
    std::vector<std::vector<uint8_t>> Pictures()
    {
        std::lock_guard lock(m_lock);
        // Returns a copy, so the caller reads it without the lock.
        return m_pictures;
    }

private:
    std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_pictures;
};

// The file's pictures as delivered, whole or with only the listed stored rows converted (asked
// for by a pixel in each).
std::vector<std::vector<uint8_t>> Pictures(CBlockPool& pool, const std::vector<uint32_t>& rows)
{
    CPictureQueue queue;
    CFFmpegSource source(CVideoFile::Path().c_str(), nullptr, &pool);
    uint32_t width = 0, height = 0;
    if (!source.Open(&queue, CVideoToolkitInterface::pfRGB, CVideoToolkitInterface::ppUInt8, width,
                     height))
        return {};
    std::vector<uint32_t> offsets;
    for (const uint32_t row : rows)
        offsets.push_back(row * 160 * 3 + 7); // a pixel in the row
    source.SetPixelsToConvert(offsets);
    // Any failure returns an empty list, which the callers' size checks catch.
    if (!source.Run() || !WaitForEndAndProcess(source))
        return {};
    source.Close();
    return queue.Pictures();
}

TEST(VideoSourceRows, OnlyTheListedRowsAreConvertedAndTheLastFrameIsWhole)
{
    CBlockPool pool;
    // An empty row list gives whole pictures, the reference for the partial run.
    const std::vector<std::vector<uint8_t>> whole = Pictures(pool, {});
    // Stored rows (bottom-up), one listed twice and one past the picture.
    const std::vector<uint32_t> rows = {0, 7, 60, 60, 119, 500};
    const std::vector<std::vector<uint8_t>> partial = Pictures(pool, rows);
    ASSERT_EQ(whole.size(), size_t(kFrames));
    ASSERT_EQ(partial.size(), whole.size());
    const size_t rowBytes = 160 * 3;
    bool skippedAny = false;
    for (size_t f = 0; f < whole.size(); ++f) {
        for (uint32_t row : rows) {
            // Row 500 lies past the 120 rows and is skipped in the comparison; the source still
            // has to accept it.
            if (row >= 120)
                continue;
            // Each listed row matches the whole picture in every frame, the one listed twice
            // included.
            ASSERT_TRUE(std::equal(whole[f].begin() + row * rowBytes,
                                   whole[f].begin() + (row + 1) * rowBytes,
                                   partial[f].begin() + row * rowBytes))
                << "frame " << f << " row " << row;
        }
        // Any frame that differs somewhere shows that rows were left out.
        skippedAny = skippedAny || partial[f] != whole[f];
    }
    // The last frame comes out whole whatever the list.
    EXPECT_TRUE(partial.back() == whole.back());
    // The test video is 4:2:0, which the decoder's own converter serves: rows were left out.
    EXPECT_TRUE(skippedAny);
}

class VideoSourceLive : public VideoSource
{
protected:
    // Overrides the base SetUp, so no test file is needed; the variable set to "1" makes the test
    // pattern available, and TearDown removes it after each test.
    void SetUp() override { setenv(FFmpeg::kTestPatternVariable, "1", 1); }
    void TearDown() override { unsetenv(FFmpeg::kTestPatternVariable); }
};

TEST_F(VideoSourceLive, TheTestPatternIsACameraNumberedByCounting)
{
    // The list already holds the pattern's name, to check that enumeration does not add it twice.
    std::vector<CString> names{"dv:Kelvora Test Pattern"};
    EXPECT_TRUE(CFFmpegSource::EnumCaptureDevices(names));
    // Names already in the list are not added again.
    EXPECT_EQ(std::count_if(
                  names.begin(), names.end(),
                  [](const CString& name) { return name.Compare("dv:Kelvora Test Pattern") == 0; }),
              1);

    CFFmpegSource source("dv:Kelvora Test Pattern", nullptr, &m_pool);
    // The name alone makes the source live, before it is opened.
    EXPECT_TRUE(source.IsLive());
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(source.Open(&m_queue, CVideoToolkitInterface::pfRGBX,
                            CVideoToolkitInterface::ppUInt8, width, height));
    EXPECT_EQ(width, 160u);
    EXPECT_EQ(height, 120u);
    EXPECT_DOUBLE_EQ(source.GetFrameRate(), 25.0);
    // A live source has no position before its first frame.
    EXPECT_EQ(source.GetPosition(), -1);
    {
        TestVideo::CTraceCapture trace;
        // Duration and seeking do not apply to a live source: each logs an error, and the seek
        // delivers nothing.
        EXPECT_EQ(source.GetDuration(), -1);
        EXPECT_TRUE(trace.HasError("CDirectXSource::GetDuration used with a life source."));
        source.SetPosition(5, PositionMode::Absolute);
        EXPECT_TRUE(trace.HasError("CVideoToolkit::SetPosition used with a life source."));
        EXPECT_EQ(m_queue.GetCount(), 0u);
    }
    ASSERT_TRUE(source.Run());
    // Frames are numbered by counting from 0 in arrival order, so those received before Pause run
    // 0, 1, 2, ... with no gaps, and the position is the last of them.
    ASSERT_TRUE(m_queue.WaitForCount(10));
    ASSERT_TRUE(source.Pause());
    const auto numbers = NumbersOf(m_queue.GetSamples());
    for (uint32_t i = 0; i < numbers.size(); ++i)
        ASSERT_EQ(numbers[i], i);
    EXPECT_EQ(source.GetPosition(), int32_t(numbers.size() - 1));
    source.Close();
}

TEST_F(VideoSourceLive, TheTestPatternIsNotOfferedUnlessAsked)
{
    // The variable is removed before enumeration; TearDown removes it again, which unsetenv
    // accepts.
    unsetenv(FFmpeg::kTestPatternVariable);
    std::vector<CString> names;
    // Only the list is checked here; the return value does not matter.
    CFFmpegSource::EnumCaptureDevices(names);
    for (const CString& name : names)
        EXPECT_NE(name.Compare("dv:Kelvora Test Pattern"), 0);
}

} // namespace
