// The pipeline object with test doubles for source and sink: the frame-processor chain that
// SetTransforms builds, the opening and closing sequence, the fallback values of a pipeline that
// cannot open, settings that wait for the next opening, the window-sink forwarding and the output
// file types.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pipelinefakes.h"
#include "pipelinetesthelpers.h"
#include "videotoolkit/avisinkiface.h"
#include "videotoolkit/processingcore.h"
#include "videotoolkit/samplequeue.h"
#include "videotoolkit/transformwrapper.h"
#include "videotoolkit/videotoolkit.h"

namespace {

using PositionMode = CVI::PositionMode;

// Everything the doubles are told, in order, so that a test can check the sequence.
using CCallLog = std::vector<std::string>;

// A source that opens at a fixed size and pushes nothing; counts its own destruction.
class CFakeSource final : public CVideoToolkitAux::CSource
{
public:
    // The log is held by reference, so each test keeps its CCallLog alive for as long as the
    // source lives; a null counter means destruction is not counted.
    CFakeSource(CCallLog& log, int* destroyed = nullptr) : m_log(log), m_destroyed(destroyed) {}
    ~CFakeSource() override
    {
        // Counting in the destructor lets a test see the exact moment the last reference goes: in
        // the listener test the count rises only when the test's own Release and the toolkit's
        // destruction drop the final references.
        if (m_destroyed)
            ++*m_destroyed;
    }

    bool IsLive() override { return false; }
    void SetListener(CVideoToolkitAux::CSourceListener* listener) override
    {
        // The toolkit registers itself here; the replacement test expects this pointer to be null
        // again once a newer source takes its place.
        m_listener = listener;
    }
    void GetWaitHandles(std::vector<Platform::CWaitable*>& handles) override
    {
        // Appends exactly one handle, which is why the control-call test expects one handle from
        // the toolkit. The event is never signalled, so tests call ProcessEvents directly rather
        // than waiting on it.
        handles.push_back(&m_event);
    }
    void ProcessEvents(Platform::CWaitable*) override
    {
        // The handle is ignored and every call reports the end at once, so a test can produce an
        // end of video by calling ProcessEvents, even with a null handle.
        m_log.push_back("source.ProcessEvents");
        if (m_listener)
            m_listener->OnEndOfVideo();
    }
    bool Open(CVideoToolkitAux::CSampleQueue* target, CVI::CImageFormat format,
              CVI::CPrecision precision, uint32_t& width, uint32_t& height) override
    {
        // Format and precision are logged as their numeric values, so expected strings such as
        // "source.Open 1 0" compare the enum numbers the toolkit passed.
        m_log.push_back("source.Open " + std::to_string(format) + " " + std::to_string(precision));
        // The offered queue is stored before the success check, so it is recorded even when
        // opening is made to fail.
        queue = target;
        // The failure comes after logging, so the log still shows the attempt.
        if (!openSucceeds)
            return false;
        // A fixed 8x6 picture size; the sink is expected to be opened with "8x6", which shows that
        // the toolkit passes the source's size on.
        width = 8;
        height = 6;
        return true;
    }
    void Close() override
    {
        m_log.push_back("source.Close");
        // The hook runs while the queue pointer is still set. The closing test uses it to look at
        // the worker and the toolkit's queue at the moment the source is told to close.
        if (onClose)
            onClose();
        queue = nullptr;
    }
    bool Run() override
    {
        m_log.push_back("source.Run");
        // Always succeeds, so a failed Run in the fallback test can only come from the toolkit
        // refusing to open.
        return true;
    }
    bool Pause() override
    {
        m_log.push_back("source.Pause");
        return true;
    }
    // The fixed answers 40, 12.5 and 7 differ from the toolkit's fallbacks of -1, 0.0 and -1, so a
    // test can tell a forwarded value from a fallback.
    int32_t GetDuration() override { return 40; }
    double GetFrameRate() override { return 12.5; }
    int32_t GetPosition() override { return 7; }
    void SetPosition(int32_t frames, PositionMode mode) override
    {
        // Logs the mode as a word, for example "source.SetPosition 5 relative", for the
        // control-call test to find.
        m_log.push_back("source.SetPosition " + std::to_string(frames) +
                        (mode == PositionMode::Absolute ? " absolute" : " relative"));
    }
    void SetFrameRateReduction(uint32_t n) override
    {
        // Logged at every opening, so tests can see which reduction the toolkit applied and when.
        m_log.push_back("source.SetFrameRateReduction " + std::to_string(n));
    }

    CVideoToolkitAux::CSourceListener* GetListener() const { return m_listener; }

    // Cleared by the fallback test to make Open fail after logging.
    bool openSucceeds = true;
    CVideoToolkitAux::CSampleQueue* queue = nullptr;
    std::function<void()> onClose;

private:
    CCallLog& m_log;
    int* const m_destroyed;
    CVideoToolkitAux::CSourceListener* m_listener = nullptr;
    // Manual reset and never set, so it exists only as a handle to hand out.
    Platform::CEvent m_event{Platform::EventReset::Manual};
};

// A sink that logs what it is told.
class CFakeSink : public CVideoToolkitAux::CSink
{
public:
    // Keeps a reference to the log, with the same lifetime rule as the fake source.
    explicit CFakeSink(CCallLog& log) : m_log(log) {}

