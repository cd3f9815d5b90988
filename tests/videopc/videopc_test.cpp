// The video processing core plug-in against a fake GUI core, offscreen, on small test videos:
// commands, playback, stepping, the end of a video, the settings, the click position.
#include <gtest/gtest.h>

#include <QApplication>

#include <QTest>
#include <memory>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <QLineEdit>

#include "fakeguicore.h"
#include "shared/propertieswindow.h"
#include "support/qtapplication.h"
#include "testvideo.h"
#include "videopc/videopc.h"
#include "videotoolkit/avisink.h"
#include "videotoolkit/samplequeue.h"
#include "videotoolkit/windowsink.h"

namespace {

using KvTest::Application;

// Two clips at 25 fps: a long one for playback and a short one that ends quickly.
class CVideosEnvironment : public ::testing::Environment
{
public:
    // Paths of the clips written in SetUp, or empty when writing failed, which the fixture's SetUp
    // asserts against.
    static const std::string& Long() { return s_long; }
    static const std::string& Short() { return s_short; }

    // Runs once before all tests and writes a 120-frame clip and an 8-frame clip to temporary
    // paths. A failed write clears that path instead of failing here, so every test then fails in
    // the fixture's SetUp.
    void SetUp() override
    {
        s_long = TestVideo::TempPath(".avi");
        s_short = TestVideo::TempPath(".avi");
        TestVideo::CVideoParams params;
        params.frames = 120;
        if (!TestVideo::Write(s_long, params))
            s_long.clear();
        params.frames = 8;
        if (!TestVideo::Write(s_short, params))
            s_short.clear();
    }
    // Runs once after all tests; a cleared path names no file, so its remove does nothing.
    void TearDown() override
    {
        std::remove(s_long.c_str());
        std::remove(s_short.c_str());
    }

private:
    static inline std::string s_long;
    static inline std::string s_short;
};

// gtest takes ownership of the environment. The namespace-scope initializer makes the registration
// happen at static initialization, without code in main.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CVideosEnvironment);

// Records what the core tells its listeners; asks for the count and rate while data are loaded,
// as the analysis application does.
class CListener final : public CVideoPCListener
{
public:
    // Keeps a reference to the fixture's interface pointer and not a copy, because the listener is
    // constructed while that pointer is still null and SetUp assigns it later.
    explicit CListener(CVideoPCInterface*& core) : m_core(core) {}

    // The name under which this listener's record is stored in a project file; the project tests
    // write and expect records named "Test".
    CString GetListenerName() override { return "Test"; }
    // Called while a video or project opens, with empty data when the project has no record for
    // this listener. It calls back into the core to check that the count and rate are already
    // answered during loading.
    bool LoadProjectData(const std::vector<uint8_t>& data) override
    {
        loadedEmpty = data.empty();
        loaded = data;
        countWhileLoading = m_core->GetFrameCount();
        rateWhileLoading = m_core->GetFrameRate();
        return true;
    }
    void OnProjectOpened(bool open) override { opened.push_back(open); }
    // Hands back toSave and reports saves as the result; a test sets saves to false to make the
    // core's save fail.
    bool SaveProjectData(std::vector<uint8_t>& data) override
    {
        data = toSave;
        return saves;
    }
    void OnViewMouse(int button, bool down, QPoint position) override
    {
        mouse.push_back({button, down, position});
    }
    void OnStateChanged() override { ++stateChanges; }

    struct CMouse
    {
        int button;
        bool down;
        QPoint position;
    };
    // The -2 defaults tell "never asked" apart from the -1 and 0 the core gives without a video.
    bool loadedEmpty = false;
    std::vector<uint8_t> loaded;
    std::vector<uint8_t> toSave;
    bool saves = true;
    int32_t countWhileLoading = -2;
    double rateWhileLoading = -2.0;
    std::vector<bool> opened;
    std::vector<CMouse> mouse;
    int stateChanges = 0;

private:
    CVideoPCInterface*& m_core;
};

class VideoPC : public ::testing::Test
{
protected:
    // The order matters: the application first, then Initialize against the fake core, the
    // listener, Activate, and then the windows shown at fixed sizes so that test clicks land on
    // real cells. The properties window must be registered with the core as one tool named "Video
    // Properties".
    void SetUp() override
    {
        Application();
        ASSERT_FALSE(CVideosEnvironment::Long().empty());
        ASSERT_FALSE(CVideosEnvironment::Short().empty());
        // kFpsField is the status bar field where the plug-in writes the processing rate, which
        // the playback test reads back.
        m_plugin = new CVideoPC(kFpsField);
        m_interface = m_plugin;
        ASSERT_TRUE(m_plugin->Initialize(&m_core));
        m_plugin->AddListener(&m_listener);
        m_plugin->Activate();
        m_core.m_mainWindow->show();
        m_plugin->GetViewWindow()->resize(320, 260);
        m_plugin->GetViewWindow()->show();
        ASSERT_NE(m_plugin->GetPropertiesWindow(), nullptr);
        ASSERT_EQ(m_core.m_tools.count(m_plugin->GetPropertiesWindow()), 1u);
        EXPECT_EQ(m_core.m_tools[m_plugin->GetPropertiesWindow()], "Video Properties");
        m_plugin->GetPropertiesWindow()->resize(300, 300);
        m_plugin->GetPropertiesWindow()->show();
        // The plug-in hands out pointers to its own flags in the order running, open, ready,
        // exporting. Tests read through them and so always see the current state.
        const bool* flags[4] = {};
        m_plugin->GetStateFlags(&flags[0], &flags[1], &flags[2], &flags[3]);
        m_running = flags[0];
        m_open = flags[1];
        m_ready = flags[2];
        m_exporting = flags[3];
    }
    void TearDown() override
    {
        // A test that releases the plug-in itself sets m_plugin to null, so it is not deactivated
        // and released a second time here.
        if (m_plugin) {
            m_plugin->Deactivate();
            m_plugin->Release();
        }
    }

