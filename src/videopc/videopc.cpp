/*
 * Implements the video processor plug-in. The core calls Initialize, then Activate to create the
 * view, the properties window and the commands from kCommands, then Deactivate to tear them down
 * before Release deletes the object. Commands and view events lead to a few private operations
 * (Run, Pause, Seek, SetRate) that act on the toolkit and then call UpdateState, which recomputes
 * m_ready, m_notExporting and the Run/Pause picture. The core and the application read these flags
 * through pointers, so each flag is updated in place. Property edits reach the toolkit through
 * OnVideoPropertyCommitted.
 */
#include "videopc/videopc.h"

#include <QFileInfo>
#include <QImage>
#include <QProgressDialog>
#include <QResource>

#include <algorithm>

#include <cerrno>
#include <cmath>
#include <unistd.h>

#include "platform/paths.h"
#include "shared/keytable.h"
#include "shared/propertieswindow.h"
#include "shared/propext.h"
#include "shared/trace.h"
#include "videopc/playbackrules.h"
#include "videotoolkit/windowsink.h"
#include "videotoolkit/windowsinkfactory.h"

namespace {

// Which state flag enables a command.
enum class Enable
{
    // DefineCommands maps this to m_notExporting, so even these commands are disabled while an
    // export runs.
    Always,
    Open,
    Ready,
    Running,
};

// Which toolbar picture a command shows (offsets into the strip).
enum class Image
{
    // Gives no picture; DefineCommands also gives none to any command when the strip failed to
    // load.
    None = -1,
    Create = 0,
    Open = 1,
    Save = 2,
    // Never added to m_imageBase: DefineCommands tests for it first and binds the command to
    // m_runPauseImage instead.
    RunPause = 100, // through the Run/Pause image index
};

// One row of kCommands: the arguments DefineCommand takes, plus the state flag that enables the
// command and the picture it shows.
struct CCommandEntry
{
    int32_t id;
    const char* text;
    const char* category;
    const char* description;
    // Either kMenu or kMenuAndToolbar, passed to the core unchanged.
    uint32_t flags;
    int keyCode;
    uint32_t modifiers;
    Enable enable;
    Image image;
};

constexpr uint32_t kMenu = 1;
constexpr uint32_t kMenuAndToolbar = 3;

// In the order they are defined (the menus keep that order).
constexpr CCommandEntry kCommands[] = {
    {CVideoPC::cmdCreateProject, "Create Project...", "File|Projects",
     "Create new video processing project", kMenuAndToolbar, 'N', kHotKeyCtrl, Enable::Always,
     Image::Create},
    {CVideoPC::cmdOpenProject, "Open Project...", "File|Projects",
     "Open existing video processing project", kMenuAndToolbar, 'O', kHotKeyCtrl, Enable::Always,
     Image::Open},
    {CVideoPC::cmdSaveProject, "Save Project...", "File|Projects",
     "Save current video processing project", kMenuAndToolbar, 'S', kHotKeyCtrl, Enable::Open,
     Image::Save},
    {CVideoPC::cmdExportVideo, "Export Video...", "File|Video", "Export video to file", kMenu, 'X',
     kHotKeyCtrl, Enable::Ready, Image::None},
    {CVideoPC::cmdRun, "Run Processing", "Control|Playback", "Run video processing operation",
     kMenu, 0, 0, Enable::Ready, Image::None},
    {CVideoPC::cmdPause, "Pause Processing", "Control|Playback", "Pause video processing operation",
     kMenu, 0, 0, Enable::Running, Image::None},
    {CVideoPC::cmdRunPause, "Run/Pause Processing", "Control|Playback",
     "Run or pause video processing operation", kMenuAndToolbar, kVkF1 + 4, 0, Enable::Open,
     Image::RunPause},
    {CVideoPC::cmdStepAhead, "Step Ahead", "Control|Playback", "Step to the next frame", kMenu, 0,
     0, Enable::Ready, Image::None},
    {CVideoPC::cmdStepBack, "Step Back", "Control|Playback", "Step to the previous frame", kMenu, 0,
     0, Enable::Ready, Image::None},
    {CVideoPC::cmdFaster, "Faster Playback", "Control|Playback Speed",
     "Increase playback speed by factor of sqrt(2).", kMenu, 0, 0, Enable::Open, Image::None},
    {CVideoPC::cmdSlower, "Slower Playback", "Control|Playback Speed",
     "Decrease playback speed by factor of sqrt(2).", kMenu, 0, 0, Enable::Open, Image::None},
    {CVideoPC::cmdRateNormal, "Normal", "Control|Playback Speed|Rate",
     "Set playback speed to normal.", kMenu, 0, 0, Enable::Open, Image::None},
    {CVideoPC::cmdRate50, "50%", "Control|Playback Speed|Rate", "Set playback speed to 50%.", kMenu,
     0, 0, Enable::Open, Image::None},
    {CVideoPC::cmdRate25, "25%", "Control|Playback Speed|Rate", "Set playback speed to 25%.", kMenu,
     0, 0, Enable::Open, Image::None},
    {CVideoPC::cmdRate12, "12%", "Control|Playback Speed|Rate", "Set playback speed to 12.5%.",
     kMenu, 0, 0, Enable::Open, Image::None},
};

// Passed to AddBitmap with the toolbar strip as the colour its pictures stand on.
constexpr uint32_t kMagenta = 0x00FF00FF; // 0x00BBGGRR
// The pause and run pictures in the strip. UpdateState adds these offsets to m_imageBase.
constexpr int32_t kPauseImageOffset = 3;
constexpr int32_t kRunImageOffset = 4;

} // namespace

