// Projects of the video processing core: building the toolkit of a new project and opening its
// video.
#include <QFileDialog>

#include "shared/trace.h"
#include "videopc/videopc.h"
#include "videotoolkit/videosource.h"
#include "videotoolkit/windowsink.h"

void CVideoPC::InstallProcessing(CVideoToolkit& toolkit)
{
    if (!m_transforms.empty()) {
        toolkit.SetTransforms(m_transforms);
        return;
    }
    // Nothing installed yet: the source's pictures go to the sink as they are, so that a video can
    // be watched before (or without) an analysis.
    toolkit.SetProcessing(CVideoToolkitInterface::pfRGB, CVideoToolkitInterface::ppUInt8,
                          CVideoToolkit::kInputSlot, CVideoToolkit::kInputSlot, {});
}

bool CVideoPC::BuildToolkit(const CString& source)
{
    DestroyToolkit();
    CVideoToolkitPtr toolkit(CreateVideoToolkit());
    toolkit->SetListener(this);
    toolkit->SetFrameRateReduction(m_frameRateReduction);
    toolkit->SetKeepAllFrames(m_keepAllFrames);
    toolkit->SetQueueCapacity(m_queueCapacity);
    if (m_view) {
        const CWindowRect area = m_view->GetPictureArea();
        if (!toolkit->OpenWindowSink(m_view, &area,
                                     m_displayOption ? CVideoToolkit::SmallPicture::Stretch
                                                     : CVideoToolkit::SmallPicture::KeepSize))
            return false; // logged by the toolkit
        if (auto* sink = dynamic_cast<CWindowSink*>(toolkit->GetSink())) {
            // The click position is where the last button went down, not where the mouse is now.
            QPointer<CViewWindow> view = m_view;
            sink->SetCursorSource([view]() -> QPoint {
                if (!view || !view->GetLastPressPosition())
                    return QPoint(-1000000, -1000000);
                return view->mapToGlobal(*view->GetLastPressPosition());
            });
        }
    }
    InstallProcessing(*toolkit);

    CVideoToolkit::CSourceOptions* options = toolkit->CreateSourceOptions(source);
    options->AddRef();
    if (auto* ffmpegOptions = dynamic_cast<CFFmpegSource::COptions*>(options))
        ffmpegOptions->SetSkipDeviceFilters(m_sourceOption);
    const bool opened = toolkit->OpenSource(source, options);
    options->Release();
    if (!opened)
        return false;
    m_toolkit = std::move(toolkit);
    if (m_view)
        m_view->SetToolkit(m_toolkit.get());
    return true;
}

void CVideoPC::DestroyToolkit()
{
    if (!m_toolkit)
        return;
    if (m_view) {
        m_view->StopTimer();
        m_view->SetToolkit(nullptr);
    }
    m_toolkit.reset();
    if (m_view)
        m_view->update();
}

void CVideoPC::ResetSlider()
{
    if (!m_view)
        return;
    const int32_t count = GetFrameCount();
    // A live source, or a file whose length is unknown, has no range.
    if (count > 0)
        m_view->SetSliderRange(0, count);
    else
        m_view->SetSliderRange(-1, -1);
    m_view->SetSliderPosition(0);
}

bool CVideoPC::OpenVideo(const CString& source)
{
    if (m_exporting)
        return false;
    Pause();
    m_projectPath.Empty();
    m_videoPath = source;
    // Pausing opens the pipeline: the source, the processing and the sink.
    if (!BuildToolkit(source) || !m_toolkit->Pause()) {
        KV_ERROR("Invalid video source.");
        DestroyToolkit();
        if (m_view)
            m_view->SetSliderRange(-1, -1);
        OnProjectOpenChanged(false);
        return false;
    }
    ResetSlider();
    bool loaded = true;
    for (CVideoPCListener* listener : m_listeners)
        if (!listener->LoadProjectData({}))
            loaded = false;
    const bool open = loaded && m_toolkit->Pause();
    if (!open) {
        DestroyToolkit();
        if (m_view)
            m_view->SetSliderRange(-1, -1);
    } else if (!IsLive()) {
        // The first frame is shown at once; a paused source delivers the frame a seek lands on.
        m_toolkit->SetPosition(0, CVideoToolkit::PositionMode::Absolute);
    }
    OnProjectOpenChanged(open);
    return open;
}

void CVideoPC::CreateProject()
{
    const QString path = QFileDialog::getOpenFileName(
        m_core ? m_core->GetMainWindow() : nullptr, "Select Video File", QString(),
        "Video Files (*.avi *.mpg *.mpeg *.wmv *.mp4 *.mov *.mkv *.webm *.ts);;All Files (*)");
    if (path.isEmpty())
        return;
    OpenVideo(CString(path.toStdString().c_str()));
}

void CVideoPC::OpenProject()
{
    KV_INFO("command " << int(cmdOpenProject));
}

void CVideoPC::SaveProject()
{
    KV_INFO("command " << int(cmdSaveProject));
}

bool CVideoPC::ExportVideo()
{
    KV_INFO("command " << int(cmdExportVideo));
    return false;
}

void CVideoPC::FinishExport()
{
    m_exporting = false;
    UpdateState(true);
}
