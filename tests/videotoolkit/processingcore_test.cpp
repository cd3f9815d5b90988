/*
 * Single-threaded tests of the processing core. Prepare walks the processors through named image
 * slots from the input slot to the final slot and reports the final image's format, precision and
 * size. After AttachSink, a test calls ProcessFrame directly to run one sample through the chain
 * to the sink. The tests cover named failure messages, pass-through when the final slot is the
 * input slot, a three-stage chain, dropping a sample on processor failure, and frame-time
 * smoothing.
 */
#include "videotoolkit/processingcore.h"

#include <gtest/gtest.h>

#include <string>

#include "pipelinefakes.h"
#include "pipelinetesthelpers.h"
#include "videotoolkit/frame.h"
#include "videotoolkit/rgb2gray.h"
#include "videotoolkit/samplequeue.h"
#include "videotoolkit/transformwrapper.h"

using CCore = CVideoToolkit::CProcessingCore;
using CWrapper = CVideoToolkit::CTransformWrapper;

namespace {

const CString kInput = "Processing Core Input";

// A new core holding its own references to the processors; the caller owns one reference.
CCore* MakeCore(CBlockAllocatorInterface* allocator, CVI::CImageFormat format,
                CVI::CPrecision precision, const CString& finalSlot,
                std::vector<CVI::CFrameProcessor*> processors)
{
    return new CCore(allocator, format, precision, kInput, finalSlot, processors);
}

// The caller must pass at most w * h * 3 bytes. The image comes back with a count of zero, so
// callers wrap it in TRef.
CVI::CImage* MakeRGB(CBlockAllocatorInterface* allocator, uint32_t w, uint32_t h,
                     std::initializer_list<uint8_t> bytes)
{
    CVI::CImage* image =
        CVideoToolkit::CImageImplementation::Create(CVI::pfRGB, CVI::ppUInt8, w, h, allocator);
    std::copy(bytes.begin(), bytes.end(), image->GetDataUInt8());
    return image;
}

// Gives the core its sink so that a test can drive ProcessFrame itself: the worker meets a stopped
// queue and ends at once.
void AttachSink(CCore* core, CVideoToolkitAux::CSink* sink)
{
    // The queue is already stopped, so Start records the sink while its worker ends at once. Stop
    // runs before the local queue is destroyed, since Start was given its address.
    CVideoToolkit::CSampleQueue queue(CVideoToolkit::CSampleQueue::Mode::KeepAllFrames, 1);
    queue.Stop();
    ASSERT_TRUE(core->Start(&queue, sink));
    core->Stop();
}

} // namespace

// A gray conversion keeps the size, so 6 x 4 RGB in gives 6 x 4 gray out. The wrapper's name is
// the transform's name followed by " Wrapper".
TEST(ProcessingCore, PreparationReportsTheFinalImage)
{
    CBlockPool pool;
    TRef<CVI::CFrameProcessor> gray(
        new CWrapper(kInput, "gray", CreateRGB2GrayTransform(CVI::pfRGB, CVI::ppUInt8)));
    TRef<CCore> core(MakeCore(&pool, CVI::pfRGB, CVI::ppUInt8, "gray", {gray.p}));
    CVI::CImageFormat format{};
    CVI::CPrecision precision{};
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(core->Prepare(6, 4, format, precision, w, h));
    EXPECT_EQ(format, CVI::pfGray);
    EXPECT_EQ(precision, CVI::ppUInt8);
    EXPECT_EQ(w, 6u);
    EXPECT_EQ(h, 4u);
    EXPECT_EQ(gray->GetName(), "RGB to grayscale Wrapper");
}