    bool Open(CVI::CImageFormat format, CVI::CPrecision precision, uint32_t width,
              uint32_t height) override
    {
        // Logs format, precision and size as "sink.Open F P WxH", the string the chain test
        // matches against.
        m_log.push_back("sink.Open " + std::to_string(format) + " " + std::to_string(precision) +
                        " " + std::to_string(width) + "x" + std::to_string(height));
        // Tests clear this to make opening the sink fail.
        return openSucceeds;
    }
    void Close() override { m_log.push_back("sink.Close"); }
    void SetFrameRate(double fps) override
    {
        // std::to_string prints six decimals, so 12.5 appears as "12.500000"; the reduction test
        // builds its expected string the same way.
        m_log.push_back("sink.SetFrameRate " + std::to_string(fps));
    }
    // Pictures are accepted and dropped; these tests check only the calls made around delivery.
    bool Deliver(CVI::CImage*, uint32_t) override { return true; }
    // Returns 2.0 rather than 1.0, so a test can tell the sink's answer from the toolkit's
    // fallback rate of 1.0.
    double GetRate() override { return 2.0; }
    bool SetRate(double) override { return true; }

    bool openSucceeds = true;

protected:
    // Protected, so a subclass can add entries to the same log.
    CCallLog& m_log;
};

// A window sink without a window: answers the forwarded operations.
class CFakeWindowSink final : public CWindowSinkIface
{
public:
    bool Open(CVI::CImageFormat, CVI::CPrecision, uint32_t, uint32_t) override { return true; }
    void Close() override {}
    void SetFrameRate(double) override {}
    bool Deliver(CVI::CImage*, uint32_t) override { return true; }
    double GetRate() override { return 1.0; }
    bool SetRate(double) override { return true; }
    // A null rect is recorded as all -1, so a test can tell a forwarded null from a rect that was
    // never set.
    void SetWindowRect(const CWindowRect* rect) override
    {
        lastRect = rect ? *rect : CWindowRect{-1, -1, -1, -1};
    }
    // Counts the paints, so a test can see that a call was forwarded rather than answered by the
    // toolkit.
    void PaintWindow() override { ++paints; }
    // Both this and the cursor query depend on hasImage, which stands for whether a first picture
    // has arrived.
    bool PaintBorders() override { return hasImage; }
    bool GetCursorPosition(double& x, double& y) override
    {
        // Without an image it returns false and leaves x and y as they were; the window test
        // checks that its -5 and -6 survive.
        if (!hasImage)
            return false;
        // Fixed fractions, so the test can check that they come back unchanged through the
        // toolkit.
        x = 0.25;
        y = 0.75;
        return true;
    }
    void SetStretchSmall(bool stretch) override { stretchSmall = stretch; }

    bool hasImage = false;
    bool stretchSmall = false;
    int paints = 0;
    CWindowRect lastRect;
};

// A separate-output transform with a chosen name, formats and precision that copies nothing.
class CNamedTransform final : public CVI::CTransform
{
public:
    // Input and output precision are the same value, so the chain test controls both with one
    // argument.
    CNamedTransform(const char* name, CVI::CImageFormat in, CVI::CImageFormat out,
                    CVI::CPrecision precision = CVI::ppUInt8)
        : m_name(name), m_in(in), m_out(out), m_precision(precision)
    {
    }
    // Supports only separate output, so the toolkit gives each of these transforms an output slot
    // of its own.
    bool SupportsMode(int32_t mode) override { return mode == CVI::tmSeparateOutput; }
    CVI::CTransform* GetSeparateOutputTransform() override { return this; }
    CVI::CInPlaceTransform* GetInPlaceTransform() override { return nullptr; }
    void SetInputSize(uint32_t, uint32_t) override {}
    void Signal() override {}
    // The name is what the chain test expects as the transform's output slot name, as in the slots
    // "A" and "B".
    CString GetName() override { return m_name; }
    CVI::CImageFormat GetInputFormat() override { return m_in; }
    CVI::CImageFormat GetOutputFormat() override { return m_out; }
    CVI::CPrecision GetInputPrecision() override { return m_precision; }
    CVI::CPrecision GetOutputPrecision() override { return m_precision; }
    // Neither Configure overload succeeds; these transforms only describe formats for chain
    // building and are never used on frames.
    bool Configure(uint32_t, uint32_t) override { return false; }
    bool Configure(uint32_t) override { return false; }
    void GetOutputSize(uint32_t&, uint32_t&) override {}
    // Reports success without writing to the output.
    bool Process(const void*, size_t, void*, size_t, uint32_t) override { return true; }

private:
    const CString m_name;
    const CVI::CImageFormat m_in;
    const CVI::CImageFormat m_out;
    const CVI::CPrecision m_precision;
};

// A toolkit that records what SetTransforms hands to SetProcessing.
class CRecordingToolkit final : public CVideoToolkit
{
public:
    // One wrapper as seen by SetProcessing: its input and output slot, its transform's name, and
    // that transform's input format and precision.
    struct CWrapper
    {
        std::string input, output, transform;
        CVI::CImageFormat transformInput;
        CVI::CPrecision transformPrecision;
    };
    // One SetProcessing call: the format and precision asked of the source, the slot the source
    // fills, the final slot, and the wrappers in order.
    struct CProcessing
    {
        CVI::CImageFormat format;
        CVI::CPrecision precision;
        std::string inputSlot, finalSlot;
        std::vector<CWrapper> wrappers;
    };