CVideoPC::CVideoPC(int32_t frameRateStatusField) : m_frameRateStatusField(frameRateStatusField) {}

// The toolkit is destroyed first. Then the one reference per transform that SetTransforms took is
// released. The windows are deleted through their QPointers, which are null if already deleted,
// and deleting null does nothing.
CVideoPC::~CVideoPC()
{
    DestroyToolkit();
    for (CTransform* transform : m_transforms)
        transform->Release();
    delete m_propertiesWindow.data();
    delete m_view.data();
    // Unregistered under the same path used at registration, and only when that registration
    // succeeded.
    if (m_resourcesLoaded)
        QResource::unregisterResource(
            QString::fromStdString(Platform::GetProgramFolder() + kResourceFile));
}

void CVideoPC::AcceptMessage(CMessageParam& result, int message, CMessageParam, CMessageParam,
                             CMessageParam, CMessageParam, CMessageParam, CMessageParam)
{
    // Every message except pmQueryExit during an export gets an empty result.
    result = CMessageParam();
    // Leaving during an export would abandon a half-written file.
    if (message == pmQueryExit && m_exporting)
        result = CMessageParam::Bool(true);
}

CString CVideoPC::GetName()
{
    return kName;
}

bool CVideoPC::Initialize(CGUICoreInterface* core)
{
    m_core = core;
    // Resources load here, before Activate, so m_imageBase is known when the commands are defined.
    // UpdateState(false) sets the derived flags without asking the core to refresh menus that hold
    // no commands yet.
    InstallWindowSinkFactory();
    LoadResources();
    m_running = m_open = m_exporting = false;
    UpdateState(false);
    m_frameRateReduction = 0;
    m_queueCapacity = 1;
    m_keepAllFrames = true;
    return true;
}

void CVideoPC::LoadResources()
{
    const std::string path = Platform::GetProgramFolder() + kResourceFile;
    if (!QResource::registerResource(QString::fromStdString(path))) {
        // Qt does not say why; the file system does.
        const int code = ::access(path.c_str(), R_OK) == 0 ? EINVAL : errno;
        KV_ERROR("Pruser nepodarilo se nacist DLL resourcama. " << code);
        return;
    }
    // Set before the strip is read, so the destructor unregisters the resource even when the
    // picture is missing.
    m_resourcesLoaded = true;
    const QImage strip(kToolbarBitmap);
    if (strip.isNull()) {
        KV_ERROR("Pruser nepodarilo se nacist DLL resourcama. " << ENOENT);
        return;
    }
    // Without a core there is nowhere to register the pictures. The base then stays -1, and no
    // command gets a picture.
    m_imageBase = m_core ? m_core->AddBitmap(strip, kMagenta) : -1;
}