    // The application's loop, until done() holds or a generous time passes: window input, and the
    // source's end-of-stream event passed on.
    template <typename Done> bool Loop(Done done, int timeoutMs = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::vector<Platform::CWaitable*> handles;
            m_plugin->GetWaitHandles(handles);
            // Without an open video there are no handles, so the loop sleeps briefly while Qt
            // events are still processed.
            if (handles.empty()) {
                QTest::qWait(5);
                continue;
            }
            // Waits at most 10 ms. A non-negative index names the signalled handle, and the
            // plug-in handles its event, such as the end of the stream.
            const int index = Platform::WaitForAny(handles, 10);
            if (index >= 0)
                m_plugin->ProcessEvents(handles[size_t(index)]);
        }
        return true;
    }

    // The toolkit's sink as a window sink, or null when the sink is of another type.
    CWindowSink* Sink() { return dynamic_cast<CWindowSink*>(m_plugin->GetToolkit()->GetSink()); }
    // True once the window sink reports that frame, false after Loop's 20 s timeout.
    bool WaitForFrame(int64_t frame)
    {
        return Loop([&] { return Sink() && Sink()->GetFrameNumber() == frame; });
    }

    // Types text into the row with this tag and presses Enter.
    int RowOf(uint32_t tag)
    {
        CPropertiesList* list = m_plugin->GetPropertiesWindow()->GetList();
        // Returns the index of the first property row with this tag, skipping block headers. With
        // no match it records a test failure and returns -1.
        for (int row = 0; row < list->GetRowCount(); ++row) {
            CPropertiesListItem* item = list->GetRowItem(row);
            if (item->IsProperty() && item->GetTag() == tag)
                return row;
        }
        ADD_FAILURE() << "no row with tag " << tag;
        return -1;
    }
    // Types text into the row's editor and presses Enter, as a user does; false when the editor
    // refused it (it is then still open).
    bool TypeIntoProperty(uint32_t tag, const char* text)
    {
        CPropertiesList* list = m_plugin->GetPropertiesWindow()->GetList();
        const int row = RowOf(tag);
        // Opens the row's editor as a user's edit would.
        list->StartEdit(row, std::nullopt, false);
        CProperty* property = list->GetEditingProperty();
        // No property in edit, or an editor that is not a line edit, counts as refused.
        if (!property)
            return false;
        auto* editor = qobject_cast<QLineEdit*>(property->GetEditorWindow());
        if (!editor)
            return false;
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The list leaves editing only when the editor accepts the text. A refused value keeps the
        // property in edit, which the bounds test then cancels.
        return list->GetEditingProperty() == nullptr;
    }
    // Sets a row to text: typed for numbers, clicked for the true/false choice.
    void SetProperty(uint32_t tag, const char* text)
    {
        CPropertiesList* list = m_plugin->GetPropertiesWindow()->GetList();
        const int row = RowOf(tag);
        // Every settings row is expected to be textual; on failure ASSERT_NE returns from this
        // void function.
        auto* textual = dynamic_cast<CTextualProperty*>(list->GetRowItem(row));
        ASSERT_NE(textual, nullptr);
        // A choice is stepped by a click 4 px inside its value cell instead of being typed. One
        // click suffices because the choice has two values, and no click is made when the text
        // already matches.
        if (dynamic_cast<CChoicePropertyBase*>(textual)) {
            // A click on the value steps a two-way choice.
            if (textual->GetText() != text)
                ClickCell(row, Qt::LeftButton, list->GetCellRect(row, 1).left() + 4);
            EXPECT_EQ(textual->GetText(), text);
            return;
        }
        EXPECT_TRUE(TypeIntoProperty(tag, text)) << text;
    }
    // Presses and releases at x, vertically centred in the row's value cell. processEvents lets
    // the list handle the click before the caller reads the result.
    void ClickCell(int row, Qt::MouseButton button, int x)
    {
        CPropertiesList* list = m_plugin->GetPropertiesWindow()->GetList();
        const QRect cell = list->GetCellRect(row, 1);
        const QPoint at(x, cell.center().y());
        QTest::mousePress(list->viewport(), button, {}, at);
        QTest::mouseRelease(list->viewport(), button, {}, at);
        QCoreApplication::processEvents();
    }
    // A right click on the number's spinner, at the right end of its value cell.
    void RightClickSpinner(uint32_t tag)
    {
        CPropertiesList* list = m_plugin->GetPropertiesWindow()->GetList();
        const int row = RowOf(tag);
        // Two pixels left of the value cell's right edge, where the spinner is drawn.
        ClickCell(row, Qt::RightButton, list->GetCellRect(row, 1).right() - 2);
    }

    static constexpr int32_t kFpsField = 1;
    // The application exists before the fake core makes its main window.
    QApplication* m_application = Application();
    CFakeGUICore m_core;
    CVideoPC* m_plugin = nullptr;
    CVideoPCInterface* m_interface = nullptr;
    // Bound to m_interface, which is still null here and is set in SetUp before the listener is
    // first called.
    CListener m_listener{m_interface};
    // These point into the plug-in's own flags and stay null until SetUp fetches them.
    const bool* m_running = nullptr;
    const bool* m_open = nullptr;
    const bool* m_ready = nullptr;
    const bool* m_exporting = nullptr;
};

