// The desktop program's application object with the real GUI core and video core, offscreen, on
// small demo videos: the click, the run to the end, the result commands and their failure boxes,
// the frame rate of the video or of the property, property edits reaching the analyser, the
// project's analysis block, and a clean exit while playing and while paused.
#include "analysis/projectblock.h"
#include "analysis/videofilter.h"
#include "analysis/vpapplication.h"
#include "guicore/guiapplication.h"
#include "platform/paths.h"
#include "shared/propertieslist.h"
#include "shared/propertieswindow.h"
#include "support/fontcaches.h"
#include "videopc/videopc.h"
#include "videotoolkit/windowsink.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Qt paints large areas in its thread pool and hands the work over with locks inside its own
// uninstrumented libraries; ThreadSanitizer would take the memory passed that way for a race.
// Memory calls from those libraries are left out; every access of our own code is still checked.
extern "C" const char* __tsan_default_options()
{
    // ThreadSanitizer reads this hook once, before the program starts, and parses the returned
    // string as name=value options.
    return "ignore_noninstrumented_modules=1";
}

namespace {

// Reads the whole file in binary mode, so bytes pass through untouched; a file that cannot be
// opened yields an empty string.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the command through the system shell. Callers treat only a status of 0 as success, and they
// wrap every path in single quotes so that spaces survive the shell.
int Shell(const std::string& command)
{
    return std::system(command.c_str());
}

// The demo videos, made once per run by kelvora-demovideo in a temporary folder that also holds
// the settings the core writes.
class CAppEnvironment : public ::testing::Environment
{
public:
    // Empty until SetUp succeeds in creating the folder; TearDown checks this so it removes
    // nothing when mkdtemp failed.
    static inline fs::path s_folder;
    // Every test's SetUp asserts this, so a video that could not be made fails each test at once
    // instead of letting it fail later for an unclear reason.
    static inline bool s_ready = false;
    static fs::path Path(const std::string& name) { return s_folder / name; }
    // The helper programs are looked up in the folder that Platform::GetProgramFolder returns, not
    // on PATH.
    static std::string Program(const std::string& name)
    {
        return Platform::GetProgramFolder() + "/" + name;
    }