void CVideoPC::Release()
{
    // The destructor is private, so this is the only way to end the object. Nothing may touch it
    // after this call.
    delete this;
}

bool CVideoPC::CanDeactivate()
{
    return false;
}

void CVideoPC::Activate()
{
    // A view created here receives the idle bitmap stored earlier, so SetIdleBitmap may be called
    // before or after activation.
    auto* view = new CViewWindow(this, m_core ? m_core->GetMainWindow() : nullptr);
    view->resize(800, 600);
    view->SetIdleBitmap(m_idleBitmap);
    m_view = view;
    if (m_core)
        m_core->SetViewWindow(view, 1);
    CreatePropertiesWindow();
    DefineCommands();
}

void CVideoPC::Deactivate()
{
    // An export cut short leaves no half-written file behind.
    CancelExport();
    // The toolkit, whose window sink draws into the view, is destroyed before the view is deleted
    // at the end.
    DestroyToolkit();
    // Open and running are cleared without OnProjectOpenChanged: listeners get OnStateChanged but
    // no OnProjectOpened(false). No menu refresh is asked for, because the commands are undefined
    // next.
    if (m_open) {
        m_open = m_running = false;
        UpdateState(false);
    }
    UndefineCommands();
    if (m_propertiesWindow) {
        if (m_core)
            m_core->UnregisterToolWindow(m_propertiesWindow);
        delete m_propertiesWindow.data();
    }
    if (m_core)
        m_core->SetViewWindow(nullptr, 1);
    delete m_view.data();
}

bool CVideoPC::LoadConfiguration(const ByteVector&, bool)
{
    return true;
}

bool CVideoPC::SaveConfiguration(ByteVector&, bool)
{
    return true;
}

void CVideoPC::DefineCommands()
{
    // m_commandsDefined makes a second call do nothing. It also lets UndefineCommands skip when
    // nothing was defined.
    if (!m_core || m_commandsDefined)
        return;
    for (const CCommandEntry& entry : kCommands) {
        // The core keeps this pointer to a member flag and reads it later, so the flag must stay a
        // member updated in place.
        const bool* enable = nullptr;
        switch (entry.enable) {
        case Enable::Always:
            // Creating or opening a project would pull the pipeline from under an export.
            enable = &m_notExporting;
            break;
        case Enable::Open:
            enable = &m_open;
            break;
        case Enable::Ready:
            enable = &m_ready;
            break;
        case Enable::Running:
            enable = &m_running;
            break;
        }
        CCommandIcon icon;
        // The Run/Pause picture follows m_runPauseImage through a pointer, so UpdateState switches
        // it without redefining the command.
        if (entry.image == Image::RunPause) {
            icon.m_imageIndex = -1;
            icon.m_variableIndex = &m_runPauseImage;
            icon.m_useVariable = true;
        } else if (entry.image != Image::None && m_imageBase >= 0) {
            icon.m_imageIndex = m_imageBase + int32_t(entry.image);
        }
        m_core->DefineCommand(this, entry.text, entry.category, entry.description, entry.id,
                              entry.flags, entry.keyCode, entry.modifiers, enable, nullptr, icon,
                              nullptr, 0);
    }
    m_commandsDefined = true;
}

void CVideoPC::UndefineCommands()
{
    if (!m_core || !m_commandsDefined)
        return;
    for (const CCommandEntry& entry : kCommands)
        m_core->UndefineCommand(this, entry.id);
    m_commandsDefined = false;
}