TEST(ProcessingCore, PreparationFailuresAreNamed)
{
    struct CCase
    {
        const char* name;
        CVI::CPrecision corePrecision;
        const char* wrapperInput;
        const char* finalSlot;
        std::vector<std::string> errors;
    };
    // A fresh trace per case makes the expected list complete and ordered. The first two cases log
    // the slot error and then the failing processor. A missing final slot logs one message only.
    const CCase cases[] = {
        {"wrapper input slot missing (the message names the output slot)",
         CVI::ppUInt8,
         "nowhere",
         "out",
         {"Missing image slot `out'.", "Frame processor `RGB to grayscale Wrapper' has failed."}},
        {"right format, wrong precision",
         CVI::ppFloat,
         "Processing Core Input",
         "out",
         {"Invalit image format in `out'.",
          "Frame processor `RGB to grayscale Wrapper' has failed."}},
        {"final slot missing",
         CVI::ppUInt8,
         "Processing Core Input",
         "final",
         {"Missing final frame slot `final'."}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTraceCapture trace;
        CBlockPool pool;
        TRef<CVI::CFrameProcessor> gray(
            new CWrapper(c.wrapperInput, "out", CreateRGB2GrayTransform(CVI::pfRGB, CVI::ppUInt8)));
        TRef<CCore> core(MakeCore(&pool, CVI::pfRGB, c.corePrecision, c.finalSlot, {gray.p}));
        CVI::CImageFormat format{};
        CVI::CPrecision precision{};
        uint32_t w = 7, h = 7;
        EXPECT_FALSE(core->Prepare(2, 2, format, precision, w, h));
        // A failed Prepare leaves the size outputs as they were.
        EXPECT_EQ(w, 7u);
        std::vector<std::string> errors;
        for (const auto& m : trace.Messages())
            if (m.type == mtError)
                errors.push_back(m.text);
        EXPECT_EQ(errors, c.errors);
    }
}

// With no processors the core delivers the very image it was given. Once the frame is done, only
// the test's TRef still holds it.
TEST(ProcessingCore, FinalSlotEqualToInputPassesSamplesStraightThrough)
{
    CBlockPool pool;
    CRecordingSink sink;
    TRef<CCore> core(MakeCore(&pool, CVI::pfRGB, CVI::ppUInt8, kInput, {}));
    CVI::CImageFormat format{};
    CVI::CPrecision precision{};
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(core->Prepare(3, 2, format, precision, w, h));
    EXPECT_EQ(format, CVI::pfRGB);
    EXPECT_EQ(w, 3u);
    AttachSink(core.p, &sink);
    TRef<CVI::CImage> image(MakeRGB(&pool, 1, 1, {1, 2, 3}));
    EXPECT_TRUE(core->ProcessFrame(image.p, 9));
    EXPECT_EQ(sink.Frames(), std::vector<uint32_t>{9});
    EXPECT_EQ(sink.Images(), std::vector<CVI::CImage*>{image.p});
    // The frame gave its reference back.
    EXPECT_EQ(image->GetRefCount(), 1u);
}

// Three stages share slots: kInput to Add (+10), Add to gray, then gray inverted in place. The
// static_cast picks the CTransform base of the doubly derived invert object.
TEST(ProcessingCore, ChainsTransformsThroughSlotsAndReleasesEverything)
{
    CFailingAllocator pool(1 << 30);
    {
        CRecordingSink sink;
        TRef<CVI::CFrameProcessor> add(new CWrapper(kInput, "Add", new CAddTransform(10)));
        TRef<CVI::CFrameProcessor> gray(
            new CWrapper("Add", "gray", CreateRGB2GrayTransform(CVI::pfRGB, CVI::ppUInt8)));
        auto* invertTransform = new CInvertInPlace;
        TRef<CVI::CFrameProcessor> invert(
            new CWrapper("gray", "gray", static_cast<CVI::CTransform*>(invertTransform)));
        TRef<CCore> core(
            MakeCore(&pool, CVI::pfRGB, CVI::ppUInt8, "gray", {add.p, gray.p, invert.p}));
        AttachSink(core.p, &sink);
        TRef<CVI::CImage> image(MakeRGB(&pool, 2, 1, {0, 10, 20, 90, 90, 90}));
        EXPECT_TRUE(core->ProcessFrame(image.p, 17));
        ASSERT_EQ(sink.Frames(), std::vector<uint32_t>{17});
        // Add 10: (10 + 20 + 30) / 3 = 20, inverted in place 235.
        EXPECT_EQ(sink.FirstBytes(), std::vector<uint8_t>{235});
    }
    EXPECT_EQ(pool.Live(), 0);
}

// bad fails first, so later is never called; the chain stops at the first failure. Both cores
// share one sink, and each failure logs one error naming its processor.
TEST(ProcessingCore, FailingProcessorDropsTheSampleBeforeTheSink)
{
    CTraceCapture trace;
    CFailingAllocator pool(1 << 30);
    {
        CRecordingSink sink;
        TRef<CSwitchableProcessor> bad(new CSwitchableProcessor(false));
        TRef<CSwitchableProcessor> later(new CSwitchableProcessor(true));
        TRef<CVI::CFrameProcessor> failingTransform(
            new CWrapper(kInput, "Add", new CAddTransform(1, /*fail=*/true)));
        TRef<CCore> core(MakeCore(&pool, CVI::pfRGB, CVI::ppUInt8, kInput, {bad.p, later.p}));
        TRef<CCore> core2(MakeCore(&pool, CVI::pfRGB, CVI::ppUInt8, "Add", {failingTransform.p}));
        AttachSink(core.p, &sink);
        AttachSink(core2.p, &sink);
        TRef<CVI::CImage> image(MakeRGB(&pool, 1, 1, {1, 2, 3}));
        EXPECT_FALSE(core->ProcessFrame(image.p, 1));
        EXPECT_FALSE(core2->ProcessFrame(image.p, 2));
        EXPECT_EQ(later->Calls(), 0);
        EXPECT_TRUE(sink.Frames().empty());
        EXPECT_EQ(trace.Count(mtError, "Frame processor `Switchable' has failed."), 1u);
        EXPECT_EQ(trace.Count(mtError, "Frame processor `Add Wrapper' has failed."), 1u);
        EXPECT_EQ(image->GetRefCount(), 1u);
    }
    // The failed transform's output image went back too.
    EXPECT_EQ(pool.Live(), 0);
}

// With 1000 counts per second, ends at 5000 and 5040 give 0.040 s. The 80-count gap that follows
// is smoothed to 0.05 * 0.080 + 0.95 * 0.040 = 0.042. ResetFrameTime also forgets the last end, so
// the next single end again gives 0.
TEST(ProcessingCore, FrameTimeSmoothing)
{
    CBlockPool pool;
    TRef<CCore> core(MakeCore(&pool, CVI::pfRGB, CVI::ppUInt8, kInput, {}));
    const int64_t f = 1000; // counts per second
    EXPECT_EQ(core->GetFrameTime(), 0.0);
    core->RecordSampleEnd(5000, f); // first end: only remembered
    EXPECT_EQ(core->GetFrameTime(), 0.0);
    core->RecordSampleEnd(5040, f); // second: the raw interval
    EXPECT_DOUBLE_EQ(core->GetFrameTime(), 0.040);
    core->RecordSampleEnd(5120, f); // then 5 % new, 95 % old
    EXPECT_DOUBLE_EQ(core->GetFrameTime(), 0.05 * 0.080 + 0.95 * 0.040);
    core->ResetFrameTime();
    EXPECT_EQ(core->GetFrameTime(), 0.0);
    core->RecordSampleEnd(9000, f);
    EXPECT_EQ(core->GetFrameTime(), 0.0);
    // A zero old value takes the new interval as it is.
    EXPECT_DOUBLE_EQ(CCore::SmoothFrameTime(0.0, 0.5), 0.5);
}