    // The folder and both environment variables are set before the GUI application exists, so
    // whatever reads them afterwards sees the temporary folder. The chain of && stops at the first
    // video that fails, which leaves s_ready false.
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable array and
        // cannot be a string literal.
        char pattern[] = "/tmp/vpapplication_test_XXXXXX";
        // A failed ASSERT returns from SetUp before s_folder and s_ready are set, so TearDown
        // deletes nothing and every test stops at its first check.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        s_folder = pattern;
        ::setenv("XDG_CONFIG_HOME", (s_folder / "config").c_str(), 1);
        ::setenv("ZIZIZ_LOCAL_CONFIG", (s_folder / "config.bin").c_str(), 1);
        EnsureGuiApplication();
        // 50 fps keeps a run short; 170 frames give the summary more than one live block.
        s_ready = Make("tremor.avi", "--fps 50 --seconds 3.4") &&
                  Make("tall.avi", "--height 1280 --seconds 0.4") &&
                  Make("ntsc.avi", "--fps 29.97 --seconds 0.5") &&
                  Make("nearhalf.avi", "--fps 14 --seconds 10.5 --frequency 6.6") &&
                  WithoutFrameRate("tremor.avi", "nofps.avi") &&
                  // Two runs of frames left out, the others keeping their times: uneven spacing.
                  Shell("ffmpeg -nostdin -v error -y -i '" + Path("tremor.avi").string() +
                        "' -vf \"select='not(between(n,30,49)+between(n,100,119))'\" -fps_mode "
                        "passthrough -c:v "
                        "mjpeg '" +
                        Path("gaps.mkv").string() + "'") == 0;
    }
    // Removes the videos, the saved results, the projects and the settings together, then releases
    // the GUI application that SetUp ensured.
    void TearDown() override
    {
        if (!s_folder.empty())
            fs::remove_all(s_folder);
        ReleaseGuiApplication();
    }

private:
    // Every demo video starts as a 160 x 120 picture with amplitude 1.5 plus the given options.
    // The tool's output is discarded, and success is judged by its exit status alone.
    static bool Make(const std::string& name, const std::string& options)
    {
        const std::string command = "'" + Program("kelvora-demovideo") +
                                    "' --width 160 --height 120 --amplitude 1.5 " + options + " '" +
                                    Path(name).string() + "' >/dev/null";
        return Shell(command) == 0;
    }
    // A copy whose header states 800 times the rate, which no decoder takes: no usable rate.
    static bool WithoutFrameRate(const std::string& from, const std::string& to)
    {
        // The whole source video is loaded into memory; the copy is that string with one field
        // changed.
        std::string bytes = ReadText(Path(from));
        // Only the first "strh" chunk is changed, which is the header of the first stream.
        const size_t strh = bytes.find("strh");
        // The 4 rate bytes must lie inside the file. For example, with "strh" at offset 200 the
        // rate sits at 232..235, so the file needs at least 236 bytes.
        if (strh == std::string::npos || strh + 36 > bytes.size())
            return false;
        // The 8 skips the chunk's tag and its size field; 24 is the position of the rate field
        // inside the AVI stream header.
        const size_t rateAt = strh + 8 + 24;
        uint32_t rate = 0;
        // memcpy is used because the offset need not be aligned for a uint32_t.
        std::memcpy(&rate, &bytes[rateAt], 4);
        // A stored 50 becomes 40000.
        rate *= 800;
        std::memcpy(&bytes[rateAt], &rate, 4);
        // The temporary stream flushes and closes at the end of this statement, so the file is
        // complete before the next step reads it.
        std::ofstream(Path(to), std::ios::binary) << bytes;
        return true;
    }
};

// gtest takes ownership of the environment. It runs SetUp once before the first test and TearDown
// after the last one.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CAppEnvironment);