void CVideoPC::ExecuteCommand(int localId)
{
    // Each command checks its state again, here or in Run, Pause, Seek and SetRate, so a command
    // whose flag no longer allows it does nothing.
    switch (localId) {
    case cmdCreateProject:
        CreateProject();
        break;
    case cmdOpenProject:
        OpenProject();
        break;
    case cmdSaveProject:
        SaveProject();
        break;
    case cmdExportVideo:
        if (m_ready)
            ExportVideo();
        break;
    case cmdRun:
        Run();
        break;
    case cmdPause:
        Pause();
        break;
    case cmdRunPause:
        if (m_running)
            Pause();
        else
            Run();
        break;
    case cmdStepAhead:
    case cmdStepBack:
        if (m_ready)
            Seek(localId == cmdStepAhead ? 1 : -1, false);
        break;
    case cmdFaster:
    case cmdSlower:
        // StepRate derives the new rate from the current one. If IsValidRate refuses the result,
        // SetRate logs a warning and keeps the old rate.
        if (m_open && m_toolkit)
            SetRate(VideoPCRules::StepRate(m_toolkit->GetRate(),
                                           localId == cmdFaster ? VideoPCRules::kFasterFactor
                                                                : VideoPCRules::kSlowerFactor));
        break;
    case cmdRateNormal:
        SetRate(1.0);
        break;
    case cmdRate50:
        SetRate(0.5);
        break;
    case cmdRate25:
        SetRate(0.25);
        break;
    case cmdRate12:
        SetRate(0.12);
        break;
    // Unknown ids are only logged.
    default:
        KV_INFO("command " << localId);
        break;
    }
}

void CVideoPC::Run()
{
    // Does nothing when already running, without an open project or toolkit, or during an export.
    if (m_running || !m_open || !m_toolkit || m_exporting)
        return;
    const bool live = IsLive();
    // Playback resumes from the frame shown, wherever the slider left the source.
    if (!live)
        m_toolkit->SetPosition(0, CVideoToolkit::PositionMode::Relative);
    if (!m_toolkit->Run())
        return; // logged by the toolkit; the state stays paused
    // The timer also runs for a live source: the slider has nothing to show then, but the status
    // bar shows the processing rate.
    if (m_view)
        m_view->StartTimer();
    m_running = true;
    UpdateState(true);
}

void CVideoPC::Pause()
{
    if (!m_running)
        return;
    if (m_toolkit)
        m_toolkit->Pause();
    if (m_view)
        m_view->StopTimer();
    m_running = false;
    // With the timer stopped, this is the last slider update: it puts the slider on the frame
    // where the source halted.
    ShowSourcePosition();
    UpdateState(true);
}

void CVideoPC::SetRate(double rate)
{
    if (!m_open || !m_toolkit)
        return;
    if (!VideoPCRules::IsValidRate(rate)) {
        KV_WARNING("Playback rate " << rate << " is outside 1/16 to 16; it stays "
                                    << m_toolkit->GetRate() << ".");
        return;
    }
    m_toolkit->SetRate(rate);
}

void CVideoPC::UpdateState(bool refreshCore)
{
    // With m_imageBase 10, running shows picture 13 (pause) and paused shows 14 (run). Without a
    // strip, the picture stays -1.
    if (m_imageBase >= 0)
        m_runPauseImage = m_imageBase + (m_running ? kPauseImageOffset : kRunImageOffset);
    // An export runs the pipeline without running being set: nothing that needs a stopped video
    // may start meanwhile.
    m_ready = m_open && !m_running && !m_exporting;
    // Kept as a separate bool because commands take a pointer to a flag, not an expression.
    m_notExporting = !m_exporting;
    for (CVideoPCListener* listener : m_listeners)
        listener->OnStateChanged();
    // Initialize passes false, because the core has no commands to refresh at that point.
    if (refreshCore && m_core)
        m_core->RefreshMenus();
}