TEST_F(VideoPC, CommandsAreDefinedInOrderWithTheirTextsKeysFlagsAndImages)
{
    // Image indices the fake core hands out start at kImageBase; the five toolbar pictures take
    // base + 0 to base + 4.
    const int base = CFakeGUICore::kImageBase;
    // Open, Ready and Running index the flags array below to pick m_open, m_ready and m_running.
    // Always uses the first command's flag instead.
    enum EnableBy
    {
        Always,
        Open,
        Ready,
        Running
    };
    const struct
    {
        int id;
        const char* text;
        const char* category;
        const char* description;
        uint32_t flags;
        int32_t key;
        uint32_t modifiers;
        EnableBy enable;
        int image; // -1 none, -2 the Run/Pause index
    } expected[] = {
        {0, "Create Project...", "File|Projects", "Create new video processing project", 3, 'N', 2,
         Always, base + 0},
        {1, "Open Project...", "File|Projects", "Open existing video processing project", 3, 'O', 2,
         Always, base + 1},
        {2, "Save Project...", "File|Projects", "Save current video processing project", 3, 'S', 2,
         Open, base + 2},
        {3, "Export Video...", "File|Video", "Export video to file", 1, 'X', 2, Ready, -1},
        {4, "Run Processing", "Control|Playback", "Run video processing operation", 1, 0, 0, Ready,
         -1},
        {5, "Pause Processing", "Control|Playback", "Pause video processing operation", 1, 0, 0,
         Running, -1},
        {8, "Run/Pause Processing", "Control|Playback", "Run or pause video processing operation",
         3, 0x74, 0, Open, -2},
        {6, "Step Ahead", "Control|Playback", "Step to the next frame", 1, 0, 0, Ready, -1},
        {7, "Step Back", "Control|Playback", "Step to the previous frame", 1, 0, 0, Ready, -1},
        {9, "Faster Playback", "Control|Playback Speed",
         "Increase playback speed by factor of sqrt(2).", 1, 0, 0, Open, -1},
        {10, "Slower Playback", "Control|Playback Speed",
         "Decrease playback speed by factor of sqrt(2).", 1, 0, 0, Open, -1},
        {11, "Normal", "Control|Playback Speed|Rate", "Set playback speed to normal.", 1, 0, 0,
         Open, -1},
        {12, "50%", "Control|Playback Speed|Rate", "Set playback speed to 50%.", 1, 0, 0, Open, -1},
        {13, "25%", "Control|Playback Speed|Rate", "Set playback speed to 25%.", 1, 0, 0, Open, -1},
        {14, "12%", "Control|Playback Speed|Rate", "Set playback speed to 12.5%.", 1, 0, 0, Open,
         -1},
    };
    // Commands are registered in the table's order, which is not id order: Run/Pause (8) comes
    // before Step Ahead (6).
    ASSERT_EQ(m_core.m_commands.size(), std::size(expected));
    const bool* flags[] = {nullptr, m_open, m_ready, m_running};
    // The first command's enable pointer serves as the not-exporting flag, true now because no
    // export runs.
    const bool* notExporting = m_core.m_commands[0].enable;
    ASSERT_NE(notExporting, nullptr);
    EXPECT_TRUE(*notExporting);
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        const auto& c = m_core.m_commands[i];
        EXPECT_EQ(c.localId, e.id) << i;
        EXPECT_EQ(c.text, e.text) << i;
        EXPECT_EQ(c.category, e.category) << i;
        EXPECT_EQ(c.description, e.description) << i;
        EXPECT_EQ(c.flags, e.flags) << e.text;
        EXPECT_EQ(c.keyCode, e.key) << e.text;
        EXPECT_EQ(c.modifiers, e.modifiers) << e.text;
        // Creating and opening wait while an export runs.
        EXPECT_EQ(c.enable, e.enable == Always ? notExporting : flags[e.enable]) << e.text;
        // Run/Pause takes its image through a pointer to a variable index, so its toolbar picture
        // can change without redefining the command. Stopped, it is base + 4; the F5 test sees
        // base + 3 while running.
        if (e.image == -2) {
            EXPECT_TRUE(c.icon.m_useVariable);
            ASSERT_NE(c.icon.m_variableIndex, nullptr);
            EXPECT_EQ(*c.icon.m_variableIndex, base + 4);
        } else {
            EXPECT_FALSE(c.icon.m_useVariable) << e.text;
            EXPECT_EQ(c.icon.m_imageIndex, e.image) << e.text;
        }
    }
    // The toolbar strip: five 16 × 16 pictures on magenta.
    EXPECT_EQ(m_core.m_bitmap.size(), QSize(80, 16));
    // The mask colour is compared as 0x00FF00FF, and the strip's top-left pixel is that magenta.
    EXPECT_EQ(m_core.m_maskColour, 0x00FF00FFu);
    EXPECT_EQ(m_core.m_bitmap.pixelColor(0, 0), QColor(255, 0, 255));

    // Deactivate must undefine every command in the order they were defined and drop the view. The
    // test then releases the plug-in itself and nulls m_plugin, so TearDown skips it.
    m_plugin->Deactivate();
    std::vector<int> ids;
    for (const auto& e : expected)
        ids.push_back(e.id);
    EXPECT_EQ(m_core.m_undefined, ids);
    EXPECT_EQ(m_core.m_view, nullptr);
    EXPECT_EQ(m_plugin->GetViewWindow(), nullptr);
    m_plugin->Release();
    m_plugin = nullptr;
}

TEST_F(VideoPC, OpeningAVideoTellsTheListenersAndShowsTheFirstFrame)
{
    // With no video the core reports -1 frames, position -1 and a rate of 0.
    EXPECT_EQ(m_plugin->GetFrameCount(), -1);
    EXPECT_EQ(m_plugin->GetPosition(), -1);
    EXPECT_EQ(m_plugin->GetFrameRate(), 0.0);
    EXPECT_FALSE(*m_open);
    EXPECT_FALSE(*m_ready);

    ASSERT_TRUE(m_plugin->OpenVideo(CVideosEnvironment::Long().c_str()));
    EXPECT_TRUE(*m_open);
    EXPECT_TRUE(*m_ready);
    EXPECT_FALSE(*m_running);
    // A plain video has no project, so the listener gets empty data.
    EXPECT_TRUE(m_listener.loadedEmpty);
    // Asked before the open flag was set, the count and rate come from the toolkit.
    EXPECT_EQ(m_listener.countWhileLoading, 120);
    EXPECT_EQ(m_listener.rateWhileLoading, 25.0);
    EXPECT_EQ(m_listener.opened, std::vector<bool>{true});
    EXPECT_EQ(m_plugin->GetVideoPath(), CVideosEnvironment::Long().c_str());
    int32_t low = -5, high = -5;
    m_plugin->GetSliderRange(low, high);
    EXPECT_EQ(low, 0);
    // The slider's upper end equals the frame count, 120, and not 119.
    EXPECT_EQ(high, 120);
    // The rendering speed starts at the clip's own 25 fps.
    EXPECT_EQ(m_plugin->GetRenderingSpeed(), 25.0);
    EXPECT_TRUE(WaitForFrame(0));
}