// Each test gets a fresh application object. Message boxes and the save dialog are replaced by
// recorders, so the tests can check what the user would have seen.
class VideoProcessorApp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CAppEnvironment::s_ready);
        m_app = std::make_unique<CVideoProcessorApp>();
        // Turning off the splash keeps it from covering the windows or slowing Start.
        m_app->SetShowSplash(false);
        // Each box is recorded as "title: text"; the tests compare against strings of exactly this
        // form.
        m_app->SetUserMessageSink([this](const QString& title, const QString& text) {
            m_messages.push_back(title.toStdString() + ": " + text.toStdString());
        });
        // Each dialog is recorded as "filter / extension" and answered with m_nextName. When
        // m_nextName is empty the dialog counts as cancelled, and the save then shows its failure
        // box.
        m_app->SetSaveFileChooser([this](const QString& filter, const QString& extension) {
            m_filters.push_back(filter.toStdString() + " / " + extension.toStdString());
            return m_nextName;
        });
        ASSERT_TRUE(m_app->Start());
    }
    // SetUp can stop before m_app is created, so Finish runs only when an application exists.
    void TearDown() override
    {
        if (m_app)
            m_app->Finish();
        m_app.reset();
    }

    CVideoPC* VideoCore() { return m_app->GetVideoCore(); }
    CVideoFilter* Analyser() { return m_app->GetAnalyser(); }
    // Only the running flag is requested; the other three flags are passed as null.
    bool Running()
    {
        const bool* running = nullptr;
        VideoCore()->GetStateFlags(&running, nullptr, nullptr, nullptr);
        return *running;
    }

    // Pumps the application's event loop in 10 ms steps until done() holds. The deadline is
    // checked only between steps, so the wait can overrun by one step. A timeout returns false so
    // that callers can ASSERT on it.
    template <typename Done> bool Loop(Done done, int timeoutMs = 60000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            m_app->LoopOnce(10);
        }
        return true;
    }
    bool Open(const std::string& name)
    {
        // A video the core refuses returns false before any command is sent.
        if (!VideoCore()->OpenVideo(CAppEnvironment::Path(name).c_str()))
            return false;
        // Playback as fast as the pipeline goes (the rate is at most 16): every frame is still
        // kept, so the analysis sees the whole video.
        for (int i = 0; i < 8; ++i)
            VideoCore()->ExecuteCommand(CVideoPC::cmdFaster);
        // A window sink showing frame 0 means the video is open and its first picture is ready.
        return Loop([&] { return Sink() && Sink()->GetFrameNumber() == 0; });
    }
    // Returns null when no video is open or when the sink is not a window sink; the Loop
    // conditions rely on that null.
    CWindowSink* Sink()
    {
        CVideoToolkit* toolkit = VideoCore()->GetToolkit();
        return toolkit ? dynamic_cast<CWindowSink*>(toolkit->GetSink()) : nullptr;
    }
    // A left click at the centre of the picture; returns the fractions the video core gives.
    std::pair<double, double> ClickCentre()
    {
        const CWindowRect picture = Sink()->GetPictureRect();
        // Right and bottom are treated as one past the last pixel. A picture spanning 0..160
        // across therefore gives x = 79.
        const QPoint centre((picture.left + picture.right - 1) / 2,
                            (picture.top + picture.bottom - 1) / 2);
        QWidget* view = VideoCore()->GetViewWindow();
        QTest::mouseClick(view, Qt::LeftButton, {}, centre);
        double x = -1.0, y = -1.0;
        // EXPECT rather than ASSERT, so that a failed lookup still returns (-1, -1) and the
        // caller's checks show the failure.
        EXPECT_TRUE(VideoCore()->GetClickPosition(x, y));
        return {x, y};
    }
    // F5 and the loop until playback stops at the end.
    bool PlayToTheEnd()
    {
        // cmdRunPause toggles between playing and paused.
        VideoCore()->ExecuteCommand(CVideoPC::cmdRunPause);
        // Results become ready after playback has stopped, so the first wait alone could return
        // too early; the second wait covers that gap.
        return Loop([&] { return !Running(); }) &&
               Loop([&] { return m_app->IsResultsReady(); }, 20000);
    }
    QAction* Action(const char* text)
    {
        // Menu texts carry '&' mnemonics, which are removed before comparing. The first action
        // that matches is returned.
        for (QAction* action : m_app->GetCore()->GetMainWindow()->findChildren<QAction*>())
            if (action->text().remove('&') == text)
                return action;
        return nullptr;
    }
    // Types text into the row with this tag and presses Enter, as a user does.
    bool TypeIntoProperty(uint32_t tag, const char* text)
    {
        CPropertiesList* list = m_app->GetPropertiesWindow()->GetList();
        // The loop does not stop at the first match, so when a tag appears on several rows the
        // last one is used.
        int row = -1;
        for (int r = 0; r < list->GetRowCount(); ++r)
            if (list->GetRowItem(r)->IsProperty() && list->GetRowItem(r)->GetTag() == tag)
                row = r;
        if (row < 0)
            return false;
        list->StartEdit(row, std::nullopt, false);
        CProperty* property = list->GetEditingProperty();
        auto* editor = property ? qobject_cast<QLineEdit*>(property->GetEditorWindow()) : nullptr;
        if (!editor)
            return false;
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        // A refused value leaves the editor open. Returning whether editing ended is how the range
        // test sees a refusal.
        return list->GetEditingProperty() == nullptr;
    }

    std::unique_ptr<CVideoProcessorApp> m_app;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_filters;
    // Whatever the next save dialog answers; an empty value is a cancel.
    std::optional<QString> m_nextName;
};