void CVideoPC::OnProjectOpenChanged(bool open)
{
    m_open = open;
    // On close, a toolkit that still exists gets a fresh window sink over the view's picture area
    // with the current stretch choice. The slider gets the range -1..-1, the same values
    // GetSliderRange reports without a view.
    if (!open) {
        if (m_view) {
            if (m_toolkit) {
                const CWindowRect area = m_view->GetPictureArea();
                m_toolkit->OpenWindowSink(m_view, &area,
                                          m_displayOption ? CVideoToolkit::SmallPicture::Stretch
                                                          : CVideoToolkit::SmallPicture::KeepSize);
            }
            m_view->SetSliderRange(-1, -1);
            m_view->SetSliderPosition(0);
        }
    } else if (m_toolkit) {
        // On open, the rendering speed resets to the video's own frame rate, which is also the
        // spinner's default.
        m_videoFrameRate = m_toolkit->GetFrameRate();
        m_renderingSpeed = m_videoFrameRate;
        KV_INFO("Project opened: " << m_videoPath.c_str() << ", " << GetFrameCount()
                                   << " frames at " << m_videoFrameRate << " fps");
    }
    for (CVideoPCListener* listener : m_listeners)
        listener->OnProjectOpened(open);
    // In both cases the project ends up paused with the timer stopped, before UpdateState and the
    // property rows show the new values.
    m_running = false;
    if (m_view)
        m_view->StopTimer();
    UpdateState(true);
    RefreshProperties();
    if (m_view)
        m_view->update();
}

// ---- the interface the application uses

void CVideoPC::SetIdleBitmap(const QImage& bitmap)
{
    // Stored so that a view created later by Activate receives it as well.
    m_idleBitmap = bitmap;
    if (m_view)
        m_view->SetIdleBitmap(bitmap);
}

void CVideoPC::AddListener(CVideoPCListener* listener)
{
    // A null listener is refused. The same listener added twice is called twice.
    KV_CHECK(listener, return );
    m_listeners.push_back(listener);
}

bool CVideoPC::SetTransforms(const std::vector<CTransform*>& transforms)
{
    // Every pointer is checked before any reference changes, so a null entry leaves the old
    // transforms installed.
    for (CTransform* transform : transforms)
        KV_CHECK(transform, return false);
    // New references are taken before the old ones are released, so a transform present in both
    // lists never drops to zero in between.
    for (CTransform* transform : transforms)
        transform->AddRef();
    for (CTransform* transform : m_transforms)
        transform->Release();
    m_transforms = transforms;
    if (m_toolkit && !m_exporting) {
        // Installing closes the pipeline; the open project comes back paused on the frame it
        // showed, at the user's rendering speed.
        Pause();
        // A live source has no position to restore, which is marked by -1.
        const int32_t position = IsLive() ? -1 : m_toolkit->GetPosition();
        InstallProcessing(*m_toolkit);
        // The frame and the rendering speed are restored only when the rebuilt pipeline accepts
        // Pause.
        if (m_open && m_toolkit->Pause()) {
            if (position >= 0)
                m_toolkit->SetPosition(position, CVideoToolkit::PositionMode::Absolute);
            ApplyRenderingSpeed();
        }
    }
    return true;
}

void CVideoPC::ApplyRenderingSpeed()
{
    // A pipeline that opens paces its sink at the video's rate; the user's choice stands.
    if (m_renderingSpeed != m_videoFrameRate)
        OnVideoPropertyCommitted(tagRenderingSpeed);
}

CVideoPC::CFrameProcessor* CVideoPC::CreateTransformWrapper(const CString& inputSlot,
                                                            const CString& outputSlot,
                                                            CTransform* transform)
{
    // Without a toolkit there is no project to build a wrapper for, so the result is null.
    if (!m_toolkit)
        return nullptr;
    return m_toolkit->CreateTransformWrapper(inputSlot, outputSlot, transform);
}

bool CVideoPC::SetFrameProcessors(CImageFormat format, CPrecision precision,
                                  const CString& inputSlot, const CString& outputSlot,
                                  const std::vector<CFrameProcessor*>& processors)
{
    if (!m_toolkit)
        return false;
    return m_toolkit->SetProcessing(format, precision, inputSlot, outputSlot, processors);
}

void CVideoPC::SetSourceOption(bool flag)
{
    m_sourceOption = flag;
}

void CVideoPC::GetWaitHandles(std::vector<Platform::CWaitable*>& handles)
{
    if (m_toolkit)
        m_toolkit->GetWaitHandles(handles);
}

void CVideoPC::ProcessEvents(Platform::CWaitable* signalled)
{
    if (m_toolkit)
        m_toolkit->ProcessEvents(signalled);
}

