// CVideoPC ("Video Processor Core"): the plug-in that turns the GUI core into a video tool. It owns
// the video toolkit of the open project, the view window, the "Video Properties" tool window and
// the commands that open projects and control playback.
//
// Lifecycle: constructed by the application → Initialize → Activate → commands → Deactivate →
// Release (which deletes it). One toolkit exists per open project: it is built when a video is
// opened, destroyed when that fails, when another project replaces it and at Deactivate.
//
// Threads: everything on the GUI thread. The toolkit's end of a run arrives through
// CVideoToolkitListener on the thread that calls ProcessEvents, which is the GUI thread too.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shared/propertieswindow.h"
#include "videopc/projectfile.h"
#include "videopc/videopcinterface.h"
#include "videopc/viewwnd.h"
#include "videotoolkit/videotoolkit.h"

class CWindowSink;
class QWidget;

class CVideoPC final : public CVideoPCInterface,
                       public CVideoToolkitListener,
                       public CPropertiesWindowListener,
                       private CViewWindowListener
{
public:
    static constexpr int32_t kNoStatusField = kNoStatusExtension;
    static constexpr const char* kName = "Video Processor Core";
    static constexpr const char* kResourceFile = "VideoPCRC.rcc";
    // The toolbar strip inside the resource file: five 16 × 16 pictures (create, open, save, pause,
    // run) on magenta.
    static constexpr const char* kToolbarBitmap = ":/VideoPCRC/bitmaps/102.png";

    // Local command numbers.
    enum Command : int32_t
    {
        cmdCreateProject = 0,
        cmdOpenProject = 1,
        cmdSaveProject = 2,
        cmdExportVideo = 3,
        cmdRun = 4,
        cmdPause = 5,
        cmdStepAhead = 6,
        cmdStepBack = 7,
        cmdRunPause = 8,
        cmdFaster = 9,
        cmdSlower = 10,
        cmdRateNormal = 11,
        cmdRate50 = 12,
        cmdRate25 = 13,
        cmdRate12 = 14,
    };

    // Tags of the "Video Properties" rows.
    enum PropertyTag : uint32_t
    {
        tagFrameRateReduction = 1,
        tagQueueCapacity = 2,
        tagKeepAllFrames = 3,
        tagRenderingSpeed = 4,
    };

    // frameRateStatusField: the status-bar extension that shows the processing rate, or
    // kNoStatusField.
    explicit CVideoPC(int32_t frameRateStatusField = kNoStatusField);
    CVideoPC(const CVideoPC&) = delete;
    CVideoPC& operator=(const CVideoPC&) = delete;

    // CPluginInterface
    void AcceptMessage(CMessageParam& result, int message, CMessageParam p1, CMessageParam p2,
                       CMessageParam p3, CMessageParam p4, CMessageParam p5,
                       CMessageParam p6) override;
    CString GetName() override;
    void ExecuteCommand(int localId) override;
    bool Initialize(CGUICoreInterface* core) override;
    void Release() override;
    bool CanDeactivate() override;
    void Activate() override;
    void Deactivate() override;
    bool LoadConfiguration(const ByteVector& bytes, bool configFile) override;
    bool SaveConfiguration(ByteVector& bytes, bool configFile) override;

    // CVideoPCInterface
    void SetIdleBitmap(const QImage& bitmap) override;
    void AddListener(CVideoPCListener* listener) override;
    bool SetTransforms(const std::vector<CTransform*>& transforms) override;
    CFrameProcessor* CreateTransformWrapper(const CString& inputSlot, const CString& outputSlot,
                                            CTransform* transform) override;
    bool SetFrameProcessors(CImageFormat format, CPrecision precision, const CString& inputSlot,
                            const CString& outputSlot,
                            const std::vector<CFrameProcessor*>& processors) override;
    void SetSourceOption(bool flag) override;
    void GetWaitHandles(std::vector<Platform::CWaitable*>& handles) override;
    void ProcessEvents(Platform::CWaitable* signalled) override;
    int32_t GetFrameCount() override;
    int32_t GetPosition() override;
    void Seek(int32_t offset, bool absolute) override;
    double GetFrameRate() override;
    bool GetClickPosition(double& x, double& y) override;
    void GetStateFlags(const bool** running, const bool** open, const bool** ready,
                       const bool** exporting) override;
    void GetSliderRange(int32_t& low, int32_t& high) override;
    void SetSliderMarks(const std::vector<std::pair<int32_t, int32_t>>& ranges) override;
    void Redisplay() override;
    void SetDisplayOption(bool flag) override;
    CString GetVideoPath() override;

    // CVideoToolkitListener: the end of a run (end of the video, or of an export).
    void OnEndOfVideo() override;

    // CPropertiesWindowListener: committed changes of "Video Properties".
    void OnPropertyChanging(CPropertiesWindow* window, CProperty* property) override;
    void OnPropertyChanged(CPropertiesWindow* window, CProperty* property) override;
    void OnPropertyChangeFinished(CPropertiesWindow* window, CProperty* property,
                                  bool committed) override;

    // A committed change of a "Video Properties" row, by its tag: the reduction, capacity and
    // keep-all take effect at the next opening, the rendering speed at once.
    void OnVideoPropertyCommitted(uint32_t tag);

    // Opens a video file or capture device as a new, unsaved project: what "Create Project..."
    // does after its dialog, and what the command line asks for. True when the project is open.
    bool OpenVideo(const CString& source);
    // Opens a project file (what "Open Project..." does after its dialog): the video it names and
    // the listeners' records. Any failure is reported and leaves no project open.
    bool OpenProjectFile(const CString& path);
    // Saves the project to path (what "Save Project..." does): written to a temporary file that
    // replaces the old one only when everything was written, so a failure keeps the old file.
    bool SaveProjectFile(const CString& path);
    const CString& GetProjectPath() const { return m_projectPath; }
    // Exports the processed video (what "Export Video..." does after its dialog): the whole video
    // runs through the pipeline into a file of this format (a description of the toolkit's output
    // file types) and codec. The file is written under a temporary name and takes its own name
    // only when complete, so a failed or cancelled export leaves an existing file alone. The file
    // gets the format's extension when it has none. True when the export started.
    bool StartExport(const CString& path, const CString& format, const CString& codec);
    // Stops a running export; the partial file is removed.
    void CancelExport();
    // The file an export writes to until it is complete (empty while none runs).
    const std::string& GetExportTemporaryPath() const { return m_exportTemporary; }
    // Where messages for the user go (a message box by default); tests collect them instead.
    using UserMessageSink = std::function<void(const QString& title, const QString& text)>;
    void SetUserMessageSink(UserMessageSink sink) { m_userMessage = std::move(sink); }

    // "Keep All Frames" set as a committed edit of its row would (for tools and benchmarks).
    void SetKeepAllFrames(bool keepAll);

    // For tests and diagnostics.
    CVideoToolkit* GetToolkit() const { return m_toolkit.get(); }
    CViewWindow* GetViewWindow() const { return m_view; }
    CPropertiesWindow* GetPropertiesWindow() const { return m_propertiesWindow; }
    int32_t GetImageBase() const { return m_imageBase; }
    int32_t GetRunPauseImage() const { return m_runPauseImage; }
    uint32_t GetFrameRateReduction() const { return m_frameRateReduction; }
    uint32_t GetQueueCapacity() const { return m_queueCapacity; }
    bool GetKeepAllFrames() const { return m_keepAllFrames; }
    double GetRenderingSpeed() const { return m_renderingSpeed; }

private:
    ~CVideoPC();

    // CViewWindowListener
    void OnViewSeek(int32_t frame) override;
    void OnViewMouse(int button, bool down, QPoint position) override;
    void OnViewTimer() override;

    void LoadResources();
    void CreatePropertiesWindow();
    // The rows show the variables again (after the rendering speed followed a new video).
    void RefreshProperties();
    // Paces the window sink at the rendering speed when the user chose one of their own.
    void ApplyRenderingSpeed();
    void DefineCommands();
    void UndefineCommands();

    void Run();
    void Pause();
    void SetRate(double rate);
    // After each change of running or open: the Run/Pause image, ready, the listeners and (when
    // asked) the core's commands.
    void UpdateState(bool refreshCore);
    // Opening (true) or closing (false) a project, once the toolkit has been paused or given up.
    void OnProjectOpenChanged(bool open);
    // Builds the toolkit of a new project in the fixed order and opens source (with the source
    // option) in it; on failure the toolkit is destroyed. Logged.
    bool BuildToolkit(const CString& source);
    void DestroyToolkit();
    // The application's transforms, or a pass-through when it installed none.
    void InstallProcessing(CVideoToolkit& toolkit);
    // Commands 0 to 3.
    void CreateProject();
    void OpenProject();
    void SaveProject();
    bool ExportVideo();
    // The end of an export run: the output goes back to the view, and the file is kept only when
    // it was completely written.
    void FinishExport(bool cancelled);
    // The window sink over the view's picture area for toolkit; false when it cannot be made.
    bool AttachWindowSink(CVideoToolkit& toolkit);
    void ShowExportProgress();
    // Closes whatever was half opened after a failed open.
    void FailOpen();
    void TellUser(const QString& title, const QString& text);
    // The slider and listeners after a source opened: range 0 .. frame count for a file, none for
    // a live source; position 0.
    void ResetSlider();
    // Reads the source's position into the slider (no seek).
    void ShowSourcePosition();
    bool IsLive() const;
    CWindowSink* GetWindowSink() const;

    CGUICoreInterface* m_core = nullptr;
    const int32_t m_frameRateStatusField;
    bool m_resourcesLoaded = false;
    int32_t m_imageBase = -1; // -1: no toolbar images

    // Owned through QPointer: the core re-parents the view and the tool window into its main
    // window, and both are taken back out and deleted here at Deactivate.
    QPointer<CViewWindow> m_view;
    QPointer<CPropertiesWindow> m_propertiesWindow;
    CVideoToolkitPtr m_toolkit;
    std::vector<CVideoPCListener*> m_listeners; // not owned
    QImage m_idleBitmap;

    CString m_projectPath;
    CString m_videoPath;
    // Records of a project file that no listener of ours took (another application's data): kept
    // and written back on save.
    std::vector<CProjectRecord> m_foreignRecords;
    UserMessageSink m_userMessage;

    // The export that runs: the chosen file, the temporary file, the progress window.
    CString m_exportPath;
    std::string m_exportTemporary;
    QPointer<QWidget> m_exportProgress;

    // The installed processing: the transforms, one reference each.
    std::vector<CTransform*> m_transforms;

    // "Video Properties".
    uint32_t m_frameRateReduction = 0;
    uint32_t m_queueCapacity = 1;
    bool m_keepAllFrames = true;
    double m_renderingSpeed = 0.0;
    double m_videoFrameRate = 0.0; // the rendering speed's default
    uint32_t m_propertyFlags = 0;

    // State flags, handed out by pointer.
    bool m_running = false;
    bool m_open = false;
    bool m_ready = false;
    bool m_exporting = false;
    bool m_notExporting = true; // enables creating and opening projects
    int32_t m_runPauseImage = -1;

    bool m_displayOption = false;
    bool m_sourceOption = false;
    bool m_commandsDefined = false;
};