TEST_F(VideoProcessorApp, TheWindowHoldsEveryAnalysisPropertyInOrderWithItsRange)
{
    CPropertiesList* list = m_app->GetPropertiesWindow()->GetList();
    std::vector<std::string> rows;
    for (int r = 0; r < list->GetRowCount(); ++r)
        rows.push_back(list->GetRowItem(r)->GetName().c_str());
    const std::vector<std::string> expected = {"Area of Interest", "Area width",
                                               "Area height",      "Signal progress graph",
                                               "Graph location",   "Width",
                                               "Height",           "Frequency analysis graph",
                                               "Graph location",   "Width",
                                               "Height",           "Frequency progress graph",
                                               "Graph location",   "Width",
                                               "Height",           "Other settings",
                                               "Frame Rate",       "Graph Transparency",
                                               "Font Size"};
    // Names are compared in order, so a reordered, missing or extra row fails the test.
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(m_app->GetPropertiesWindow()->windowTitle().toStdString(), "Osmira properties");
    // Out of range is refused by the editor and leaves the setting alone.
    for (const auto& [tag, text] :
         std::vector<std::pair<uint32_t, const char*>>{{CVideoProcessorApp::tagAreaWidth, "31"},
                                                       {CVideoProcessorApp::tagAreaHeight, "4"},
                                                       {CVideoProcessorApp::tagSignalWidth, "9"},
                                                       {CVideoProcessorApp::tagFrameRate, "31"},
                                                       {CVideoProcessorApp::tagTransparency, "0"},
                                                       {CVideoProcessorApp::tagFontSize, "31"}}) {
        // The value above or below each row's range is one step outside it, such as 31 or 4.
        EXPECT_FALSE(TypeIntoProperty(tag, text)) << tag << " " << text;
        // The refused editor is still open; ending the edit here keeps it from swallowing the next
        // row's input.
        m_app->GetPropertiesWindow()->GetList()->EndEdit(0);
    }
    // The defaults are 10, 25 and 14, and none of the refused values changed them.
    EXPECT_EQ(m_app->GetSettings().areaWidth, 10);
    EXPECT_EQ(m_app->GetSettings().frameRate, 25);
    EXPECT_EQ(m_app->GetSettings().fontSize, 14);
}

TEST_F(VideoProcessorApp, TheTextResultsAreTheBatchToolsForTheSameCentre)
{
    ASSERT_TRUE(Open("tremor.avi"));
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(m_app->IsFrameRateKnown());
    // The video's own 50 fps replaces the default 25.
    EXPECT_EQ(m_app->GetSettings().frameRate, 50);
    const auto [x, y] = ClickCentre();
    EXPECT_NEAR(x, 0.5, 0.02);
    EXPECT_TRUE(Analyser()->GetState().areaSelected);
    QAction* saveText = Action("Save Results to Text File...");
    ASSERT_NE(saveText, nullptr);
    // Menu states are only updated on refresh, so RefreshMenus has to run before isEnabled is
    // read.
    m_app->GetCore()->RefreshMenus();
    EXPECT_FALSE(saveText->isEnabled());
    EXPECT_FALSE(m_app->IsResultsReady());

    ASSERT_TRUE(PlayToTheEnd());
    m_app->GetCore()->RefreshMenus();
    EXPECT_TRUE(saveText->isEnabled());
    const fs::path ours = CAppEnvironment::Path("ours.txt");
    m_nextName = QString::fromStdString(ours.string());
    m_app->ExecuteCommand(CVideoProcessorApp::cmdSaveText);
    EXPECT_TRUE(m_messages.empty());
    ASSERT_EQ(m_filters.size(), 1u);
    EXPECT_EQ(m_filters[0], "Text Files (*.txt);;All Files (*.*) / txt");

    const fs::path theirs = CAppEnvironment::Path("theirs.txt");
    char area[64];
    // The batch tool takes the centre as percentages with 9 significant digits. A click at x =
    // 0.5, y = 0.5 gives "50,50".
    std::snprintf(area, sizeof area, "%.9g,%.9g", x * 100.0, y * 100.0);
    ASSERT_EQ(Shell("'" + CAppEnvironment::Program("kelvora-analyse") + "' --area " + area +
                    " --text '" + theirs.string() + "' '" +
                    CAppEnvironment::Path("tremor.avi").string() + "' >/dev/null 2>&1"),
              0);
    const std::string text = ReadText(ours);
    // The two text results must match byte for byte, so any difference in format or in values
    // fails the test.
    EXPECT_EQ(text, ReadText(theirs));
    EXPECT_NE(text.find("5.4"), std::string::npos) << text;
}