int32_t CVideoPC::GetFrameCount()
{
    // Asked before the open flag is set (while a project file is read), so the toolkit decides.
    if (!m_toolkit || !m_toolkit->GetSource() || IsLive())
        return -1;
    const int32_t count = m_toolkit->GetDuration();
    // A negative duration becomes -1, the same value returned for no source or a live source.
    return count >= 0 ? count : -1;
}

int32_t CVideoPC::GetPosition()
{
    if (!m_toolkit || !m_toolkit->GetSource())
        return -1;
    return m_toolkit->GetPosition();
}

void CVideoPC::Seek(int32_t offset, bool absolute)
{
    // An export runs the whole video once; a seek would cut frames out of the file.
    if (!m_toolkit || !m_toolkit->GetSource() || IsLive() || m_exporting)
        return;
    // Relative offsets are added in 64 bits so they cannot overflow, then clamped. With 100 frames
    // at position 98, an offset of +5 gives 99 and -200 gives 0. With an unknown count, only the
    // lower bound applies.
    int64_t target = offset;
    if (!absolute) {
        const int32_t position = m_toolkit->GetPosition();
        if (position < 0)
            return;
        target += position;
    }
    const int32_t count = GetFrameCount();
    if (count > 0 && target > count - 1)
        target = count - 1;
    if (target < 0)
        target = 0;
    m_toolkit->SetPosition(int32_t(target), CVideoToolkit::PositionMode::Absolute);
    // Listeners are told directly, because no flag changed and UpdateState is not called.
    for (CVideoPCListener* listener : m_listeners)
        listener->OnStateChanged();
    ShowSourcePosition();
}

double CVideoPC::GetFrameRate()
{
    if (!m_toolkit || !m_toolkit->GetSource())
        return 0.0;
    return m_toolkit->GetFrameRate();
}

bool CVideoPC::GetClickPosition(double& x, double& y)
{
    // Coordinates exist only after a press in the view; the toolkit supplies them.
    if (!m_toolkit || !m_view || !m_view->GetLastPressPosition())
        return false;
    return m_toolkit->GetCursorPosition(x, y);
}

void CVideoPC::GetStateFlags(const bool** running, const bool** open, const bool** ready,
                             const bool** exporting)
{
    // Any null argument is skipped. The pointers stay valid for the object's life and reflect
    // every later UpdateState.
    if (running)
        *running = &m_running;
    if (open)
        *open = &m_open;
    if (ready)
        *ready = &m_ready;
    if (exporting)
        *exporting = &m_exporting;
}

void CVideoPC::GetSliderRange(int32_t& low, int32_t& high)
{
    if (!m_view) {
        low = high = -1;
        return;
    }
    std::tie(low, high) = m_view->GetSliderRange();
}

void CVideoPC::SetSliderMarks(const std::vector<std::pair<int32_t, int32_t>>& ranges)
{
    if (m_view)
        m_view->SetSliderMarks({ranges.begin(), ranges.end()});
}

void CVideoPC::Redisplay()
{
    // The same relative seek of 0 that Run uses, refused for live sources and during an export.
    if (!m_toolkit || !m_toolkit->GetSource() || IsLive() || m_exporting)
        return;
    m_toolkit->SetPosition(0, CVideoToolkit::PositionMode::Relative);
}

void CVideoPC::SetDisplayOption(bool flag)
{
    // Stored for window sinks made later, and applied at once to the current one.
    m_displayOption = flag;
    if (CWindowSink* sink = GetWindowSink())
        sink->SetStretchSmall(flag);
}

CString CVideoPC::GetVideoPath()
{
    return m_videoPath;
}

// ---- toolkit and view

void CVideoPC::OnEndOfVideo()
{
    // During an export, the end of the video means the file is complete, so FinishExport keeps it.
    if (m_exporting) {
        FinishExport(false);
        return;
    }
    if (m_view) {
        m_view->StopTimer();
        // Outside an export, the slider jumps to its upper end and the state returns to paused.
        m_view->SetSliderPosition(m_view->GetSliderRange().second);
    }
    m_running = false;
    UpdateState(true);
}

void CVideoPC::OnViewSeek(int32_t frame)
{
    Seek(frame, true);
}