TEST_F(VideoPC, AVideoThatCannotBeOpenedLeavesNoProject)
{
    // The short clip is opened first, so the failed open must also close a project that is already
    // open.
    ASSERT_TRUE(m_plugin->OpenVideo(CVideosEnvironment::Short().c_str()));
    // Captures trace output so the logged message can be checked.
    TestVideo::CTraceCapture trace;
    EXPECT_FALSE(m_plugin->OpenVideo("/nonexistent/video.avi"));
    EXPECT_TRUE(trace.Contains("Invalid video source."));
    EXPECT_FALSE(*m_open);
    EXPECT_FALSE(*m_ready);
    EXPECT_EQ(m_plugin->GetToolkit(), nullptr);
    std::vector<Platform::CWaitable*> handles;
    m_plugin->GetWaitHandles(handles);
    EXPECT_TRUE(handles.empty());
    int32_t low = 0, high = 0;
    m_plugin->GetSliderRange(low, high);
    // Without a video the slider range is -1 to -1.
    EXPECT_EQ(low, -1);
    EXPECT_EQ(high, -1);
    // The listeners' last notice is that the project closed.
    EXPECT_EQ(m_listener.opened.back(), false);
}

TEST_F(VideoPC, F5PlaysAndPausesAndItsImageFollows)
{
    ASSERT_TRUE(m_plugin->OpenVideo(CVideosEnvironment::Long().c_str()));
    const int base = CFakeGUICore::kImageBase;
    // base + 4 is the picture shown while stopped and base + 3 the one shown while running.
    EXPECT_EQ(m_plugin->GetRunPauseImage(), base + 4);
    // The count is taken before the toggle, so the toggle must ask the core for at least one
    // refresh.
    const int refreshes = m_core.m_refreshCount;

    m_plugin->ExecuteCommand(CVideoPC::cmdRunPause);
    EXPECT_TRUE(*m_running);
    EXPECT_FALSE(*m_ready);
    EXPECT_EQ(m_plugin->GetRunPauseImage(), base + 3);
    EXPECT_GT(m_core.m_refreshCount, refreshes);
    // Playback is driven by the view window's timer, so its state is checked when playback starts
    // and again when it pauses.
    EXPECT_TRUE(m_plugin->GetViewWindow()->IsTimerActive());
    // Waits until at least five frames have passed.
    ASSERT_TRUE(Loop([&] { return m_plugin->GetPosition() >= 5; }));

    m_plugin->ExecuteCommand(CVideoPC::cmdRunPause);
    EXPECT_FALSE(*m_running);
    EXPECT_TRUE(*m_ready);
    EXPECT_EQ(m_plugin->GetRunPauseImage(), base + 4);
    EXPECT_FALSE(m_plugin->GetViewWindow()->IsTimerActive());
    // Paused, the source stays where it is.
    const int32_t paused = m_plugin->GetPosition();
    // 200 ms is five frame periods at 25 fps, so a source still running would have moved.
    QTest::qWait(200);
    EXPECT_EQ(m_plugin->GetPosition(), paused);
    EXPECT_EQ(m_plugin->GetViewWindow()->GetSliderPosition(), paused);
}

TEST_F(VideoPC, StepsMoveByOneAndStepBackAtTheStartStaysThere)
{
    ASSERT_TRUE(m_plugin->OpenVideo(CVideosEnvironment::Long().c_str()));
    CViewWindow* view = m_plugin->GetViewWindow();
    // At frame 0 a step back stays at 0.
    m_plugin->ExecuteCommand(CVideoPC::cmdStepBack);
    EXPECT_EQ(m_plugin->GetPosition(), 0);
    EXPECT_EQ(view->GetSliderPosition(), 0);

    const int changes = m_listener.stateChanges;
    m_plugin->ExecuteCommand(CVideoPC::cmdStepAhead);
    EXPECT_EQ(m_plugin->GetPosition(), 1);
    EXPECT_EQ(view->GetSliderPosition(), 1);
    // A step is a seek, and every seek notifies the listeners through OnStateChanged.
    EXPECT_GT(m_listener.stateChanges, changes);
    EXPECT_TRUE(WaitForFrame(1));
    // One step ahead and one back return to frame 1.
    m_plugin->ExecuteCommand(CVideoPC::cmdStepAhead);
    m_plugin->ExecuteCommand(CVideoPC::cmdStepBack);
    EXPECT_EQ(m_plugin->GetPosition(), 1);
    EXPECT_TRUE(WaitForFrame(1));

    // Stepping is for a stopped video only.
    m_plugin->ExecuteCommand(CVideoPC::cmdRun);
    ASSERT_TRUE(*m_running);
    const int32_t before = m_plugin->GetPosition();
    m_plugin->ExecuteCommand(CVideoPC::cmdStepBack);
    // While running, the step back is ignored, so the position can only have advanced.
    EXPECT_GE(m_plugin->GetPosition(), before);
    m_plugin->ExecuteCommand(CVideoPC::cmdPause);
}

TEST_F(VideoPC, PlaybackMovesTheSliderWithoutSeeking)
{
    ASSERT_TRUE(m_plugin->OpenVideo(CVideosEnvironment::Long().c_str()));
    m_plugin->ExecuteCommand(CVideoPC::cmdRun);
    const int changes = m_listener.stateChanges;
    CViewWindow* view = m_plugin->GetViewWindow();
    // Two seconds of a 25 fps clip. Every seek tells the listeners; timer updates must not.
    ASSERT_TRUE(Loop([&] { return view->GetSliderPosition() >= 50; }));
    // Slider moves made by the playback timer must not count as seeks.
    EXPECT_EQ(m_listener.stateChanges, changes);
    EXPECT_TRUE(*m_running);
    // The processing rate reached the status bar, and never as "inf fps".
    const auto& texts = m_core.m_status[kFpsField];
    ASSERT_FALSE(texts.empty());
    for (const CString& text : texts)
        EXPECT_EQ(std::string(text.c_str()).find("inf"), std::string::npos) << text.c_str();
    // The latest text carries the " fps" unit.
    EXPECT_NE(std::string(texts.back().c_str()).find(" fps"), std::string::npos);
    m_plugin->ExecuteCommand(CVideoPC::cmdPause);
}