TEST_F(VideoProcessorApp, TheBitmapSavesOnceAndCancelledOrRepeatedSavesShowTheFailureBox)
{
    ASSERT_TRUE(Open("tremor.avi"));
    ClickCentre();
    // Before the end: nothing to save.
    m_nextName = QString::fromStdString(CAppEnvironment::Path("early.txt").string());
    // No results exist before the end of the video, so the save fails even though a file name was
    // given.
    m_app->ExecuteCommand(CVideoProcessorApp::cmdSaveText);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], "Error: Failed to save the results into the text file.");
    ASSERT_TRUE(PlayToTheEnd());

    m_messages.clear();
    // A cancelled dialog is reported with the same failure box.
    m_nextName.reset();
    m_app->ExecuteCommand(CVideoProcessorApp::cmdSaveBitmap);
    EXPECT_EQ(m_messages,
              std::vector<std::string>{"Error: Failed to save the results into the bitmap."});
    const fs::path bitmap = CAppEnvironment::Path("summary.bmp");
    m_nextName = QString::fromStdString(bitmap.string());
    m_messages.clear();
    m_app->ExecuteCommand(CVideoProcessorApp::cmdSaveBitmap);
    EXPECT_TRUE(m_messages.empty());
    // 54 header bytes plus 120 rows of 160 x 3 = 480 bytes. 480 is a multiple of 4, so the rows
    // have no padding: 57654 bytes in total.
    EXPECT_EQ(fs::file_size(bitmap), 54u + 160u * 3u * 120u);
    // Saving the bitmap ends the ready state; the next line relies on this to have the repeat
    // refused.
    EXPECT_FALSE(m_app->IsResultsReady());
    EXPECT_EQ(m_filters.back(), "Image Files (*.bmp);;All Files (*.*) / bmp");
    // The second bitmap of the same summary is refused; the text still saves.
    m_app->ExecuteCommand(CVideoProcessorApp::cmdSaveBitmap);
    EXPECT_EQ(m_messages,
              std::vector<std::string>{"Error: Failed to save the results into the bitmap."});
    m_nextName = QString::fromStdString(CAppEnvironment::Path("after.txt").string());
    m_app->ExecuteCommand(CVideoProcessorApp::cmdSaveText);
    // The text save adds no box, so the count stays at the one from the refused bitmap.
    EXPECT_EQ(m_messages.size(), 1u);
}

TEST_F(VideoProcessorApp, AVideoWithoutFrameRateAsksOnceAndFollowsTheProperty)
{
    // The property is set before the video opens, so its 20 is what applies when the video brings
    // no rate.
    ASSERT_TRUE(TypeIntoProperty(CVideoProcessorApp::tagFrameRate, "20"));
    ASSERT_TRUE(Open("nofps.avi"));
    ASSERT_EQ(m_messages.size(), 1u);
    // rfind with position 0 is a prefix test; the rest of the message is not checked.
    EXPECT_EQ(m_messages[0].rfind("Missing Frame Rate: Frame rate of the sequence could not be "
                                  "retrieved.",
                                  0),
              0u);
    EXPECT_FALSE(m_app->IsFrameRateKnown());
    EXPECT_EQ(Analyser()->GetState().frameRate, 20);
    // Half of the 20 fps.
    EXPECT_FLOAT_EQ(Analyser()->GetState().intervalHigh, 10.0f);
    ClickCentre();
    ASSERT_TRUE(PlayToTheEnd());
    // Playing to the end adds no second "Missing Frame Rate" box.
    EXPECT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(Analyser()->GetState().frameRate, 20);
    // A later video with a rate takes its own.
    ASSERT_TRUE(Open("tremor.avi"));
    EXPECT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(Analyser()->GetState().frameRate, 50);
}