void CVideoPC::OnViewMouse(int button, bool down, QPoint position)
{
    for (CVideoPCListener* listener : m_listeners)
        listener->OnViewMouse(button, down, position);
}

void CVideoPC::OnViewTimer()
{
    if (!m_toolkit)
        return;
    ShowSourcePosition();
    if (m_exporting && m_exportProgress) {
        // Stored as a QWidget, so the cast finds the dialog; for any other widget the progress is
        // not touched.
        if (auto* progress = qobject_cast<QProgressDialog*>(m_exportProgress.data())) {
            const int32_t position = m_toolkit->GetPosition();
            // At position 41 of a 100-frame export, the bar shows 42 and the label reads frame 42
            // of 100. A negative position leaves the bar as it is and labels frame 0.
            if (position >= 0)
                progress->setValue(std::min(position + 1, progress->maximum()));
            progress->setLabelText(QString("Exporting frame %1 of %2...")
                                       .arg(std::max(position + 1, 0))
                                       .arg(progress->maximum()));
        }
    }
    // The processing rate is shown only when a status field was given at construction.
    if (m_frameRateStatusField != kNoStatusField && m_core)
        m_core->SetStatusText(
            m_frameRateStatusField,
            CString(VideoPCRules::FormatProcessingRate(m_toolkit->GetFrameTime()).c_str()));
}

void CVideoPC::ShowSourcePosition()
{
    // Reads the position only and never seeks. Nothing is shown for a live source or when no
    // source is open.
    if (!m_view || !m_toolkit || !m_toolkit->GetSource() || IsLive())
        return;
    const int32_t position = m_toolkit->GetPosition();
    if (position >= 0)
        m_view->SetSliderPosition(position);
}

bool CVideoPC::IsLive() const
{
    return m_toolkit && m_toolkit->IsLive();
}

CWindowSink* CVideoPC::GetWindowSink() const
{
    // Null when there is no toolkit or when its sink is not a window sink.
    return m_toolkit ? dynamic_cast<CWindowSink*>(m_toolkit->GetSink()) : nullptr;
}

// ---- "Video Properties"

namespace {

// Unsigned settings with a closed range: text outside it is refused by the editor (red, beep).
using CBoundedUIntProperty = TNumberProperty<uint32_t, TRangeValidator<uint32_t>>;

// The rendering speed: 0 (frames shown as they come) or from 1 to 1000 frames per second.
struct CRenderingSpeedValidator
{
    bool operator()(double value) const { return VideoPCRules::IsValidRenderingSpeed(value); }
};
using CRenderingSpeedProperty = TNumberProperty<double, CRenderingSpeedValidator>;

} // namespace

