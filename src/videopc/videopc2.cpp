// Projects of the video processing core: building the toolkit of a new project, opening its video,
// project files, and the export.
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/trace.h"
#include "videopc/createprojectdialog.h"
#include "videopc/exportdialog.h"
#include "videopc/videopc.h"
#include "videotoolkit/avisinkiface.h"
#include "videotoolkit/videosource.h"
#include "videotoolkit/windowsink.h"

namespace {

// Qt file-dialog filter with two entries separated by ";;", shared by the open and the save
// dialogs.
const char* const kProjectFilter = "Video Project Files (*.vp);;All Files (*)";

// Closes a descriptor when it goes out of scope.
struct CFd
{
    // -1 means there is nothing to close; SaveProjectFile closes the descriptor itself and then
    // sets -1 so the destructor does not close it again.
    int fd = -1;
    ~CFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// With transforms present they replace any processing; otherwise the chain runs from the input
// slot back to the input slot with no processors, so frames reach the sink unchanged.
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

// Any previous toolkit is destroyed first, so after a failure m_toolkit is empty. The new toolkit
// takes the stored settings, the window sink and the processing before its source is opened. The
// source options are reference counted: AddRef keeps them alive across OpenSource and Release
// gives them up afterwards. The toolkit becomes m_toolkit, and reaches the view, only when the
// source opened.
bool CVideoPC::BuildToolkit(const CString& source)
{
    DestroyToolkit();
    CVideoToolkitPtr toolkit(CreateVideoToolkit());
    toolkit->SetListener(this);
    toolkit->SetFrameRateReduction(m_frameRateReduction);
    toolkit->SetKeepAllFrames(m_keepAllFrames);
    toolkit->SetQueueCapacity(m_queueCapacity);
    // Without a view no window sink is attached; with a view, a failed attach aborts the build.
    if (m_view && !AttachWindowSink(*toolkit))
        return false;
    InstallProcessing(*toolkit);

    CVideoToolkit::CSourceOptions* options = toolkit->CreateSourceOptions(source);
    options->AddRef();
    // Only FFmpeg source options take m_sourceOption; other option types never see it.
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

// The view's timer is stopped and the view is detached before the toolkit is freed, so the view
// holds no pointer to a destroyed toolkit; the update then repaints it without one.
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

// A 250-frame file gives the range 0..250; a count of 0 or -1 gives (-1, -1). The position always
// returns to 0.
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

// Leaves the core with no toolkit, no foreign records and no slider range, then reports the
// project as closed. m_videoPath and m_projectPath keep what the failed open set.
void CVideoPC::FailOpen()
{
    DestroyToolkit();
    m_foreignRecords.clear();
    if (m_view)
        m_view->SetSliderRange(-1, -1);
    OnProjectOpenChanged(false);
}

// A registered message callback replaces the message box entirely; the box is parented to the main
// window when a GUI core exists.
void CVideoPC::TellUser(const QString& title, const QString& text)
{
    if (m_userMessage) {
        m_userMessage(title, text);
        return;
    }
    QMessageBox::warning(m_core ? m_core->GetMainWindow() : nullptr, title, text);
}

// Refused during an export. The project path is cleared, so a later SaveProject asks for a file
// name. Every listener receives empty data, and the first listener that returns false ends the
// open through FailOpen. The pipeline is paused a second time after all listeners have loaded, and
// only then does the seek to frame 0 happen.
bool CVideoPC::OpenVideo(const CString& source)
{
    if (m_exporting)
        return false;
    Pause();
    m_projectPath.Empty();
    m_foreignRecords.clear();
    m_videoPath = source;
    // Pausing opens the pipeline: the source, the processing and the sink.
    if (!BuildToolkit(source) || !m_toolkit->Pause()) {
        KV_ERROR("Invalid video source.");
        FailOpen();
        return false;
    }
    ResetSlider();
    for (CVideoPCListener* listener : m_listeners) {
        if (!listener->LoadProjectData({})) {
            FailOpen();
            return false;
        }
    }
    if (!m_toolkit->Pause()) {
        FailOpen();
        return false;
    }
    // The first frame is shown at once; a paused source delivers the frame a seek lands on.
    if (!IsLive())
        m_toolkit->SetPosition(0, CVideoToolkit::PositionMode::Absolute);
    OnProjectOpenChanged(true);
    return true;
}

// The whole file is read into memory before parsing, and the descriptor is closed when the block
// ends. Each failure, whether in reading, parsing, opening the video, loading a listener or the
// final pause, goes through FailOpen.
bool CVideoPC::OpenProjectFile(const CString& path)
{
    if (m_exporting)
        return false;
    Pause();
    m_projectPath = path;
    m_foreignRecords.clear();

    std::vector<uint8_t> bytes;
    {
        CFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
        if (file.fd < 0) {
            KV_ERROR("Cannot open " << path.c_str());
            FailOpen();
            return false;
        }
        struct stat info = {};
        // Only regular files are accepted; fstat rejects directories, pipes and devices before
        // their size is used.
        if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            KV_ERROR("Cannot get size of file " << path.c_str());
            FailOpen();
            return false;
        }
        // The size is checked before resize, so an oversized file is never allocated.
        if (size_t(info.st_size) > ProjectFile::kMaxFileSize) {
            KV_ERROR(ProjectFile::kInvalidFile);
            FailOpen();
            return false;
        }
        bytes.resize(size_t(info.st_size));
        size_t done = 0;
        // A read interrupted by a signal (EINTR) is retried; an error or an early end of file
        // leaves done short, and the check below then fails the open.
        while (done < bytes.size()) {
            const ssize_t got = ::read(file.fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += size_t(got);
        }
        if (done != bytes.size()) {
            KV_ERROR("Cannot read project from file " << path.c_str());
            FailOpen();
            return false;
        }
    }

    CProjectContents contents;
    std::string error;
    if (!ProjectFile::Parse(bytes.data(), bytes.size(), contents, error)) {
        KV_ERROR(error);
        FailOpen();
        return false;
    }
    // The video path comes from the project file, not from the file's own location.
    m_videoPath = contents.source;
    if (!BuildToolkit(contents.source) || !m_toolkit->Pause()) {
        KV_ERROR("Invalid video file.");
        FailOpen();
        return false;
    }
    ResetSlider();

    // served marks listeners that received at least one record. Records whose name matches no
    // listener are collected in foreign, and SaveProjectFile writes them back unchanged. With two
    // listeners of the same name, only the first ever receives records.
    std::vector<bool> served(m_listeners.size(), false);
    std::vector<CProjectRecord> foreign;
    for (CProjectRecord& record : contents.records) {
        size_t index = 0;
        while (index < m_listeners.size() &&
               !(m_listeners[index]->GetListenerName() == record.name))
            ++index;
        if (index == m_listeners.size()) {
            foreign.push_back(std::move(record));
            continue;
        }
        // A second record of the same name goes to the same listener, as it always has.
        served[index] = true;
        if (!m_listeners[index]->LoadProjectData(record.data)) {
            KV_ERROR("The project data of " << record.name.c_str() << " cannot be loaded.");
            FailOpen();
            return false;
        }
    }
    // Listeners with no record get empty data, just as OpenVideo gives every listener.
    for (size_t i = 0; i < m_listeners.size(); ++i) {
        if (!served[i] && !m_listeners[i]->LoadProjectData({})) {
            KV_ERROR("The project data of " << m_listeners[i]->GetListenerName().c_str()
                                            << " cannot be loaded.");
            FailOpen();
            return false;
        }
    }
    if (!m_toolkit->Pause()) {
        FailOpen();
        return false;
    }
    // Foreign records are stored only once the open has fully succeeded; every failure path clears
    // them through FailOpen.
    m_foreignRecords = std::move(foreign);
    if (!IsLive())
        m_toolkit->SetPosition(0, CVideoToolkit::PositionMode::Absolute);
    OnProjectOpenChanged(true);
    return true;
}

// Each listener contributes one record, and a listener returning empty data is left out. Foreign
// records from the opened file follow in their stored order. The first listener that fails stops
// the save before anything is written.
bool CVideoPC::SaveProjectFile(const CString& path)
{
    CProjectContents contents;
    contents.source = m_videoPath;
    for (CVideoPCListener* listener : m_listeners) {
        CProjectRecord record;
        record.name = listener->GetListenerName();
        if (!listener->SaveProjectData(record.data)) {
            KV_ERROR("Nepodarilo se ulozit data listeneru " << record.name.c_str());
            TellUser("Save Project", QString("The project was not saved: the data of %1 could "
                                             "not be gathered.")
                                         .arg(QString::fromUtf8(record.name.c_str())));
            return false;
        }
        if (!record.data.empty())
            contents.records.push_back(std::move(record));
    }
    for (const CProjectRecord& record : m_foreignRecords)
        contents.records.push_back(record);
    const std::vector<uint8_t> bytes = ProjectFile::Build(contents);

    // Written beside the target and renamed over it only when complete, so that a failure (a full
    // disk, a crash) leaves the old file as it was.
    std::string temporary = std::string(path.c_str()) + ".XXXXXX";
    // mkstemp replaces the XXXXXX with a unique suffix and creates the file with mode 0600, which
    // is why fchmod below widens it to 0644.
    CFd file{::mkstemp(temporary.data())};
    if (file.fd < 0) {
        KV_ERROR("Nepodarilo se otevrit " << path.c_str() << " pro zapis");
        TellUser("Save Project", QString("Cannot write %1.").arg(QString::fromUtf8(path.c_str())));
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(file.fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += size_t(put);
    }
    // The steps short-circuit: fchmod, fsync and close run only after a complete write. fsync puts
    // the data on disk before rename exposes the file under the target name.
    const bool written = done == bytes.size() && ::fchmod(file.fd, 0644) == 0 &&
                         ::fsync(file.fd) == 0 && ::close(file.fd) == 0;
    file.fd = -1;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        KV_ERROR("Nepodarilo se zapsat project do " << path.c_str());
        std::remove(temporary.c_str());
        TellUser("Save Project", QString("Cannot write %1.").arg(QString::fromUtf8(path.c_str())));
        return false;
    }
    // Remembered so that the next SaveProject writes here without asking.
    m_projectPath = path;
    return true;
}

// Refused during an export. The dialog lists the capture devices FFmpeg finds, and the chosen
// source goes to OpenVideo.
void CVideoPC::CreateProject()
{
    if (m_exporting)
        return;
    std::vector<CString> devices;
    CFFmpegSource::EnumCaptureDevices(devices);
    CCreateProjectDialog dialog(devices, m_core ? m_core->GetMainWindow() : nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return;
    OpenVideo(dialog.GetSource());
}

// An empty path means the dialog was cancelled.
void CVideoPC::OpenProject()
{
    if (m_exporting)
        return;
    const QString path =
        QFileDialog::getOpenFileName(m_core ? m_core->GetMainWindow() : nullptr,
                                     "Open Video Project File", QString(), kProjectFilter);
    if (path.isEmpty())
        return;
    OpenProjectFile(CString(path.toStdString().c_str()));
}

// A file name is asked for only when the project has none yet. The default suffix adds ".vp" when
// the chosen name has no extension.
void CVideoPC::SaveProject()
{
    if (!m_open)
        return;
    CString path = m_projectPath;
    if (path.IsEmpty()) {
        QFileDialog dialog(m_core ? m_core->GetMainWindow() : nullptr, "Save Video Project File",
                           QString(), kProjectFilter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("vp");
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        path = CString(dialog.selectedFiles().front().toStdString().c_str());
    }
    SaveProjectFile(path);
}

// The dialog asks for codecs per chosen format through the lambda, which uses the current toolkit.
// The format index is checked against the list, the codec index only for being non-negative, and
// the format's name is what StartExport receives.
bool CVideoPC::ExportVideo()
{
    if (!m_ready || m_exporting || !m_toolkit)
        return false;
    std::vector<CVideoToolkit::CFileType> formats;
    m_toolkit->GetOutputFileTypes(formats);
    CVideoToolkit* toolkit = m_toolkit.get();
    CExportDialog dialog(
        formats,
        [toolkit](const CString& format) {
            std::vector<CString> codecs;
            toolkit->EnumCompressors(format, codecs);
            return codecs;
        },
        m_core ? m_core->GetMainWindow() : nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const int format = dialog.GetFormatIndex();
    if (format < 0 || size_t(format) >= formats.size() || dialog.GetCodecIndex() < 0 ||
        dialog.GetPath().IsEmpty())
        return false;
    return StartExport(dialog.GetPath(), formats[size_t(format)].first, dialog.GetCodec());
}

// The picture stretches or keeps its size according to m_displayOption. The cursor source reads
// the view through a QPointer. A destroyed view, or one with no recorded press, yields the point
// (-1000000, -1000000); otherwise the press position is mapped to global coordinates.
bool CVideoPC::AttachWindowSink(CVideoToolkit& toolkit)
{
    if (!m_view)
        return false;
    const CWindowRect area = m_view->GetPictureArea();
    if (!toolkit.OpenWindowSink(m_view, &area,
                                m_displayOption ? CVideoToolkit::SmallPicture::Stretch
                                                : CVideoToolkit::SmallPicture::KeepSize))
        return false; // logged by the toolkit
    if (auto* sink = dynamic_cast<CWindowSink*>(toolkit.GetSink())) {
        // The click position is where the last button went down, not where the mouse is now.
        QPointer<CViewWindow> view = m_view;
        sink->SetCursorSource([view]() -> QPoint {
            if (!view || !view->GetLastPressPosition())
                return QPoint(-1000000, -1000000);
            return view->mapToGlobal(*view->GetLastPressPosition());
        });
    }
    return true;
}

// Refused for live sources and for videos without a frame rate. The format is found by name in the
// toolkit's list; with duplicate names, the last match is used. The toolkit writes into a hidden
// temporary file in the target's folder, and FinishExport renames it. On success, the main window
// is disabled and the export flags, status text and progress window are set.
bool CVideoPC::StartExport(const CString& path, const CString& format, const CString& codec)
{
    if (!m_ready || m_exporting || !m_toolkit)
        return false;
    if (IsLive()) {
        TellUser("Export Video", "A live source has no end: record it to a file first.");
        return false;
    }
    if (!(m_toolkit->GetFrameRate() > 0.0)) {
        TellUser("Export Video", "The video states no frame rate, so the exported file cannot "
                                 "be given one.");
        return false;
    }
    std::vector<CVideoToolkit::CFileType> formats;
    m_toolkit->GetOutputFileTypes(formats);
    const CVideoToolkit::CFileType* type = nullptr;
    // The loop does not stop at a match, so a later entry of the same name overrides an earlier
    // one.
    for (const CVideoToolkit::CFileType& candidate : formats)
        if (candidate.first == format)
            type = &candidate;
    if (!type)
        return false;

    // A name without extension gets the format's first one ("*.avi;*.mpg" → ".avi").
    QString target = QString::fromUtf8(path.c_str());
    // "clip" with "*.avi;*.mpg" becomes "clip.avi"; "clip.mp4" already has a suffix and is kept as
    // given.
    if (QFileInfo(target).suffix().isEmpty()) {
        const QString pattern = QString::fromUtf8(type->second.c_str()).section(';', 0, 0);
        if (pattern.startsWith("*."))
            target += pattern.mid(1);
    }
    const std::string finalPath = target.toStdString();
    const QFileInfo info(target);
    std::string temporary =
        (info.absolutePath() + "/." + info.fileName() + ".XXXXXX").toStdString();
    {
        // The temporary file is only created here to reserve a unique name and test that the
        // folder is writable; the descriptor closes at once.
        CFd file{::mkstemp(temporary.data())};
        if (file.fd < 0) {
            KV_ERROR("Cannot truncate file " << finalPath);
            TellUser("Export Video", QString("Cannot write into the folder of %1.").arg(target));
            return false;
        }
    }
    KV_INFO("Selected format " << format.c_str());
    KV_INFO("Selected codec " << codec.c_str());

    // If the output file cannot be opened or the run cannot start, the temporary file is removed.
    // The window sink is then reattached and the pipeline paused, as the comment below says.
    if (!m_toolkit->OpenOutputFile(format, CString(temporary.c_str()), codec) ||
        !m_toolkit->Run()) {
        // Back to the view as it was.
        std::remove(temporary.c_str());
        AttachWindowSink(*m_toolkit);
        m_toolkit->Pause();
        TellUser("Export Video", "The export could not start; the trace log says why.");
        return false;
    }
    m_exportPath = CString(finalPath.c_str());
    m_exportTemporary = temporary;
    if (m_view)
        m_view->StartTimer();
    if (m_core && m_core->GetMainWindow())
        m_core->GetMainWindow()->setEnabled(false);
    m_exporting = true;
    m_notExporting = false;
    if (m_core)
        m_core->SetStatusText(CString("Exporting video to ") + m_exportPath);
    ShowExportProgress();
    UpdateState(true);
    return true;
}

// The progress maximum is at least 1, so a frame count of -1 still gives the range 0..1.
// Auto-reset and auto-close are off, so reaching the maximum neither resets nor closes the window;
// FinishExport closes it. Closing deletes the dialog, and Cancel routes to CancelExport.
void CVideoPC::ShowExportProgress()
{
    // A window of its own: the main window is disabled while the export runs.
    auto* progress = new QProgressDialog("Exporting video...", "Cancel", 0,
                                         std::max(1, GetFrameCount()), nullptr);
    progress->setWindowTitle("Export Video");
    progress->setAccessibleName("Export Progress");
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->setMinimumDuration(0);
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    QObject::connect(progress, &QProgressDialog::canceled, progress, [this] { CancelExport(); });
    progress->show();
    m_exportProgress = progress;
}

// Does nothing unless an export is running. The toolkit is paused before the file sink is
// replaced.
void CVideoPC::CancelExport()
{
    if (!m_exporting)
        return;
    if (m_toolkit)
        m_toolkit->Pause();
    FinishExport(true);
}

// The file sink gets an extra reference so it outlives its replacement by the window sink, and its
// completeness can still be asked after the file was closed. The export counts as complete only
// when it was not cancelled, the sink is a CAviSinkIface that reports a complete file, and the
// rename succeeds. In every other case the temporary file is removed.
void CVideoPC::FinishExport(bool cancelled)
{
    if (m_view)
        m_view->StopTimer();
    CVideoToolkit::CSink* fileSink = m_toolkit ? m_toolkit->GetSink() : nullptr;
    if (fileSink)
        fileSink->AddRef();
    // Handing the output back closes the file sink, which finishes (or abandons) the file.
    if (m_toolkit) {
        AttachWindowSink(*m_toolkit);
        m_toolkit->Pause();
        ApplyRenderingSpeed();
    }
    CString reason;
    auto* aviSink = dynamic_cast<CAviSinkIface*>(fileSink);
    bool complete = !cancelled && aviSink && aviSink->IsFileComplete(reason);
    if (fileSink)
        fileSink->Release();
    // reason carries the rename's errno, and the failure report below shows it.
    if (complete && std::rename(m_exportTemporary.c_str(), m_exportPath.c_str()) != 0) {
        reason = CString::Formatted("cannot rename the finished file (error %d)", errno);
        complete = false;
    }
    if (!complete)
        std::remove(m_exportTemporary.c_str());

    m_exporting = false;
    m_notExporting = true;
    if (m_core && m_core->GetMainWindow())
        m_core->GetMainWindow()->setEnabled(true);
    if (m_exportProgress)
        m_exportProgress->close();
    if (m_view) {
        ResetSlider();
        ShowSourcePosition();
    }
    if (complete) {
        if (m_core)
            m_core->SetStatusText(CString("Video file exported successfully"));
    } else if (cancelled) {
        if (m_core)
            m_core->SetStatusText(CString("Video export cancelled"));
    } else {
        KV_ERROR("Export to " << m_exportPath.c_str() << " has failed: " << reason.c_str());
        if (m_core)
            m_core->SetStatusText(CString("Video export failed"));
        TellUser("Export Video", QString("The video was not exported to %1: %2.")
                                     .arg(QString::fromUtf8(m_exportPath.c_str()),
                                          QString::fromUtf8(reason.c_str())));
    }
    // Cleared so that a stale temporary path is never renamed or removed again.
    m_exportTemporary.clear();
    UpdateState(true);
}