TEST_F(VideoProcessorApp, TheVideosRateIsRoundedNotTruncated)
{
    ASSERT_TRUE(Open("ntsc.avi"));
    EXPECT_TRUE(m_messages.empty());
    EXPECT_NEAR(VideoCore()->GetFrameRate(), 29.97, 0.01);
    // 29.97 rounds to 30; cutting off the fraction would give 29.
    EXPECT_EQ(m_app->GetSettings().frameRate, 30);
    EXPECT_EQ(Analyser()->GetState().frameRate, 30);
}

TEST_F(VideoProcessorApp, AResultNearHalfTheFrameRateWarnsInTheStatusBar)
{
    // The video runs at 14 fps with a 6.6 Hz tremor, which is close to 7, half of 14.
    ASSERT_TRUE(Open("nearhalf.avi"));
    ClickCentre();
    ASSERT_TRUE(PlayToTheEnd());
    // If the warning is missing, the frequency that was found is printed with the failure.
    EXPECT_NE(m_app->GetWarning().toStdString().find("near half the frame rate"), std::string::npos)
        << Analyser()->GetState().sequenceFrequency;
    // A new video clears the warning; a tremor well inside the band gives none.
    ASSERT_TRUE(Open("tremor.avi"));
    EXPECT_TRUE(m_app->GetWarning().isEmpty());
    ClickCentre();
    ASSERT_TRUE(PlayToTheEnd());
    EXPECT_TRUE(m_app->GetWarning().isEmpty()) << m_app->GetWarning().toStdString();
}

TEST_F(VideoProcessorApp, AVideoWithUnevenlySpacedFramesWarnsInTheStatusBar)
{
    ASSERT_TRUE(Open("gaps.mkv"));
    // The warning arrives some time after opening, which is why this waits in a loop. gaps.mkv
    // lacks frames 30..49 and 100..119 of 170, and the remaining frames keep their times.
    EXPECT_TRUE(Loop([&] { return m_app->GetWarning().contains("not evenly spaced"); }, 20000))
        << m_app->GetWarning().toStdString();
    ASSERT_TRUE(Open("tremor.avi"));
    EXPECT_TRUE(m_app->GetWarning().isEmpty());
    // The probe of the even video reports nothing to warn about.
    for (int i = 0; i < 20; ++i)
        m_app->LoopOnce(10);
    EXPECT_TRUE(m_app->GetWarning().isEmpty()) << m_app->GetWarning().toStdString();
}