void CVideoPC::CreatePropertiesWindow()
{
    // Each row binds to a member by pointer and shares m_propertyFlags. The spinner bounds match
    // the validator bounds, so typed and spun values obey the same range.
    auto* window = new CPropertiesWindow("Video Properties");
    window->setObjectName("Video Properties");
    window->setAccessibleName("Video Properties");
    window->resize(200, 200);
    window->AddItem(
        std::make_unique<CPropertyBlockHeader>("Quality Control", "Quality control options."));
    window->AddItem(std::make_unique<CBoundedUIntProperty>(
        "Frame Rate Reduction",
        "Controls the frame rate reduction. Defined in powers of two. It may require to re-open "
        "the video file to take the effect.",
        tagFrameRateReduction, &m_propertyFlags,
        std::make_unique<TNumericSpinner<uint32_t>>(&m_frameRateReduction, 0u,
                                                    VideoPCRules::kMaxFrameRateReduction),
        &m_frameRateReduction, RangeValidator<uint32_t>(0u, VideoPCRules::kMaxFrameRateReduction)));
    window->AddItem(std::make_unique<CBoundedUIntProperty>(
        "Queue Capacity",
        "Capacity of the input sample queue. It may require to re-open the video file to take "
        "the effect.",
        tagQueueCapacity, &m_propertyFlags,
        std::make_unique<TNumericSpinner<uint32_t>>(
            &m_queueCapacity, VideoPCRules::kMinQueueCapacity, VideoPCRules::kMaxQueueCapacity),
        &m_queueCapacity,
        RangeValidator<uint32_t>(VideoPCRules::kMinQueueCapacity,
                                 VideoPCRules::kMaxQueueCapacity)));
    window->AddItem(std::make_unique<CBoolChoiceProperty>(
        "Keep All Frames",
        "Instead of throwing away the oldest sample from the overloaded input queue the video "
        "source is blocked until there is a free space in the queue. It may require to re-open "
        "the video file to take the effect.",
        tagKeepAllFrames, &m_propertyFlags, nullptr, &m_keepAllFrames,
        CBoolChoiceProperty::Choices{{"true", true}, {"false", false}}));
    window->AddItem(std::make_unique<CRenderingSpeedProperty>(
        "Rendering Speed [fps]",
        "Speed of the rendering, if set to zero samples are displayed immediately as they arrive "
        "(the speed is limited only by CPU processing power). Use right click on spinner to reset "
        "to default vaulue. The change take the effect immediately.",
        tagRenderingSpeed, &m_propertyFlags,
        std::make_unique<TNumericSpinner<double>>(
            &m_renderingSpeed, 0.0, VideoPCRules::kMaxRenderingSpeed,
            IndirectValue(&m_videoFrameRate),
            TNumericSpinner<double>::Rules{{{1.0, 1.0}, {1.0, 100.0}, {100.0, 1.0}}}),
        &m_renderingSpeed, CRenderingSpeedValidator{}));
    // The window reports committed edits back through OnPropertyChangeFinished.
    window->AddListener(this);
    m_propertiesWindow = window;
    if (m_core)
        m_core->RegisterToolWindow(window, "Video Properties", "Video", -1, "Video Properties");
}

void CVideoPC::RefreshProperties()
{
    if (m_propertiesWindow)
        m_propertiesWindow->RefreshValues();
}

void CVideoPC::OnPropertyChanging(CPropertiesWindow*, CProperty*) {}

void CVideoPC::OnPropertyChanged(CPropertiesWindow*, CProperty*) {}

void CVideoPC::OnPropertyChangeFinished(CPropertiesWindow*, CProperty* property, bool committed)
{
    // Only committed edits reach the toolkit. Cancelled edits and the intermediate changing and
    // changed calls are ignored.
    if (committed && property)
        OnVideoPropertyCommitted(property->GetTag());
}

void CVideoPC::SetKeepAllFrames(bool keepAll)
{
    // The row is refreshed first, then the change follows the same path as an edit of the row.
    m_keepAllFrames = keepAll;
    RefreshProperties();
    OnVideoPropertyCommitted(tagKeepAllFrames);
}

void CVideoPC::OnVideoPropertyCommitted(uint32_t tag)
{
    switch (tag) {
    case tagFrameRateReduction:
        // Without a toolkit, the value is only stored in its member.
        if (m_toolkit)
            m_toolkit->SetFrameRateReduction(m_frameRateReduction);
        break;
    case tagQueueCapacity:
        if (m_toolkit)
            m_toolkit->SetQueueCapacity(m_queueCapacity);
        break;
    case tagKeepAllFrames:
        if (m_toolkit)
            m_toolkit->SetKeepAllFrames(m_keepAllFrames);
        break;
    case tagRenderingSpeed:
        // A spinner drag can stop between 0 and 1 fps, where one frame would hold the pipeline
        // (and a pause) for seconds: the slowest pace is 1 fps.
        if (m_renderingSpeed > 0.0 && m_renderingSpeed < VideoPCRules::kMinRenderingSpeed) {
            // A drag that stops at 0.4, for example, becomes kMinRenderingSpeed and the row is
            // refreshed. A speed of 0 stays 0.
            m_renderingSpeed = VideoPCRules::kMinRenderingSpeed;
            RefreshProperties();
        }
        // Applied at once to the window sink; while no window sink exists, the speed is only
        // stored.
        if (CWindowSink* sink = GetWindowSink())
            sink->SetFrameRate(m_renderingSpeed);
        break;
    default:
        break;
    }
}