TEST_F(VideoPC, TheEndOfTheVideoStopsPlaybackWithTheSliderAtTheEnd)
{
    ASSERT_TRUE(m_plugin->OpenVideo(CVideosEnvironment::Short().c_str()));
    m_plugin->ExecuteCommand(CVideoPC::cmdRunPause);
    ASSERT_TRUE(*m_running);
    const int changes = m_listener.stateChanges;
    const int refreshes = m_core.m_refreshCount;
    // Runs until the end-of-stream event, passed on through Loop's wait handles, stops playback by
    // itself.
    ASSERT_TRUE(Loop([&] { return !*m_running; }));
    EXPECT_TRUE(*m_ready);
    EXPECT_TRUE(*m_open);
    EXPECT_GT(m_listener.stateChanges, changes);
    EXPECT_GT(m_core.m_refreshCount, refreshes);
    EXPECT_EQ(m_plugin->GetRunPauseImage(), CFakeGUICore::kImageBase + 4);
    CViewWindow* view = m_plugin->GetViewWindow();
    // The slider sits at the top of its range, the frame count 8, while the last frame shown is
    // number 7, counting from 0.
    EXPECT_EQ(view->GetSliderPosition(), view->GetSliderRange().second);
    EXPECT_FALSE(view->IsTimerActive());
    EXPECT_EQ(Sink()->GetFrameNumber(), 7);
    // F5 plays again from the last frame shown.
    m_plugin->ExecuteCommand(CVideoPC::cmdRunPause);
    // Playback reaches the end again and stops within Loop's timeout.
    ASSERT_TRUE(Loop([&] { return !*m_running; }));
}

// Copies its RGB input: a transform as the application installs one.
class CCopyTransform final : public CVideoToolkitInterface::TTransform<
                                 CVideoToolkitInterface::pfRGB, CVideoToolkitInterface::pfRGB,
                                 CVideoToolkitInterface::ppUInt8, CVideoToolkitInterface::ppUInt8>
{
public:
    CString GetName() override { return "Copy"; }
    // Copies as many bytes as both buffers hold, ignores the last argument, and counts each call.
    bool Process(const uint8_t* input, size_t inputCount, uint8_t* output, size_t outputCount,
                 uint32_t) override
    {
        std::copy_n(input, std::min(inputCount, outputCount), output);
        ++processed;
        return true;
    }
    // Atomic because the test polls it while the pipeline calls Process.
    std::atomic<int> processed{0};
};

TEST_F(VideoPC, TransformsInstalledWhileAProjectIsOpenKeepTheFrameAndTheSpeed)
{
    ASSERT_TRUE(m_plugin->OpenVideo(CVideosEnvironment::Long().c_str()));
    // Five steps bring the video to frame 5 before the transforms change.
    for (int i = 0; i < 5; ++i)
        m_plugin->ExecuteCommand(CVideoPC::cmdStepAhead);
    // 10 fps is a 100 ms frame period, which must survive the change of transforms.
    SetProperty(CVideoPC::tagRenderingSpeed, "10");
    ASSERT_TRUE(WaitForFrame(5));
    auto* copy = new CCopyTransform;
    // Gives the test a reference of its own, dropped by the Release at the end of the test.
    copy->AddRef();
    EXPECT_TRUE(m_plugin->SetTransforms({copy}));
    EXPECT_EQ(m_plugin->GetPosition(), 5);
    // The frame shown comes through the new transform.
    EXPECT_TRUE(Loop([&] { return copy->processed.load() > 0; }));
    EXPECT_TRUE(WaitForFrame(5));
    EXPECT_EQ(Sink()->GetFramePeriodMs(), 100);
    // And every later project gets them.
    ASSERT_TRUE(m_plugin->OpenVideo(CVideosEnvironment::Short().c_str()));
    // The count before the new project, so only calls made for the short clip count.
    const int before = copy->processed.load();
    m_plugin->ExecuteCommand(CVideoPC::cmdStepAhead);
    EXPECT_TRUE(Loop([&] { return copy->processed.load() > before; }));
    EXPECT_TRUE(WaitForFrame(1));
    copy->Release();
}

TEST_F(VideoPC, PlaybackSpeedsStepAndStopAtTheirBounds)
{
    ASSERT_TRUE(m_plugin->OpenVideo(CVideosEnvironment::Long().c_str()));
    CVideoToolkit* toolkit = m_plugin->GetToolkit();
    const struct
    {
        int command;
        double rate;
    } rates[] = {{CVideoPC::cmdRate50, 0.5},
                 {CVideoPC::cmdRate25, 0.25},
                 {CVideoPC::cmdRate12, 0.12},
                 {CVideoPC::cmdRateNormal, 1.0}};
    for (const auto& r : rates) {
        m_plugin->ExecuteCommand(r.command);
        EXPECT_EQ(toolkit->GetRate(), r.rate);
    }
    // From 1.0, Faster multiplies the rate by sqrt(2) and Slower divides it back.
    m_plugin->ExecuteCommand(CVideoPC::cmdFaster);
    EXPECT_DOUBLE_EQ(toolkit->GetRate(), 1.4142135623730951);
    m_plugin->ExecuteCommand(CVideoPC::cmdSlower);
    EXPECT_DOUBLE_EQ(toolkit->GetRate(), 1.0);
    // Twelve presses would give 64, but the rate stops at 16, which eight presses of sqrt(2)
    // already reach.
    for (int i = 0; i < 12; ++i)
        m_plugin->ExecuteCommand(CVideoPC::cmdFaster);
    EXPECT_EQ(toolkit->GetRate(), 16.0);
    EXPECT_EQ(Sink()->GetFramePeriodMs(), 3); // 1000 / (25 × 16), rounded
}