TEST_F(VideoProcessorApp, CommittedSettingsReachTheAnalyserAsFractionsAndOnlyTheirGraph)
{
    ASSERT_TRUE(Open("tremor.avi"));
    ClickCentre();
    const CVideoFilter::CState before = Analyser()->GetState();
    ASSERT_TRUE(TypeIntoProperty(CVideoProcessorApp::tagAreaWidth, "20"));
    // The property's 20 percent reaches the analyser as the fraction 0.2.
    EXPECT_FLOAT_EQ(Analyser()->GetState().areaWidth, 0.2f);
    ASSERT_TRUE(TypeIntoProperty(CVideoProcessorApp::tagSpectrumWidth, "50"));
    CVideoFilter::CState after = Analyser()->GetState();
    EXPECT_FLOAT_EQ(after.spectrumGraph.width, 0.5f);
    EXPECT_EQ(after.signalGraph.width, before.signalGraph.width);
    EXPECT_EQ(after.progressGraph.width, before.progressGraph.width);
    // 3 arrives as an alpha of 0.3.
    ASSERT_TRUE(TypeIntoProperty(CVideoProcessorApp::tagTransparency, "3"));
    EXPECT_FLOAT_EQ(Analyser()->GetState().alpha, 0.3f);

    // While halted a new font size or a hidden graph changes the frame on the screen.
    auto frame = [&] { return VideoCore()->GetViewWindow()->grab().toImage(); };
    const QImage first = frame();
    ASSERT_TRUE(TypeIntoProperty(CVideoProcessorApp::tagFontSize, "25"));
    EXPECT_EQ(Analyser()->GetState().fontSize, 25);
    // The frame is redrawn some time after the edit, which is why this waits until it differs.
    EXPECT_TRUE(Loop([&] { return frame() != first; }, 10000));

    // "Hide", chosen as the list commits a choice.
    const QImage withGraph = frame();
    CPropertiesList* list = m_app->GetPropertiesWindow()->GetList();
    CChoicePropertyBase* location = nullptr;
    for (int r = 0; r < list->GetRowCount(); ++r)
        if (list->GetRowItem(r)->GetTag() == CVideoProcessorApp::tagProgressLocation)
            location = dynamic_cast<CChoicePropertyBase*>(list->GetRowItem(r));
    ASSERT_NE(location, nullptr);
    // Item 9 must be "Hide", or the next line would choose some other location.
    ASSERT_EQ(location->GetItemText(9), "Hide");
    // CommitChange wraps the selection the same way the list does when the user commits a choice,
    // so the change reaches the analyser.
    location->CommitChange([&] { location->SelectItem(9); });
    // Only the progress graph's visibility changes; the signal graph stays shown.
    EXPECT_FALSE(Analyser()->GetState().progressGraph.visible);
    EXPECT_TRUE(Analyser()->GetState().signalGraph.visible);
    EXPECT_TRUE(Loop([&] { return frame() != withGraph; }, 10000));
}

TEST_F(VideoProcessorApp, ATallVideosFontSizeIsClampedToThePropertysRange)
{
    ASSERT_TRUE(Open("tall.avi"));
    // The 1280-pixel-tall picture asks for a font larger than the property allows, and the value
    // is clamped to 30, the top of its range. The clamp arrives after opening, so the test waits
    // for it.
    ASSERT_TRUE(Loop([&] { return m_app->GetSettings().fontSize == 30; }, 10000));
    EXPECT_EQ(Analyser()->GetState().fontSize, 30);
}

TEST_F(VideoProcessorApp, AProjectKeepsTheSettingsAndTheArea)
{
    ASSERT_TRUE(Open("tremor.avi"));
    ASSERT_TRUE(TypeIntoProperty(CVideoProcessorApp::tagAreaWidth, "14"));
    ASSERT_TRUE(TypeIntoProperty(CVideoProcessorApp::tagFontSize, "9"));
    const auto [x, y] = ClickCentre();
    const fs::path project = CAppEnvironment::Path("tremor.vp");
    ASSERT_TRUE(VideoCore()->SaveProjectFile(project.c_str()));
    // Another video and a different width follow, so reopening the project has to bring back 14
    // and 9 rather than keep the current values.
    ASSERT_TRUE(Open("nofps.avi"));
    ASSERT_TRUE(TypeIntoProperty(CVideoProcessorApp::tagAreaWidth, "6"));

    ASSERT_TRUE(VideoCore()->OpenProjectFile(project.c_str()));
    EXPECT_EQ(m_app->GetSettings().areaWidth, 14);
    EXPECT_EQ(m_app->GetSettings().fontSize, 9);
    const CVideoFilter::CState state = Analyser()->GetState();
    EXPECT_TRUE(state.areaSelected);
    EXPECT_FLOAT_EQ(state.areaWidth, 0.14f);
    // The stored area is centred within 0.01 on the point that was clicked.
    EXPECT_NEAR(state.areaLeft + state.areaWidth / 2, x, 0.01);
    EXPECT_NEAR(state.areaTop + state.areaHeight / 2, y, 0.01);
    EXPECT_EQ(state.fontSize, 9);

    // A damaged block opens the video with the settings as they were.
    CAnalysisSettings settings;
    std::vector<uint8_t> block = ProjectBlock::Write(settings);
    // A changed first byte is enough for Read to refuse the block.
    block[0] = 7;
    EXPECT_FALSE(ProjectBlock::Read(block.data(), block.size(), settings));
    block = ProjectBlock::Write(settings);
    // A block one byte short is refused as well.
    block.pop_back();
    EXPECT_FALSE(ProjectBlock::Read(block.data(), block.size(), settings));
}

