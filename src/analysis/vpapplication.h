// CVideoProcessorApp: the application object of Kelvora. It starts the GUI core and the video
// processing core, publishes the analysis settings in the "Osmira properties" tool window, creates
// the tremor analyser and hands it to the video core, turns clicks, property edits and the opening
// of videos into calls on the analyser, defines the two result commands and runs the message loop.
//
// Run = Start, Loop, Finish; tests call the three themselves and drive the program in between.
//
// Threads: everything runs on the GUI thread except the analyser's back channel
// (CAnalysisSettingsInterface), which the worker calls while it processes a frame: those calls only
// note the values under a small lock and post one event to the GUI thread, which writes the fields,
// refreshes the properties window and the commands.
#pragma once

#include "analysis/analysissettings.h"
#include "analysis/projectblock.h"
#include "guicore/guicoreinterface.h"
#include "platform/kernelobjects.h"
#include "shared/application.h"
#include "shared/propertieswindow.h"
#include "videopc/videopcinterface.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class CMessageLoop;
class QSocketNotifier;
class CVideoFilter;
class CVideoPC;

class CVideoProcessorApp final : public CApplicationInterface,
                                 public CGUIApplicationInterface,
                                 public CPropertiesWindowListener,
                                 public CVideoPCListener,
                                 public CAnalysisSettingsInterface
{
public:
    static constexpr const char* kName = "Kelvora";
    static constexpr const char* kPropertiesTitle = "Osmira properties";
    static constexpr int32_t kEditModeField = 0;
    static constexpr int32_t kFrameRateField = 1;

    enum Command : int
    {
        cmdSaveBitmap = 0,
        cmdSaveText = 1,
    };

    // Tags of the property rows: the graph blocks carry 0-2, 3-5 and 6-8 (width, height,
    // location), the other settings tags of their own, so an edit of one never moves a graph.
    enum PropertyTag : uint32_t
    {
        tagSignalWidth = 0,
        tagSignalHeight = 1,
        tagSignalLocation = 2,
        tagSpectrumWidth = 3,
        tagSpectrumHeight = 4,
        tagSpectrumLocation = 5,
        tagProgressWidth = 6,
        tagProgressHeight = 7,
        tagProgressLocation = 8,
        tagAreaWidth = 100,
        tagAreaHeight = 101,
        tagFrameRate = 102,
        tagTransparency = 103,
        tagFontSize = 104,
    };

    explicit CVideoProcessorApp(void* instance = nullptr);
    ~CVideoProcessorApp() override;
    CVideoProcessorApp(const CVideoProcessorApp&) = delete;
    CVideoProcessorApp& operator=(const CVideoProcessorApp&) = delete;

    // CApplicationInterface: Start, Loop, Finish.
    int Run() override;
    // Everything up to the loop; false when the GUI core cannot run (nothing is left to finish).
    bool Start();
    // Waits for window input or a wait handle of the video core until the core says the end.
    void Loop();
    // One pass of the loop (tests): waits at most timeoutMs.
    bool LoopOnce(int timeoutMs);
    // The shut-down order: core shut down, properties window, commands, core destroyed, analyser.
    void Finish();

    // The file named on the command line, opened once the window is up (a video or a .vp project).
    void SetStartFile(const CString& path) { m_startFile = path; }
    // Whether Start shows the splash (tests go without: painting it hands image work to Qt's
    // thread pool, whose hand-over ThreadSanitizer cannot follow).
    void SetShowSplash(bool show) { m_showSplash = show; }

    // Where messages for the user go and where the save dialog's answer comes from; tests replace
    // them. The chooser gets the dialog's caption filter and default extension and returns the
    // name, or nothing when cancelled.
    using UserMessageSink = std::function<void(const QString& title, const QString& text)>;
    using SaveFileChooser =
        std::function<std::optional<QString>(const QString& filter, const QString& extension)>;
    void SetUserMessageSink(UserMessageSink sink) { m_userMessage = std::move(sink); }
    void SetSaveFileChooser(SaveFileChooser chooser) { m_chooseSaveFile = std::move(chooser); }

    // CGUIApplicationInterface
    void AcceptMessage(CMessageParam& result, int message, CMessageParam p1, CMessageParam p2,
                       CMessageParam p3, CMessageParam p4, CMessageParam p5,
                       CMessageParam p6) override;
    void ExecuteCommand(int localId) override;

    // CPropertiesWindowListener
    void OnPropertyChanging(CPropertiesWindow* window, CProperty* property) override;
    void OnPropertyChanged(CPropertiesWindow* window, CProperty* property) override;
    void OnPropertyChangeFinished(CPropertiesWindow* window, CProperty* property,
                                  bool committed) override;

    // CVideoPCListener
    CString GetListenerName() override;
    bool LoadProjectData(const std::vector<uint8_t>& data) override;
    void OnProjectOpened(bool open) override;
    bool SaveProjectData(std::vector<uint8_t>& data) override;
    void OnViewMouse(int button, bool down, QPoint position) override;
    void OnStateChanged() override;

    // CAnalysisSettingsInterface (any thread; see the class comment)
    void SetAreaOfInterest(int32_t widthPercent, int32_t heightPercent, int32_t leftPercent,
                           int32_t topPercent) override;
    void SetFontSize(int32_t pixels) override;
    void SetResultsReady(bool ready) override;
    void RefreshProperties() override;

    // For tests and diagnostics.
    CGUICoreInterface* GetCore() const { return m_core; }
    CVideoPC* GetVideoCore() const { return m_videoPC; }
    CVideoFilter* GetAnalyser() const { return m_filter; }
    CPropertiesWindow* GetPropertiesWindow() const { return m_propertiesWindow; }
    const CAnalysisSettings& GetSettings() const { return m_settings; }
    bool IsResultsReady() const { return m_resultsReady; }
    bool IsFrameRateKnown() const { return m_frameRateKnown; }
    // What the status bar's warning says now (empty: none).
    const QString& GetWarning() const { return m_warning; }

private:
    class CRelay;

    void CreatePropertiesWindow();
    void ApplyCommittedProperty(const CProperty& property);
    // What the analyser reported from any thread, applied on the GUI thread.
    void ApplyReported();
    void OnVideoOpened();
    void RedisplayIfHalted();
    void SaveResults(bool bitmap);
    void ShowMessage(const QString& title, const QString& text);
    // The status-bar warning for the frame rate and the result.
    void UpdateWarning();
    void OpenStartFile();
    void WatchReports();

    void* m_instance;
    CGUICoreInterface* m_core = nullptr;
    CVideoPCInterface* m_videoCore = nullptr;
    CVideoPC* m_videoPC = nullptr;
    CVideoFilter* m_filter = nullptr; // one reference held
    bool m_resultsReady = false;
    bool m_frameRateKnown = false;
    CAnalysisSettings m_settings;
    // The video core's state flags: playback is halted while open and not running.
    const bool* m_running = nullptr;
    const bool* m_open = nullptr;
    QPointer<CPropertiesWindow> m_propertiesWindow;
    bool m_commandsDefined = false;
    CString m_startFile;
    bool m_showSplash = true;
    UserMessageSink m_userMessage;
    SaveFileChooser m_chooseSaveFile;
    QString m_warning;
    double m_videoRate = 0.0;
    // Reads the opened video's timestamps in the background (it may be long) and reports
    // whether its frame rate varies; joined before the next probe and at the end.
    std::thread m_probe;
    bool m_variableRate = false;
    void ProbeTiming();
    void JoinProbe();
    // A failed wait is logged once per streak of failures.
    bool m_waitFailing = false;

    // Values reported by the analyser, waiting for the GUI thread.
    std::mutex m_reportLock;
    struct CReported
    {
        std::optional<std::array<int32_t, 4>> area;
        std::optional<int32_t> fontSize;
        std::optional<bool> resultsReady;
        // From the probe of the video's timestamps: the frames are not evenly spaced.
        std::optional<bool> variableRate;
        bool refresh = false;
        bool posted = false;
    } m_reported;
    Platform::CEvent m_reportEvent{Platform::EventReset::Auto};
    std::unique_ptr<CRelay> m_relay;
    std::unique_ptr<QSocketNotifier> m_reportNotifier;
    std::unique_ptr<CMessageLoop> m_loop;
};