    // Records the call and then forwards it, so the toolkit still builds its processing core and
    // later opening works as usual.
    bool SetProcessing(CImageFormat format, CPrecision precision, const CString& inputSlot,
                       const CString& finalSlot,
                       const std::vector<CFrameProcessor*>& processors) override
    {
        CProcessing call{format, precision, inputSlot.c_str(), finalSlot.c_str(), {}};
        for (CFrameProcessor* processor : processors) {
            // Anything other than a transform wrapper is reported as a test failure and left out,
            // so the wrapper count no longer matches and the case fails.
            auto* wrapper = dynamic_cast<CTransformWrapper*>(processor);
            if (!wrapper) {
                ADD_FAILURE() << "not a transform wrapper";
                continue;
            }
            call.wrappers.push_back({wrapper->GetInputSlot().c_str(),
                                     wrapper->GetOutputSlot().c_str(),
                                     wrapper->GetTransform()->GetName().c_str(),
                                     wrapper->GetTransform()->GetInputFormat(),
                                     wrapper->GetTransform()->GetInputPrecision()});
        }
        calls.push_back(call);
        // The base call decides the real result; recording never changes it.
        return CVideoToolkit::SetProcessing(format, precision, inputSlot, finalSlot, processors);
    }

    std::vector<CProcessing> calls;
};

// A deleter that frees toolkits through Destroy instead of delete.
struct CDestroy
{
    void operator()(CVideoToolkit* toolkit) const { toolkit->Destroy(); }
};

// Builds a toolkit subclass directly, bypassing CreateVideoToolkit, while still freeing it through
// Destroy.
template <typename T> std::unique_ptr<T, CDestroy> MakeToolkit()
{
    return std::unique_ptr<T, CDestroy>(new T);
}

CVideoToolkitPtr NewToolkit()
{
    return CVideoToolkitPtr(CreateVideoToolkit());
}

// Each case lists the wrappers the toolkit is expected to build. For example, RGB "A" then gray
// "B": A reads the core input and writes "A", the "RGB to grayscale" converter reads "A" and
// writes "RGB grayscale convertor 1", and B reads that slot. The converter's number matches the
// 1-based position of the colour transform before it, so after D, the fourth transform, the
// converter is "convertor 4".
TEST(VideoToolkit, SetTransformsBuildsTheSlotChainWithGrayConverters)
{
    using W = CRecordingToolkit::CWrapper;
    const std::string in = "Processing Core Input";
    const std::string conv1 = "RGB grayscale convertor 1";
    const std::string toGray = "RGB to grayscale";
    struct CCase
    {
        const char* name;
        std::vector<CVI::CTransform*> transforms;
        CVI::CImageFormat inputFormat;
        std::string finalSlot;
        std::vector<W> wrappers;
    };
    // Each lambda returns a raw new object; the holders created at the start of the loop take
    // ownership.
    auto rgb = [](const char* name) { return new CNamedTransform(name, CVI::pfRGB, CVI::pfRGB); };
    auto rgbx = [](const char* name) {
        return new CNamedTransform(name, CVI::pfRGBX, CVI::pfRGBX);
    };
    auto gray = [](const char* name) {
        return new CNamedTransform(name, CVI::pfGray, CVI::pfGray);
    };
    // In the in-place case the invert wrapper writes back into its input slot, so the final slot
    // is the converter's slot, not a slot named after the transform.
    const CCase cases[] = {
        {"colour then gray: a converter between",
         {rgb("A"), gray("B")},
         CVI::pfRGB,
         "B",
         {{in, "A", "A", CVI::pfRGB, CVI::ppUInt8},
          {"A", conv1, toGray, CVI::pfRGB, CVI::ppUInt8},
          {conv1, "B", "B", CVI::pfGray, CVI::ppUInt8}}},
        {"gray first: no converter, the source delivers gray",
         {gray("B")},
         CVI::pfGray,
         "B",
         {{in, "B", "B", CVI::pfGray, CVI::ppUInt8}}},
        {"an in-place transform keeps its input slot",
         {rgbx("X"), new CInvertInPlace},
         CVI::pfRGBX,
         conv1,
         {{in, "X", "X", CVI::pfRGBX, CVI::ppUInt8},
          {"X", conv1, toGray, CVI::pfRGBX, CVI::ppUInt8},
          {conv1, conv1, "Invert", CVI::pfGray, CVI::ppUInt8}}},
        {"gray after gray needs no converter; a second colour-to-gray step does",
         {rgb("A"), gray("B"), gray("C"), rgb("D"), gray("E")},
         CVI::pfRGB,
         "E",
         {{in, "A", "A", CVI::pfRGB, CVI::ppUInt8},
          {"A", conv1, toGray, CVI::pfRGB, CVI::ppUInt8},
          {conv1, "B", "B", CVI::pfGray, CVI::ppUInt8},
          {"B", "C", "C", CVI::pfGray, CVI::ppUInt8},
          {"C", "D", "D", CVI::pfRGB, CVI::ppUInt8},
          {"D", "RGB grayscale convertor 4", toGray, CVI::pfRGB, CVI::ppUInt8},
          {"RGB grayscale convertor 4", "E", "E", CVI::pfGray, CVI::ppUInt8}}},
        {"colour to colour of another layout is not bridged",
         {rgbx("X"), rgb("A")},
         CVI::pfRGBX,
         "A",
         {{in, "X", "X", CVI::pfRGBX, CVI::ppUInt8}, {"X", "A", "A", CVI::pfRGB, CVI::ppUInt8}}},
        {"the converter keeps the colour precision",
         {new CNamedTransform("F", CVI::pfRGB, CVI::pfRGB, CVI::ppFloat),
          new CNamedTransform("G", CVI::pfGray, CVI::pfGray, CVI::ppFloat)},
         CVI::pfRGB,
         "G",
         {{in, "F", "F", CVI::pfRGB, CVI::ppFloat},
          {"F", conv1, toGray, CVI::pfRGB, CVI::ppFloat},
          {conv1, "G", "G", CVI::pfGray, CVI::ppFloat}}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each transform gets a TRef for the length of its case, so it is released with the
        // holders at the end of the iteration.
        std::vector<std::unique_ptr<TRef<CVI::CTransform>>> holders;
        for (CVI::CTransform* t : c.transforms)
            holders.push_back(std::make_unique<TRef<CVI::CTransform>>(t));
        auto toolkit = MakeToolkit<CRecordingToolkit>();
        toolkit->SetTransforms(c.transforms);
        // One SetTransforms call must give exactly one SetProcessing call carrying the whole
        // chain.
        ASSERT_EQ(toolkit->calls.size(), 1u);
        const auto& call = toolkit->calls[0];
        EXPECT_EQ(call.format, c.inputFormat);
        // The expected precision comes from the first transform's input, the one the source must
        // feed.
        EXPECT_EQ(call.precision, c.transforms.front()->GetInputPrecision());
        EXPECT_EQ(call.inputSlot, in);
        EXPECT_EQ(call.finalSlot, c.finalSlot);
        ASSERT_EQ(call.wrappers.size(), c.wrappers.size());
        for (size_t i = 0; i < c.wrappers.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(call.wrappers[i].input, c.wrappers[i].input);
            EXPECT_EQ(call.wrappers[i].output, c.wrappers[i].output);
            EXPECT_EQ(call.wrappers[i].transform, c.wrappers[i].transform);
            EXPECT_EQ(call.wrappers[i].transformInput, c.wrappers[i].transformInput);
            EXPECT_EQ(call.wrappers[i].transformPrecision, c.wrappers[i].transformPrecision);
        }
    }
}

TEST(VideoToolkit, AnEmptyTransformListOnlyClosesThePipeline)
{
    CCallLog log;
    // Built with the recording toolkit, so the test can check that clearing the transforms makes
    // no second SetProcessing call.
    auto toolkit = MakeToolkit<CRecordingToolkit>();
    TRef<CNamedTransform> transform(new CNamedTransform("A", CVI::pfRGB, CVI::pfRGB));
    toolkit->SetTransforms({transform.p});
    // The pointer is kept to check that clearing the list keeps the same core object.
    CVideoToolkit::CProcessingCore* core = toolkit->GetProcessingCore();
    toolkit->SetSource(new CFakeSource(log));
    toolkit->SetSink(new CFakeSink(log));
    // The first control call opens the pipeline; 40 is the fake source's duration.
    ASSERT_EQ(toolkit->GetDuration(), 40);
    ASSERT_TRUE(toolkit->IsOpened());

    // An empty list closes the pipeline but, as the next lines check, neither records a new
    // processing call nor replaces the core.
    toolkit->SetTransforms({});
    EXPECT_FALSE(toolkit->IsOpened());
    EXPECT_EQ(toolkit->calls.size(), 1u);
    EXPECT_EQ(toolkit->GetProcessingCore(), core);
}

TEST(VideoToolkit, TheChainRunsAndTheSinkGetsTheFinalSlotsFormat)
{
    // Colour source, colour transform, gray transform: the sink is opened for gray pictures of
    // the source's size.
    CCallLog log;
    auto toolkit = NewToolkit();
    TRef<CAddTransform> add(new CAddTransform(1));
    TRef<CVI::CTransform> invert(new CInvertInPlace);
    toolkit->SetTransforms({add.p, invert.p});
    toolkit->SetSource(new CFakeSource(log));
    toolkit->SetSink(new CFakeSink(log));
    ASSERT_TRUE(toolkit->Run());
    // The expected order of an opening: the reduction is applied first, the source opens with the
    // chain's input format, the sink's frame rate is set before the sink opens with the final
    // slot's format and the source's 8x6 size, and only then does the source run.
    const CCallLog expected = {
        "source.SetFrameRateReduction 0",
        "source.Open 1 0",
        "sink.SetFrameRate 12.500000",
        "sink.Open 2 0 8x6",
        "source.Run",
    };
    EXPECT_EQ(log, expected);
}

TEST(VideoToolkit, WithoutSourceCoreOrSinkTheControlCallsGiveTheirFallbacks)
{
    // Each case lacks one part; the pipeline then stays closed and nothing of the others is
    // opened.
    enum Missing
    {
        Source,
        Core,
        Sink,
        SourceFails,
        SinkFails,
        CoreFails
    };
    for (Missing missing : {Source, Core, Sink, SourceFails, SinkFails, CoreFails}) {
        SCOPED_TRACE(int(missing));
        // Captures the trace output of the failed openings, so it does not reach the test output.
        CTraceCapture trace;
        CCallLog log;
        auto toolkit = NewToolkit();
        TRef<CAddTransform> add(new CAddTransform(1));
        if (missing == CoreFails) {
            // A core that asks the source for gray pictures and hands them to a colour transform:
            // its preparation pass fails on the format.
            toolkit->SetProcessing(
                CVI::pfGray, CVI::ppUInt8, "Processing Core Input", "Add",
                {toolkit->CreateTransformWrapper("Processing Core Input", "Add", add.p)});
        } else if (missing != Core) {
            // In the Core case nothing sets the processing, so the toolkit has no core.
            toolkit->SetTransforms({add.p});
        }
        auto* source = new CFakeSource(log);
        source->openSucceeds = missing != SourceFails;
        auto* sink = new CFakeSink(log);
        sink->openSucceeds = missing != SinkFails;
        // A source or sink that is never handed to the toolkit has no other owner and is deleted
        // here.
        if (missing != Source)
            toolkit->SetSource(source);
        else
            delete source;
        if (missing != Sink)
            toolkit->SetSink(sink);
        else
            delete sink;

        // The fallbacks are -1 for duration and position, 1.0 for rate, 0.0 for frame rate and
        // false for every control call; these differ from the fakes' answers of 40, 7, 2.0 and
        // 12.5.
        EXPECT_EQ(toolkit->GetDuration(), -1);
        EXPECT_FALSE(toolkit->IsOpened());
        EXPECT_EQ(toolkit->GetRate(), 1.0);
        EXPECT_EQ(toolkit->GetPosition(), -1);
        EXPECT_EQ(toolkit->GetFrameRate(), 0.0);
        EXPECT_FALSE(toolkit->Run());
        EXPECT_FALSE(toolkit->Pause());
        EXPECT_FALSE(toolkit->SetRate(1.5));
        toolkit->SetPosition(3, PositionMode::Absolute);
        EXPECT_FALSE(toolkit->IsOpened());
        EXPECT_EQ(toolkit->GetSampleQueue(), nullptr);
        // Whatever part is missing, neither a run nor a seek may have reached the source.
        for (const std::string& entry : log) {
            EXPECT_NE(entry, "source.Run");
            EXPECT_EQ(entry.find("SetPosition"), std::string::npos);
        }
        // The frame time is checked only without a core.
        if (missing == Core) {
            EXPECT_EQ(toolkit->GetFrameTime(), 0.0);
        }
    }
}

TEST(VideoToolkit, ClosingStopsTheWorkerBeforeTheSourceAndFreesThePool)
{
    CCallLog log;
    auto toolkit = NewToolkit();
    TRef<CAddTransform> add(new CAddTransform(1));
    toolkit->SetTransforms({add.p});
    auto* source = new CFakeSource(log);
    toolkit->SetSource(source);
    toolkit->SetSink(new CFakeSink(log));
    // Pause opens the pipeline, which starts the worker thread checked below.
    ASSERT_TRUE(toolkit->Pause());
    bool workerRanAtSourceClose = true;
    bool queueExistedAtSourceClose = false;
    // The hook captures the toolkit and the two flags by reference to record the state at the
    // moment the source closes.
    source->onClose = [&] {
        workerRanAtSourceClose = toolkit->GetProcessingCore()->IsRunning();
        queueExistedAtSourceClose = toolkit->GetSampleQueue() != nullptr;
    };
    ASSERT_TRUE(toolkit->GetProcessingCore()->IsRunning());
    // The preparation pass allocated from the pool; the blocks wait there for the video.
    EXPECT_GT(toolkit->GetBlockPool().GetPooledBlockCount(), 0u);

    log.clear();
    // Setting a new sink is enough to close the open pipeline.
    toolkit->SetSink(new CFakeSink(log)); // any setter closes
    EXPECT_FALSE(toolkit->IsOpened());
    EXPECT_FALSE(toolkit->GetProcessingCore()->IsRunning());
    // Closing also returns the pooled blocks, so the count falls back to zero.
    EXPECT_EQ(toolkit->GetBlockPool().GetPooledBlockCount(), 0u);
    // The source is closed after the worker has ended and before its queue goes, then the sink.
    const CCallLog expected = {"source.Close", "sink.Close"};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(workerRanAtSourceClose);
    EXPECT_TRUE(queueExistedAtSourceClose);
    // The hook refers to locals that are destroyed before the toolkit, so it is cleared before the
    // toolkit closes again at its own destruction.
    source->onClose = nullptr;

    // The next control call opens again with the new sink.
    log.clear();
    // Any control call reopens; 7 is the fake source's position.
    EXPECT_EQ(toolkit->GetPosition(), 7);
    EXPECT_TRUE(toolkit->IsOpened());
    ASSERT_FALSE(log.empty());
    // The first logged step of the reopening is the reduction, as in the opening sequence of the
    // chain test.
    EXPECT_EQ(log.front(), "source.SetFrameRateReduction 0");
}

TEST(VideoToolkit, QueueSettingsAndReductionTakeEffectAtTheNextOpening)
{
    CCallLog log;
    auto toolkit = NewToolkit();
    TRef<CAddTransform> add(new CAddTransform(1));
    toolkit->SetTransforms({add.p});
    toolkit->SetSource(new CFakeSource(log));
    auto* sink = new CFakeSink(log);
    toolkit->SetSink(sink);
    ASSERT_EQ(toolkit->GetDuration(), 40);
    ASSERT_NE(toolkit->GetSampleQueue(), nullptr);
    // The defaults seen at the first opening are a capacity of 1 with every frame kept.
    EXPECT_EQ(toolkit->GetSampleQueue()->GetCapacity(), 1u);
    EXPECT_TRUE(toolkit->GetSampleQueue()->GetKeepAllFrames());

    // While the pipeline is open these settings are only stored, so the next lines still see the
    // old queue.
    toolkit->SetQueueCapacity(4);
    toolkit->SetKeepAllFrames(false);
    toolkit->SetFrameRateReduction(2);
    EXPECT_EQ(toolkit->GetDuration(), 40);
    EXPECT_EQ(toolkit->GetSampleQueue()->GetCapacity(), 1u);
    EXPECT_TRUE(toolkit->GetSampleQueue()->GetKeepAllFrames());

    // Setting the same sink again still closes; the next call reopens with the new values.
    log.clear();
    // Setting the very same sink object again still closes the pipeline, which is what lets the
    // stored settings take effect.
    toolkit->SetSink(sink);
    EXPECT_EQ(toolkit->GetDuration(), 40);
    ASSERT_NE(toolkit->GetSampleQueue(), nullptr);
    EXPECT_EQ(toolkit->GetSampleQueue()->GetCapacity(), 4u);
    EXPECT_FALSE(toolkit->GetSampleQueue()->GetKeepAllFrames());
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "source.Close");
    EXPECT_EQ(log[1], "sink.Close");
    // Reduction 2 is applied at the reopening, together with capacity 4 and dropping frames.
    EXPECT_NE(std::find(log.begin(), log.end(), "source.SetFrameRateReduction 2"), log.end());
}

TEST(VideoToolkit, AReducedFrameRateReachesTheSinkAndTheCaller)
{
    // One frame in 2^n comes through, so the sink paces and the caller counts at fps / 2^n.
    const struct
    {
        uint32_t reduction;
        double rate;
    } cases[] = {{0, 12.5}, {1, 6.25}, {3, 1.5625}};
    for (const auto& c : cases) {
        CCallLog log;
        auto toolkit = NewToolkit();
        TRef<CAddTransform> add(new CAddTransform(1));
        toolkit->SetTransforms({add.p});
        toolkit->SetSource(new CFakeSource(log));
        toolkit->SetSink(new CFakeSink(log));
        toolkit->SetFrameRateReduction(c.reduction);
        EXPECT_EQ(toolkit->GetFrameRate(), c.rate) << c.reduction;
        // The same rate string, printed by std::to_string, must have reached the sink's
        // SetFrameRate at the opening.
        EXPECT_NE(std::find(log.begin(), log.end(), "sink.SetFrameRate " + std::to_string(c.rate)),
                  log.end())
            << c.reduction;
    }
}

TEST(VideoToolkit, ControlCallsReachTheSourceAndSink)
{
    CCallLog log;
    auto toolkit = NewToolkit();
    TRef<CAddTransform> add(new CAddTransform(1));
    toolkit->SetTransforms({add.p});
    toolkit->SetSource(new CFakeSource(log));
    toolkit->SetSink(new CFakeSink(log));
    log.clear();
    // The relative mode is passed through unchanged, as "source.SetPosition 5 relative" shows.
    toolkit->SetPosition(5, PositionMode::Relative);
    EXPECT_EQ(toolkit->GetRate(), 2.0);
    EXPECT_TRUE(toolkit->SetRate(0.5));
    EXPECT_EQ(toolkit->GetFrameRate(), 12.5);
    EXPECT_TRUE(toolkit->Pause());
    EXPECT_FALSE(toolkit->IsLive());
    std::vector<Platform::CWaitable*> handles;
    toolkit->GetWaitHandles(handles);
    EXPECT_EQ(handles.size(), 1u);
    // Opened once by the first call, then left open.
    EXPECT_EQ(std::count(log.begin(), log.end(), "source.Open 1 0"), 1);
    EXPECT_NE(std::find(log.begin(), log.end(), "source.SetPosition 5 relative"), log.end());
    // Pause is the last logged call; the calls after it are not logged by the fakes.
    EXPECT_EQ(log.back(), "source.Pause");
}

TEST(VideoToolkit, SourcesAreCountedAndTalkToTheToolkitAsListener)
{
    CCallLog log;
    int destroyed = 0;
    auto toolkit = NewToolkit();
    auto* first = new CFakeSource(log, &destroyed);
    // With this extra reference the count of 2 below shows that the toolkit holds one reference of
    // its own.
    first->AddRef(); // the test's own reference, to look at it after the replacement
    toolkit->SetSource(first);
    EXPECT_EQ(first->GetRefCount(), 2u);
    EXPECT_EQ(toolkit->GetSource(), first);
    // The toolkit registers itself as the source's listener when the source is set.
    EXPECT_EQ(first->GetListener(), static_cast<CVideoToolkitAux::CSourceListener*>(toolkit.get()));

    auto* second = new CFakeSource(log, &destroyed);
    toolkit->SetSource(second);
    // Replacing the source drops the toolkit's reference, leaving only the test's; the source is
    // not destroyed yet.
    EXPECT_EQ(first->GetRefCount(), 1u);
    // A replaced source that lives on does not call into the toolkit any more.
    EXPECT_EQ(first->GetListener(), nullptr);
    // Releasing the test's reference destroys the first source, so the counter reaches 1.
    first->Release();
    EXPECT_EQ(destroyed, 1);

    // The end of the video reaches the listener; without one it is dropped.
    struct CListener : CVideoToolkitListener
    {
        void OnEndOfVideo() override { ++ends; }
        int ends = 0;
    } listener;
    // The fake source answers with an end of video; with no listener installed yet the toolkit
    // drops it, so only the second call below counts.
    toolkit->ProcessEvents(nullptr);
    toolkit->SetListener(&listener);
    toolkit->ProcessEvents(nullptr);
    EXPECT_EQ(listener.ends, 1);

    // Destroying the toolkit releases the second source, the only other counted one.
    toolkit.reset();
    EXPECT_EQ(destroyed, 2);
}

TEST(VideoToolkit, WindowOperationsNeedAWindowSink)
{
    CCallLog log;
    auto toolkit = NewToolkit();
    double x = -5.0, y = -6.0;
    const CWindowRect rect{1, 2, 30, 40};

    // No sink, then a sink that is not a window sink.
    for (bool withSink : {false, true}) {
        if (withSink)
            toolkit->SetSink(new CFakeSink(log));
        EXPECT_FALSE(toolkit->PaintWindow());
        EXPECT_FALSE(toolkit->PaintBorders());
        EXPECT_FALSE(toolkit->GetCursorPosition(x, y));
        // Without a window sink the rect has nowhere to go; the test checks only that the call
        // returns and changes nothing it can see.
        toolkit->SetWindowRect(&rect);
        EXPECT_EQ(x, -5.0);
        EXPECT_EQ(y, -6.0);
    }

    auto* window = new CFakeWindowSink;
    toolkit->SetSink(window);
    // Before its first picture: no cursor position, outputs untouched.
    EXPECT_FALSE(toolkit->GetCursorPosition(x, y));
    EXPECT_EQ(x, -5.0);
    EXPECT_EQ(y, -6.0);
    // Painting is forwarded and succeeds even before the first picture; only the border and cursor
    // answers depend on an image.
    EXPECT_TRUE(toolkit->PaintWindow());
    EXPECT_EQ(window->paints, 1);
    EXPECT_FALSE(toolkit->PaintBorders());
    window->hasImage = true;
    EXPECT_TRUE(toolkit->PaintBorders());
    EXPECT_TRUE(toolkit->GetCursorPosition(x, y));
    EXPECT_EQ(x, 0.25);
    EXPECT_EQ(y, 0.75);
    toolkit->SetWindowRect(&rect);
    EXPECT_EQ(window->lastRect, rect);
    // A null rect is forwarded as null, which the fake records as all -1.
    toolkit->SetWindowRect(nullptr);
    EXPECT_EQ(window->lastRect, (CWindowRect{-1, -1, -1, -1}));
}

// The factory the widget library would install; remembers what it was asked for.
CWindowSinkIface* FakeWindowSinkFactory(QWidget* window, const CWindowRect*,
                                        CVideoToolkit::SmallPicture smallPicture)
{
    // Without a window no sink is made, which the factory test uses to check the toolkit's
    // handling of a failed factory.
    if (!window)
        return nullptr;
    auto* sink = new CFakeWindowSink;
    // Only the stretch choice is recorded; the rect argument is ignored.
    sink->stretchSmall = smallPicture == CVideoToolkit::SmallPicture::Stretch;
    return sink;
}

TEST(VideoToolkit, OpenWindowSinkMakesTheSinkThroughTheInstalledFactory)
{
    CTraceCapture trace;
    auto toolkit = NewToolkit();
    // A made-up pointer that is never dereferenced in the fake factory, which only compares it to
    // null.
    auto* fakeWindow = reinterpret_cast<QWidget*>(0x10);

    // Without an installed factory the call fails, installs no sink, and the test expects exactly
    // one traced error.
    CVideoToolkit::SetWindowSinkFactory(nullptr);
    EXPECT_FALSE(
        toolkit->OpenWindowSink(fakeWindow, nullptr, CVideoToolkit::SmallPicture::Stretch));
    EXPECT_EQ(toolkit->GetSink(), nullptr);
    EXPECT_EQ(trace.CountErrors(), 1u);

    CVideoToolkit::SetWindowSinkFactory(&FakeWindowSinkFactory);
    // The factory returns null for a null window, and the toolkit installs no sink.
    EXPECT_FALSE(toolkit->OpenWindowSink(nullptr, nullptr, CVideoToolkit::SmallPicture::Stretch));
    EXPECT_EQ(toolkit->GetSink(), nullptr);
    ASSERT_TRUE(toolkit->OpenWindowSink(fakeWindow, nullptr, CVideoToolkit::SmallPicture::Stretch));
    auto* sink = dynamic_cast<CFakeWindowSink*>(toolkit->GetSink());
    ASSERT_NE(sink, nullptr);
    EXPECT_TRUE(sink->stretchSmall);
    // A count of 1 means the toolkit's reference is the only one held.
    EXPECT_EQ(sink->GetRefCount(), 1u);
    EXPECT_TRUE(toolkit->PaintWindow());
    // The factory is installed through a static call, so it is cleared again for the tests that
    // follow.
    CVideoToolkit::SetWindowSinkFactory(nullptr);
}

TEST(VideoToolkit, OutputFileTypesAreAFixedTableMatchedExactly)
{
    auto toolkit = NewToolkit();
    std::vector<CVideoToolkit::CFileType> types;
    // An entry already in the list must stay at the front, so three entries are expected after the
    // call.
    types.emplace_back("Earlier", "*.x"); // appended to, not replaced
    toolkit->GetOutputFileTypes(types);
    ASSERT_EQ(types.size(), 3u);
    EXPECT_STREQ(types[1].first.c_str(), "Video Files");
    EXPECT_STREQ(types[1].second.c_str(), "*.avi;*.mpg;*.mpeg");
    EXPECT_STREQ(types[2].first.c_str(), "Test Files");
    EXPECT_STREQ(types[2].second.c_str(), "*.avi;*.mpg;*.mpeg");

    // Both table entries list compressors and install an AVI sink; the path is only stored, since
    // nothing is written before opening.
    for (const char* description : {"Video Files", "Test Files"}) {
        SCOPED_TRACE(description);
        std::vector<CString> compressors;
        EXPECT_TRUE(toolkit->EnumCompressors(description, compressors));
        EXPECT_FALSE(compressors.empty());
        EXPECT_TRUE(toolkit->OpenOutputFile(description, "/tmp/unused.avi", "mjpeg"));
        // Nothing is written before the pipeline opens.
        EXPECT_NE(dynamic_cast<CAviSinkIface*>(toolkit->GetSink()), nullptr);
    }
    CCallLog log;
    auto* sink = new CFakeSink(log);
    toolkit->SetSink(sink);
    // Matching is exact: a different case, a trailing space, an empty name or an unknown type all
    // fail, return no compressors and leave the sink already set in place.
    for (const char* description : {"video files", "Video Files ", "", "Audio Files"}) {
        SCOPED_TRACE(description);
        std::vector<CString> compressors;
        EXPECT_FALSE(toolkit->EnumCompressors(description, compressors));
        EXPECT_TRUE(compressors.empty());
        EXPECT_FALSE(toolkit->OpenOutputFile(description, "/tmp/unused.avi", "mjpeg"));
        EXPECT_EQ(toolkit->GetSink(), sink);
    }
}

TEST(VideoToolkit, SourceOptionsAndWrappersAreNewUncountedObjects)
{
    auto toolkit = NewToolkit();
    // The toolkit's reference count for a new object starts at 1, held here by the TRef alone.
    TRef<CVI::CSourceOptions> options(toolkit->CreateSourceOptions("ignored"));
    EXPECT_EQ(options->GetRefCount(), 1u);
    TRef<CAddTransform> add(new CAddTransform(1));
    TRef<CVI::CFrameProcessor> wrapper(toolkit->CreateTransformWrapper("in", "out", add.p));
    EXPECT_EQ(wrapper->GetRefCount(), 1u);
    // The test expects the wrapper's name to be "Add Wrapper".
    EXPECT_STREQ(wrapper->GetName().c_str(), "Add Wrapper");

    // OpenSource installs a source for the name without opening anything yet.
    EXPECT_TRUE(toolkit->OpenSource("/nonexistent/video.avi", options.p));
    ASSERT_NE(toolkit->GetSource(), nullptr);
    // A count of 1 means the toolkit holds the new source's only reference.
    EXPECT_EQ(toolkit->GetSource()->GetRefCount(), 1u);
    EXPECT_FALSE(toolkit->IsLive());
}

} // namespace