TEST_F(VideoProcessorApp, TheCommandLinesFileOpensOnceTheWindowIsUpAndAFailureIsShown)
{
    // Finishes the current application and builds a new one that has a start file but no save
    // dialog recorder.
    const auto restart = [&](const std::string& file) {
        m_app->Finish();
        m_app = std::make_unique<CVideoProcessorApp>();
        m_app->SetShowSplash(false);
        m_app->SetUserMessageSink([this](const QString& title, const QString& text) {
            m_messages.push_back(title.toStdString() + ": " + text.toStdString());
        });
        m_app->SetStartFile(file.c_str());
        return m_app->Start();
    };
    ASSERT_TRUE(restart(CAppEnvironment::Path("tremor.avi").string()));
    // Not yet inside Start: the file opens from the loop.
    EXPECT_EQ(VideoCore()->GetToolkit(), nullptr);
    // The start file is opened by the event loop.
    EXPECT_TRUE(Loop([&] { return Sink() && Sink()->GetFrameNumber() == 0; }));
    EXPECT_TRUE(m_messages.empty());

    const fs::path notAVideo = CAppEnvironment::Path("notavideo.avi");
    std::ofstream(notAVideo) << "RIFF, but nothing a demuxer knows\n";
    ASSERT_TRUE(restart(notAVideo.string()));
    ASSERT_TRUE(Loop([&] { return !m_messages.empty(); }));
    // Prefix test: the box must begin with "Error: Cannot open" followed by the path.
    EXPECT_EQ(m_messages[0].rfind("Error: Cannot open " + notAVideo.string(), 0), 0u)
        << m_messages[0];
    // After the failure no video is left open.
    EXPECT_EQ(VideoCore()->GetToolkit(), nullptr);
}

TEST_F(VideoProcessorApp, ExitWhilePlayingIsClean)
{
    ASSERT_TRUE(Open("tremor.avi"));
    ClickCentre();
    // At the normal rate the video plays for seconds: the exit comes in the middle.
    VideoCore()->ExecuteCommand(CVideoPC::cmdRateNormal);
    VideoCore()->ExecuteCommand(CVideoPC::cmdRunPause);
    ASSERT_TRUE(Running());
    // Waiting past frame 3 makes sure frames are really flowing before the exit.
    ASSERT_TRUE(Loop([&] { return Sink()->GetFrameNumber() > 3; }));
    ASSERT_TRUE(Running());
    m_app->Finish();
    // Finish releases the GUI core, so GetCore returns null afterwards.
    EXPECT_EQ(m_app->GetCore(), nullptr);
}

TEST_F(VideoProcessorApp, ExitWhilePausedIsClean)
{
    ASSERT_TRUE(Open("tremor.avi"));
    ClickCentre();
    VideoCore()->ExecuteCommand(CVideoPC::cmdRunPause);
    ASSERT_TRUE(Loop([&] { return Sink()->GetFrameNumber() > 3; }));
    // A second cmdRunPause pauses the video that the first one started.
    VideoCore()->ExecuteCommand(CVideoPC::cmdRunPause);
    ASSERT_FALSE(Running());
    m_app->Finish();
    EXPECT_EQ(m_app->GetCore(), nullptr);
}

} // namespace