TEST_F(VideoPC, TwentySlowerPressesThenPauseReturnsPromptly)
{
    ASSERT_TRUE(m_plugin->OpenVideo(CVideosEnvironment::Long().c_str()));
    m_plugin->ExecuteCommand(CVideoPC::cmdRun);
    // Playback is running and has already shown a few frames.
    ASSERT_TRUE(Loop([&] { return m_plugin->GetPosition() >= 2; }));
    // Twenty presses would give 2^-10, but the rate stops at 1/16.
    for (int i = 0; i < 20; ++i)
        m_plugin->ExecuteCommand(CVideoPC::cmdSlower);
    EXPECT_EQ(m_plugin->GetToolkit()->GetRate(), 1.0 / 16.0);
    // At 1/16 a frame takes 640 ms; without the bound it would take 41 s, and Pause waits for the
    // frame in hand. The limit here only keeps a fault from hanging the run.
    const auto start = std::chrono::steady_clock::now();
    m_plugin->ExecuteCommand(CVideoPC::cmdPause);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(*m_running);
    // Without the bound at 1/16 this check would fail, because pausing would wait for a frame at
    // 2^-10.
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(VideoPC, QueueSettingsTakeEffectAtTheNextOpening)
{
    ASSERT_TRUE(m_plugin->OpenVideo(CVideosEnvironment::Long().c_str()));
    CVideoToolkit* first = m_plugin->GetToolkit();
    ASSERT_NE(first->GetSampleQueue(), nullptr);
    // The defaults are a capacity of 1 with all frames kept.
    EXPECT_EQ(first->GetSampleQueue()->GetCapacity(), 1u);
    EXPECT_TRUE(first->GetSampleQueue()->GetKeepAllFrames());

    SetProperty(CVideoPC::tagQueueCapacity, "3");
    SetProperty(CVideoPC::tagKeepAllFrames, "false");
    // The plug-in stores the new values at once, even though the pipeline already built is not
    // changed.
    EXPECT_EQ(m_plugin->GetQueueCapacity(), 3u);
    EXPECT_FALSE(m_plugin->GetKeepAllFrames());
    // The open pipeline keeps its queue.
    EXPECT_EQ(first->GetSampleQueue()->GetCapacity(), 1u);

    // Reopening the same clip builds a new toolkit, and that toolkit reads the stored settings.
    ASSERT_TRUE(m_plugin->OpenVideo(CVideosEnvironment::Long().c_str()));
    CVideoToolkit* second = m_plugin->GetToolkit();
    ASSERT_NE(second->GetSampleQueue(), nullptr);
    EXPECT_EQ(second->GetSampleQueue()->GetCapacity(), 3u);
    EXPECT_FALSE(second->GetSampleQueue()->GetKeepAllFrames());
}

TEST_F(VideoPC, TheEditorRefusesSettingsOutsideTheirBounds)
{
    int beeps = 0;
    // Counts the beeps the editor sounds on a refused value. It is reset to null at the end so
    // that no later test calls into this local.
    SetPropertyBeep([&] { ++beeps; });
    CPropertiesList* list = m_plugin->GetPropertiesWindow()->GetList();
    // The table shows the bounds: capacity takes 256 and refuses 0 and 257, reduction takes 8 and
    // refuses 9, and speed takes 0 and refuses 0.5 and 1001. "12,5" is read as 12.5. The cases run
    // in order, so each accepted value changes the settings the later cases start from.
    const struct
    {
        uint32_t tag;
        const char* text;
        bool accepted;
    } cases[] = {
        {CVideoPC::tagQueueCapacity, "0", false},     {CVideoPC::tagQueueCapacity, "257", false},
        {CVideoPC::tagQueueCapacity, "256", true},    {CVideoPC::tagFrameRateReduction, "9", false},
        {CVideoPC::tagFrameRateReduction, "8", true}, {CVideoPC::tagRenderingSpeed, "0.5", false},
        {CVideoPC::tagRenderingSpeed, "1001", false}, {CVideoPC::tagRenderingSpeed, "0", true},
        {CVideoPC::tagRenderingSpeed, "12,5", true},
    };
    for (const auto& c : cases) {
        const uint32_t capacity = m_plugin->GetQueueCapacity();
        const uint32_t reduction = m_plugin->GetFrameRateReduction();
        const double speed = m_plugin->GetRenderingSpeed();
        const int before = beeps;
        // An accepted value closes the editor without a beep; a refused one beeps once and leaves
        // the editor open.
        EXPECT_EQ(TypeIntoProperty(c.tag, c.text), c.accepted) << c.text;
        EXPECT_EQ(beeps - before, c.accepted ? 0 : 1) << c.text;
        if (!c.accepted) {
            // Cancels the open editor so the next case can start an edit, then checks that the
            // refused value changed no setting.
            list->EndEdit(eeCancel);
            EXPECT_EQ(m_plugin->GetQueueCapacity(), capacity) << c.text;
            EXPECT_EQ(m_plugin->GetFrameRateReduction(), reduction) << c.text;
            EXPECT_EQ(m_plugin->GetRenderingSpeed(), speed) << c.text;
        }
    }
    // The last accepted value of each setting stands.
    EXPECT_EQ(m_plugin->GetQueueCapacity(), 256u);
    EXPECT_EQ(m_plugin->GetFrameRateReduction(), 8u);
    EXPECT_EQ(m_plugin->GetRenderingSpeed(), 12.5);
    SetPropertyBeep(nullptr);
}

TEST_F(VideoPC, TheVideoPropertiesWindowHoldsTheQualityControlBlock)
{
    CPropertiesList* list = m_plugin->GetPropertiesWindow()->GetList();
    // One block header followed by four properties.
    ASSERT_EQ(list->GetRowCount(), 5);
    EXPECT_TRUE(list->GetRowItem(0)->IsBlockHeader());
    EXPECT_EQ(list->GetRowItem(0)->GetName(), "Quality Control");
    EXPECT_EQ(list->GetRowItem(0)->GetDescription(), "Quality control options.");
    const char* names[] = {"Frame Rate Reduction", "Queue Capacity", "Keep All Frames",
                           "Rendering Speed [fps]"};
    // The default values as the rows show them.
    const char* values[] = {"0", "1", "true", "0"};
    for (int i = 0; i < 4; ++i) {
        auto* property = dynamic_cast<CTextualProperty*>(list->GetRowItem(i + 1));
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(property->GetName(), names[i]);
        // The rows' tags run from 1 to 4 in display order.
        EXPECT_EQ(property->GetTag(), uint32_t(i + 1));
        EXPECT_EQ(property->GetText(), values[i]) << names[i];
    }
    // The right-click default of the queue is its minimum.
    SetProperty(CVideoPC::tagQueueCapacity, "5");
    // Capacity is set to 5 first, so the reset to 1 can be seen.
    RightClickSpinner(CVideoPC::tagQueueCapacity);
    EXPECT_EQ(m_plugin->GetQueueCapacity(), 1u);
}

TEST_F(VideoPC, AFrameRateReductionReachesTheSinkAndTheCallers)
{
    // Set before opening so the new toolkit uses it. Here a reduction of 1 halves the clip's 25
    // fps to 12.5, a frame period of 1000 / 12.5 = 80 ms.
    SetProperty(CVideoPC::tagFrameRateReduction, "1");
    ASSERT_TRUE(m_plugin->OpenVideo(CVideosEnvironment::Long().c_str()));
    EXPECT_EQ(m_plugin->GetFrameRate(), 12.5);
    // Listeners see the reduced rate during loading as well.
    EXPECT_EQ(m_listener.rateWhileLoading, 12.5);
    EXPECT_EQ(Sink()->GetFramePeriodMs(), 80);
    // The rendering speed follows the reduced rate instead of the clip's 25 fps.
    EXPECT_EQ(m_plugin->GetRenderingSpeed(), 12.5);
}

TEST_F(VideoPC, ARightClickOnRenderingSpeedRestoresTheVideosRate)
{
    ASSERT_TRUE(m_plugin->OpenVideo(CVideosEnvironment::Long().c_str()));
    // 1000 / 25 = 40 ms per frame.
    EXPECT_EQ(Sink()->GetFramePeriodMs(), 40);
    SetProperty(CVideoPC::tagRenderingSpeed, "10");
    EXPECT_EQ(m_plugin->GetRenderingSpeed(), 10.0);
    EXPECT_EQ(Sink()->GetFramePeriodMs(), 100);
    // The right-click default of the rendering speed is the video's own rate, 25 fps here, which
    // puts the period back to 40 ms.
    RightClickSpinner(CVideoPC::tagRenderingSpeed);
    EXPECT_EQ(m_plugin->GetRenderingSpeed(), 25.0);
    EXPECT_EQ(Sink()->GetFramePeriodMs(), 40);
}

TEST_F(VideoPC, TheClickPositionIsWhereTheButtonWentDownOnThePicture)
{
    double x = -3.0, y = -3.0;
    CViewWindow* view = m_plugin->GetViewWindow();
    // A click with no video gives no position, and the outputs keep their values.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_FALSE(m_plugin->GetClickPosition(x, y));
    EXPECT_EQ(x, -3.0);

    ASSERT_TRUE(m_plugin->OpenVideo(CVideosEnvironment::Long().c_str()));
    ASSERT_TRUE(WaitForFrame(0));
    // The part of the view the frame is drawn in. Right and bottom are exclusive, hence the -1
    // when taking the centre pixel.
    const CWindowRect picture = Sink()->GetPictureRect();
    ASSERT_GT(picture.Width(), 2);
    const QPoint centre((picture.left + picture.right - 1) / 2,
                        (picture.top + picture.bottom - 1) / 2);
    m_listener.mouse.clear();
    QTest::mousePress(view, Qt::LeftButton, {}, centre);
    ASSERT_EQ(m_listener.mouse.size(), 1u);
    // The left button is reported as 1, and the position is in view coordinates.
    EXPECT_EQ(m_listener.mouse[0].button, 1);
    EXPECT_TRUE(m_listener.mouse[0].down);
    EXPECT_EQ(m_listener.mouse[0].position, centre);
    // Asked later, with the mouse elsewhere: still where the button went down.
    QTest::mouseMove(view, QPoint(1, 1));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(1, 1));
    ASSERT_TRUE(m_plugin->GetClickPosition(x, y));
    // The position is reported relative to the picture on a 0 to 1 scale, so the centre gives
    // about 0.5 on each axis.
    EXPECT_NEAR(x, 0.5, 0.01);
    EXPECT_NEAR(y, 0.5, 0.01);
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    // Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Truncates the file and writes the bytes; errors are not reported.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST_F(VideoPC, AProjectSavedWithoutListenerDataIsVersionSourceAndTerminator)
{
    const std::string video = CVideosEnvironment::Short();
    ASSERT_TRUE(m_plugin->OpenVideo(video.c_str()));
    // A project opened from a plain video has no project path until it is saved.
    EXPECT_TRUE(m_plugin->GetProjectPath().IsEmpty());
    const std::string path = TestVideo::TempPath(".vp");
    ASSERT_TRUE(m_plugin->SaveProjectFile(path.c_str()));
    EXPECT_EQ(m_plugin->GetProjectPath(), path.c_str());
    CProjectContents contents;
    contents.source = video.c_str();
    // The listener's default toSave is empty, so Build drops its record and the file holds only
    // the version, the source and the terminator.
    EXPECT_EQ(ReadFile(path), ProjectFile::Build(contents));
    // Twelve bytes plus the length of the path.
    EXPECT_EQ(ReadFile(path).size(), 4 + 4 + video.size() + 4);
    std::remove(path.c_str());
}

TEST_F(VideoPC, AProjectRoundTripsItsListenersDataAndKeepsForeignRecords)
{
    const std::string path = TestVideo::TempPath(".vp");
    CProjectContents contents;
    contents.source = CVideosEnvironment::Long().c_str();
    // A foreign record first and this listener's record second.
    contents.records.push_back({"Another Application", {4, 5}});
    contents.records.push_back({"Test", {1, 2, 3}});
    WriteFile(path, ProjectFile::Build(contents));

    ASSERT_TRUE(m_plugin->OpenProjectFile(path.c_str()));
    EXPECT_TRUE(*m_open);
    // Only the record named "Test" reaches this listener.
    EXPECT_EQ(m_listener.loaded, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(m_plugin->GetVideoPath(), contents.source);
    EXPECT_EQ(m_plugin->GetFrameCount(), 120);

    m_listener.toSave = {7, 8};
    ASSERT_TRUE(m_plugin->SaveProjectFile(path.c_str()));
    CProjectContents saved;
    saved.source = contents.source;
    saved.records.push_back({"Test", {7, 8}});
    saved.records.push_back({"Another Application", {4, 5}});
    // The saved file puts the listeners' own records first, then the foreign records carried over
    // from the file that was read.
    EXPECT_EQ(ReadFile(path), ProjectFile::Build(saved));
    std::remove(path.c_str());
}

TEST_F(VideoPC, AFailedSaveLeavesTheOldFileAsItWas)
{
    ASSERT_TRUE(m_plugin->OpenVideo(CVideosEnvironment::Short().c_str()));
    const std::string path = TestVideo::TempPath(".vp");
    // Twelve bytes: version 1, an empty source and the terminator, which is a well-formed project
    // with no records.
    const std::vector<uint8_t> old = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    WriteFile(path, old);
    std::vector<QString> told;
    // Collects each text the plug-in would show the user.
    m_plugin->SetUserMessageSink(
        [&](const QString&, const QString& text) { told.push_back(text); });
    // The listener now refuses to save.
    m_listener.saves = false;
    TestVideo::CTraceCapture trace;
    EXPECT_FALSE(m_plugin->SaveProjectFile(path.c_str()));
    EXPECT_TRUE(trace.Contains("Nepodarilo se ulozit data listeneru Test"));
    EXPECT_EQ(told.size(), 1u);
    // A listener that refuses to save must leave the existing file byte for byte as it was.
    EXPECT_EQ(ReadFile(path), old);

    m_listener.saves = true;
    // A second failure, because the folder does not exist. Each failure both traces its message
    // and tells the user once.
    EXPECT_FALSE(m_plugin->SaveProjectFile("/nonexistent-folder/project.vp"));
    EXPECT_TRUE(trace.Contains("Nepodarilo se otevrit /nonexistent-folder/project.vp pro zapis"));
    EXPECT_EQ(told.size(), 2u);
    std::remove(path.c_str());
}

TEST_F(VideoPC, ABadProjectFileIsReportedAndLeavesNoProject)
{
    const std::string path = TestVideo::TempPath(".vp");
    CProjectContents missingVideo;
    missingVideo.source = "/nonexistent/video.avi";
    // A file holding only the version, a file of version 2, and a well-formed file naming a video
    // that does not exist; each must fail with its own traced message.
    const struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"version only", {1, 0, 0, 0}, "Invalid project file."},
        {"version 2", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Unsupported project version."},
        {"missing video", ProjectFile::Build(missingVideo), "Invalid video file."},
    };
    for (const auto& c : cases) {
        // A video is reopened each round, so each failure must also close a project that is open.
        ASSERT_TRUE(m_plugin->OpenVideo(CVideosEnvironment::Short().c_str()));
        WriteFile(path, c.bytes);
        TestVideo::CTraceCapture trace;
        EXPECT_FALSE(m_plugin->OpenProjectFile(path.c_str())) << c.what;
        EXPECT_TRUE(trace.Contains(c.message)) << c.what;
        EXPECT_FALSE(*m_open) << c.what;
        EXPECT_EQ(m_plugin->GetToolkit(), nullptr) << c.what;
    }
    // The file is removed, so the last open fails because the file is missing.
    std::remove(path.c_str());
    TestVideo::CTraceCapture trace;
    EXPECT_FALSE(m_plugin->OpenProjectFile(path.c_str()));
    EXPECT_TRUE(trace.Contains("Cannot open " + path));
}

TEST_F(VideoPC, AnExportWritesTheWholeVideoAndRestoresTheView)
{
    std::vector<CString> codecs;
    ASSERT_TRUE(CAviSink::EnumCompressors(codecs));
    // The export tests need an mjpeg encoder and are skipped without one.
    if (std::find(codecs.begin(), codecs.end(), CString("mjpeg")) == codecs.end())
        GTEST_SKIP() << "no mjpeg encoder";
    ASSERT_TRUE(m_plugin->OpenVideo(CVideosEnvironment::Short().c_str()));
    // A base path without an extension; the export adds the format's extension.
    const std::string base = TestVideo::TempPath("");
    std::vector<QString> told;
    m_plugin->SetUserMessageSink(
        [&](const QString&, const QString& text) { told.push_back(text); });

    // The export starts and returns at once; Loop drives the rest.
    ASSERT_TRUE(m_plugin->StartExport(base.c_str(), "Video Files", "mjpeg"));
    EXPECT_TRUE(*m_exporting);
    EXPECT_FALSE(*m_ready);
    EXPECT_FALSE(*m_core.m_commands[0].enable); // no new project meanwhile
    EXPECT_FALSE(m_core.m_mainWindow->isEnabled());
    CMessageParam veto;
    // A query-exit message gets a non-empty answer while the export runs, which refuses the exit.
    m_plugin->AcceptMessage(veto, pmQueryExit, {}, {}, {}, {}, {}, {});
    EXPECT_FALSE(veto.IsEmpty());
    // The export writes to this temporary path first, and the file must be gone once the export
    // ends.
    const std::string temporary = m_plugin->GetExportTemporaryPath();
    ASSERT_FALSE(temporary.empty());

    ASSERT_TRUE(Loop([&] { return !*m_exporting; }));
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(*m_ready);
    EXPECT_TRUE(m_core.m_mainWindow->isEnabled());
    EXPECT_EQ(m_core.m_status[kMainStatusPart].back(), "Video file exported successfully");
    // The view's window sink is back in the toolkit after the export.
    EXPECT_NE(dynamic_cast<CWindowSink*>(m_plugin->GetToolkit()->GetSink()), nullptr);
    // access returns nonzero when no file exists at the path.
    EXPECT_NE(::access(temporary.c_str(), F_OK), 0);
    // The file took the format's extension and holds every frame.
    const std::string exported = base + ".avi";
    ASSERT_TRUE(m_plugin->OpenVideo(exported.c_str()));
    // All 8 frames of the short clip, at its 25 fps.
    EXPECT_EQ(m_plugin->GetFrameCount(), 8);
    EXPECT_EQ(m_plugin->GetFrameRate(), 25.0);
    std::remove(exported.c_str());
}

TEST_F(VideoPC, ACancelledExportLeavesTheOldFileAlone)
{
    std::vector<CString> codecs;
    ASSERT_TRUE(CAviSink::EnumCompressors(codecs));
    if (std::find(codecs.begin(), codecs.end(), CString("mjpeg")) == codecs.end())
        GTEST_SKIP() << "no mjpeg encoder";
    ASSERT_TRUE(m_plugin->OpenVideo(CVideosEnvironment::Long().c_str()));
    const std::string path = TestVideo::TempPath(".avi");
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    WriteFile(path, old);
    ASSERT_TRUE(m_plugin->StartExport(path.c_str(), "Video Files", "mjpeg"));
    const std::string temporary = m_plugin->GetExportTemporaryPath();
    // CancelExport returns with the flags and the main window already restored.
    m_plugin->CancelExport();
    EXPECT_FALSE(*m_exporting);
    EXPECT_TRUE(*m_ready);
    EXPECT_TRUE(m_core.m_mainWindow->isEnabled());
    // The existing file keeps its three bytes, and the temporary file is removed.
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_NE(::access(temporary.c_str(), F_OK), 0);
    EXPECT_EQ(m_core.m_status[kMainStatusPart].back(), "Video export cancelled");
    std::remove(path.c_str());
}

} // namespace
