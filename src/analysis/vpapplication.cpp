/*
 * Builds and runs the tremor analysis program: Start creates the GUI core with its splash, the
 * analysis properties window, the video core and the analyser filter; Loop runs the message loop;
 * Finish takes them down again. Committed property edits reach the filter through
 * ApplyCommittedProperty, and opening a video or a project reconfigures it through OnVideoOpened
 * and LoadProjectData. The analyser's worker calls and the timing probe thread only note values in
 * m_reported under m_reportLock and set m_reportEvent once per batch. The socket notifier then
 * wakes the GUI thread, which applies the batch in ApplyReported. Start must precede Loop or
 * LoopOnce; Finish also runs from the destructor and does nothing past joining the probe once
 * m_core is null.
 */
#include "analysis/vpapplication.h"

#include "analysis/videofacts.h"
#include "analysis/videofilter.h"
#include "guicore/guicore.h"
#include "guicore/messageloop.h"
#include "platform/kernelobjects.h"
#include "platform/paths.h"
#include "shared/propext.h"
#include "shared/proplist.h"
#include "shared/trace.h"
#include "videopc/videopc.h"

#include <QApplication>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <filesystem>

// Carries the analyser's reports from the worker to the GUI thread: it lives on the GUI thread,
// and a call queued to it runs there. Calls still queued when it goes are dropped with it.
class CVideoProcessorApp::CRelay : public QObject
{
};

// The worker's reports wake the GUI thread through an event descriptor: a plain descriptor write
// and read, with nothing allocated per frame.
void CVideoProcessorApp::WatchReports()
{
    // The notifier watches the event's descriptor and fires on the GUI thread; m_relay is the
    // connection's context object, so the lambda stops being called once the relay is destroyed.
    m_reportNotifier = std::make_unique<QSocketNotifier>(m_reportEvent.Fd(), QSocketNotifier::Read);
    QObject::connect(m_reportNotifier.get(), &QSocketNotifier::activated, m_relay.get(), [this] {
        // The event is auto-reset, so TryAcquire consumes the signal, and a batch is applied only
        // by the wake that consumed it.
        if (m_reportEvent.TryAcquire())
            ApplyReported();
    });
}

namespace {

using namespace AnalysisRanges;

// Signed settings with a closed range: text outside it is refused by the editor.
using CRangeIntProperty = TNumberProperty<int32_t, TRangeValidator<int32_t>>;

// The number of the chosen entry is what the location setting stores and what the filter's graph
// setters receive; 10 is the entry that hides the graph.
const CIntChoiceProperty::Choices kLocations = {
    {"Top Left", 1}, {"Top", 2},         {"Top Right", 3}, {"Left", 4},         {"Center", 5},
    {"Right", 6},    {"Bottom Left", 7}, {"Bottom", 8},    {"Bottom Right", 9}, {"Hide", 10},
};

// The spinner and the validator get the same bounds, so stepped and typed values share one range,
// and both edit *variable in place in m_settings.
std::unique_ptr<CRangeIntProperty> NumberRow(const char* name, const char* description,
                                             uint32_t tag, int32_t* variable, int32_t minimum,
                                             int32_t maximum)
{
    // Steps 1/1 plain, 1/10 with Alt and 100/1 with Ctrl.
    return std::make_unique<CRangeIntProperty>(
        name, description, tag, nullptr,
        std::make_unique<TNumericSpinner<int32_t>>(variable, minimum, maximum), variable,
        RangeValidator<int32_t>(minimum, maximum));
}

// The picture of resource 102: the splash and the view's idle picture, drawn for this program:
// an orange trembling trace under the name on white.
QImage KelvoraPicture()
{
    // The same picture serves as the splash and, through SetIdleBitmap, as the view's picture
    // while no video is open.
    QImage picture(360, 200, QImage::Format_RGB32);
    picture.fill(QColor(255, 255, 255));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath trace;
    trace.moveTo(20, 110);
    // 161 points from x = 20 to 340; t runs from 0 to 1 across them.
    for (int x = 20; x <= 340; x += 2) {
        const double t = (x - 20) / 320.0;
        // sin(pi t) is 0 at both ends and 1 in the middle, so the wave swells from a flat line and
        // dies back to it.
        const double envelope = std::sin(t * M_PI);
        // 5.5 periods of amplitude 34 around y = 110; at x = 180, t = 0.5, the envelope is 1 and
        // sin(5.5 pi) = -1, so y = 144.
        trace.lineTo(x, 110 - 34 * envelope * std::sin(t * 2 * M_PI * 5.5));
    }
    painter.setPen(QPen(QColor(255, 76, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(trace);
    painter.setPen(QColor(40, 40, 40));
    painter.setFont(QFont("Sans", 24, QFont::Bold));
    painter.drawText(QRect(0, 12, 360, 40), Qt::AlignCenter, "Kelvora");
    painter.setFont(QFont("Sans", 9));
    painter.drawText(QRect(0, 150, 360, 20), Qt::AlignCenter, "Tremor frequency from video");
    return picture;
}

// Shown by OnVideoOpened when the video's rate rounds to 0 or is not a finite positive number.
const char* const kMissingFrameRateText =
    "Frame rate of the sequence could not be retrieved. \n Please fill the 'Fps' in the "
    "Properties window. \n Otherwise the analysis will not be correct.";

} // namespace

// WatchReports needs m_relay and m_reportEvent; both exist before the body runs, the event through
// its member initializer.
CVideoProcessorApp::CVideoProcessorApp(void* instance)
    : m_instance(instance), m_relay(std::make_unique<CRelay>())
{
    WatchReports();
}

CVideoProcessorApp::~CVideoProcessorApp()
{
    // After Run, or after a failed Start, m_core is already null, so this only joins a probe that
    // may still run.
    Finish();
}

int CVideoProcessorApp::Run()
{
    // A failed Start leaves m_core null, so there is nothing for Finish to do here.
    if (!Start())
        return 1;
    Loop();
    Finish();
    return 0;
}

bool CVideoProcessorApp::Start()
{
    // 1. The core and its splash.
    GUICorePtr core = CreateGUICore();
    // Built once because both the splash and the video core's idle bitmap use it.
    const QImage picture = KelvoraPicture();
    if (m_showSplash)
        core->CreateSplash(QPixmap::fromImage(picture), 0x004CFF, 0xFFFFFF, QRect(12, 172, 336, 22),
                           QFont("Sans", 9));

    // 2. Title, categories, the two status fields, documentation and settings sub-path.
    const CString categories[] = {"File", "View", "Control", "Tools", "Windows", "Edit", "Help"};
    // Each status field is as wide as its widest expected text in the application font, plus 8
    // pixels.
    const QFontMetrics metrics(QApplication::font());
    const CStatusBarExtension extensions[] = {
        {kEditModeField, metrics.horizontalAdvance("Edit Mode 99") + 8},
        {kFrameRateField, metrics.horizontalAdvance("999.9 fps") + 8},
    };
    // The settings live in the application's fields only; the callback never stores a block.
    const CConfigurationCallback callback{kName, [](const ByteVector&, bool) { return true; },
                                          [](ByteVector&, bool) { return true; }};
    const CString documentation =
        CGUICore::JoinPath(CString(Platform::GetProgramFolder().c_str()), "help/index.html");
    // The counts 7, 2 and 1 are the sizes of the category array, the extensions array and the
    // single callback.
    if (!core->Initialize(kName, this, categories, 7, extensions, 2, kEditModeField,
                          kNoStatusExtension, &callback, 1, documentation, "Vornlab\\Kelvora")) {
        // On failure m_core stays null, so Finish and the destructor leave the core alone.
        core->DestroySplash();
        return false;
    }
    // From here on Finish has a core to shut down.
    m_core = core.release(); // ended by Destroy in Finish

    // 3. The analysis properties, a tool window of the main window.
    CreatePropertiesWindow();

    // 4. The video core, handed to the GUI core.
    m_videoPC = new CVideoPC(kFrameRateField); // released by the GUI core
    // The same object seen through its interface and as the concrete class; the getters and the
    // command handling use the interface.
    m_videoCore = m_videoPC;
    m_videoPC->SetIdleBitmap(picture);
    m_videoPC->AddListener(this);
    if (m_userMessage)
        m_videoPC->SetUserMessageSink(m_userMessage);
    // These point at the video core's own flags and stay valid until Finish nulls them along with
    // the core.
    m_videoPC->GetStateFlags(&m_running, &m_open, nullptr, nullptr);
    CPluginInterface* plugins[] = {m_videoPC};
    // The splash is kept up until the plugins are created, so it covers their loading.
    m_core->CreatePlugins(plugins, 1);
    // The analysis settings are needed for every measurement: their window is shown at start,
    // whatever layout the profile restored.
    if (m_propertiesWindow)
        m_core->ShowToolWindow(m_propertiesWindow);
    // The view by a name that screen readers and the real-window tests can find.
    if (QWidget* view = m_core->GetViewWindow())
        view->setAccessibleName("Video");
    m_core->DestroySplash();

    // 5. The two result commands, enabled while results are ready.
    const CCommandIcon noIcon;
    // Both commands take &m_resultsReady as their enable flag, so every change of that field is
    // followed by RefreshMenus.
    m_core->DefineCommand(nullptr, "Save Results to Bitmap...", "File|Video", "Ulozi grafy",
                          cmdSaveBitmap, cfMenu, 0, 0, &m_resultsReady, nullptr, noIcon, nullptr,
                          0);
    m_core->DefineCommand(nullptr, "Save Results to Text File...", "File|Video", "Ulozi grafy",
                          cmdSaveText, cfMenu, 0, 0, &m_resultsReady, nullptr, noIcon, nullptr, 0);
    // Finish undefines the commands only when this is set.
    m_commandsDefined = true;

    // 6. The analyser with the settings' start values, one frame processor of the video core.
    const CAnalysisSettings& s = m_settings;
    // The filter starts from the settings' values with the area's left and top at 0; later changes
    // reach it through its setters.
    m_filter = new CVideoFilter(this, s.areaWidth, s.areaHeight, 0, 0, s.signalWidth,
                                s.signalHeight, s.signalLocation, s.spectrumWidth, s.spectrumHeight,
                                s.spectrumLocation, s.progressWidth, s.progressHeight,
                                s.progressLocation, s.transparency, s.frameRate, s.fontSize);
    // The one reference this object holds, released in Finish after the core is destroyed.
    m_filter->AddRef();
    // The analyser becomes the video core's only transform, so every frame goes through it.
    m_videoCore->SetTransforms({m_filter});

    // A zero-delay timer on the relay runs the opening from the loop, once the window is up and
    // Start has returned.
    if (!m_startFile.IsEmpty())
        QTimer::singleShot(0, m_relay.get(), [this] { OpenStartFile(); });
    return true;
}

void CVideoProcessorApp::OpenStartFile()
{
    if (!m_videoPC || m_startFile.IsEmpty())
        return;
    const QString path = QString::fromUtf8(m_startFile.c_str());
    // A ".vp" ending in any case means a project; anything else is opened as a video.
    const bool project = path.endsWith(".vp", Qt::CaseInsensitive);
    KV_INFO("Opening " << m_startFile.c_str() << " from the command line");
    const bool opened =
        project ? m_videoPC->OpenProjectFile(m_startFile) : m_videoPC->OpenVideo(m_startFile);
    if (!opened)
        ShowMessage("Error", QString("Cannot open %1.\n\nSee the help's troubleshooting page for "
                                     "files that will not open.")
                                 .arg(path));
}

void CVideoProcessorApp::Loop()
{
    if (!m_core)
        return;
    // Runs until the message loop reports the end; each pass may wait on window input and the
    // video core's handles.
    while (LoopOnce(-1)) {
    }
}

bool CVideoProcessorApp::LoopOnce(int timeoutMs)
{
    if (!m_core)
        return false;
    if (!m_loop) {
        // Created on the first pass, so tests that call LoopOnce after Start use the same loop as
        // Loop would; the first callback collects the handles to wait on for each pass, the second
        // dispatches the one that was signalled.
        m_loop = std::make_unique<CMessageLoop>(
            *m_core,
            [this] {
                std::vector<Platform::CWaitable*> handles;
                if (m_videoCore)
                    m_videoCore->GetWaitHandles(handles);
                // A handle that cannot be waited on is a failed wait: logged once per streak, the
                // loop goes on with window input alone.
                const bool failing =
                    std::any_of(handles.begin(), handles.end(),
                                [](Platform::CWaitable* h) { return !h || !h->IsValid(); });
                // Logs only on the change from working to failing: three failing passes in a row
                // log once, and a good pass rearms the log.
                if (failing && !m_waitFailing)
                    KV_ERROR("Error in waiting for events");
                m_waitFailing = failing;
                return handles;
            },
            [this](Platform::CWaitable* signalled) {
                if (m_videoCore)
                    m_videoCore->ProcessEvents(signalled);
            });
    }
    return m_loop->RunOnce(timeoutMs);
}

void CVideoProcessorApp::Finish()
{
    // Joined first, because the probe thread writes m_reported and sets m_reportEvent through this
    // object.
    JoinProbe();
    if (!m_core)
        return;
    // Deactivating the video core closes the pipeline: no frame reaches the analyser after this.
    m_core->Shutdown();
    // The message loop holds a reference to *m_core, so it goes before Destroy.
    m_loop.reset();
    if (m_propertiesWindow) {
        m_core->UnregisterToolWindow(m_propertiesWindow);
        // The QPointer becomes null if the window has already been deleted, so the check above
        // avoids a second delete.
        delete m_propertiesWindow.data();
    }
    if (m_commandsDefined) {
        m_core->UndefineCommand(nullptr, cmdSaveBitmap);
        m_core->UndefineCommand(nullptr, cmdSaveText);
        m_commandsDefined = false;
    }
    // The video core is released by the GUI core, so its pointers and the flag pointers into it
    // are cleared with m_core.
    m_core->Destroy();
    m_core = nullptr;
    m_videoCore = nullptr;
    m_videoPC = nullptr;
    m_running = m_open = nullptr;
    // Released last, once the pipeline is closed and no frame can reach the filter any more.
    if (m_filter) {
        m_filter->Release();
        m_filter = nullptr;
    }
}

// ---- the properties window

void CVideoProcessorApp::CreatePropertiesWindow()
{
    auto* window = new CPropertiesWindow(kPropertiesTitle);
    window->setObjectName(kPropertiesTitle);
    window->setAccessibleName(kPropertiesTitle);
    window->resize(220, 360);
    CAnalysisSettings& s = m_settings;

    window->AddItem(std::make_unique<CPropertyBlockHeader>(
        "Area of Interest", "Properties of the area of interest, the bounding box of i.e. hand."));
    window->AddItem(NumberRow(
        "Area width", "Width of the bounding box in percent according to the width of the video.",
        tagAreaWidth, &s.areaWidth, kAreaMin, kAreaMax));
    window->AddItem(
        NumberRow("Area height",
                  "Height of the bounding box in percent according to the height of the video.",
                  tagAreaHeight, &s.areaHeight, kAreaMin, kAreaMax));

    // Pointers into m_settings for one graph block; the location row gets firstTag + 2, width
    // firstTag and height firstTag + 1, e.g. 3, 4 and 5 for the frequency analysis graph.
    struct CGraphRows
    {
        const char* block;
        int32_t* width;
        int32_t* height;
        int32_t* location;
        uint32_t firstTag;
    };
    const CGraphRows graphs[] = {
        {"Signal progress graph", &s.signalWidth, &s.signalHeight, &s.signalLocation,
         tagSignalWidth},
        {"Frequency analysis graph", &s.spectrumWidth, &s.spectrumHeight, &s.spectrumLocation,
         tagSpectrumWidth},
        {"Frequency progress graph", &s.progressWidth, &s.progressHeight, &s.progressLocation,
         tagProgressWidth},
    };
    for (const CGraphRows& graph : graphs) {
        window->AddItem(
            std::make_unique<CPropertyBlockHeader>(graph.block, "Properties of the graph."));
        // The choice row stores the chosen entry's number straight into the setting the pointer
        // names.
        window->AddItem(std::make_unique<CIntChoiceProperty>(
            "Graph location", "Select the prefered position of the graph in the video.",
            graph.firstTag + 2, nullptr, nullptr, graph.location, kLocations));
        window->AddItem(
            NumberRow("Width", "Width of the graph in percent according to the width of the video.",
                      graph.firstTag, graph.width, kGraphMin, kGraphMax));
        window->AddItem(NumberRow(
            "Height", "Height of the graph in percent according to the height of the video.",
            graph.firstTag + 1, graph.height, kGraphMin, kGraphMax));
    }

    window->AddItem(std::make_unique<CPropertyBlockHeader>(
        "Other settings", "Other settings related to font size, etc."));
    window->AddItem(NumberRow("Frame Rate",
                              "Type a frame rate of the video. This property is very important "
                              "for correct frequency analysis.",
                              tagFrameRate, &s.frameRate, kFrameRateMin, kFrameRateMax));
    window->AddItem(
        NumberRow("Graph Transparency",
                  "Selected the transparency of the graphs. 0 - totally transparent, 10 - white",
                  tagTransparency, &s.transparency, kTransparencyMin, kTransparencyMax));
    window->AddItem(NumberRow("Font Size", "Select appropriate font size.", tagFontSize,
                              &s.fontSize, kFontMin, kFontMax));
    // Makes this object receive OnPropertyChangeFinished, which passes committed edits on to the
    // filter.
    window->AddListener(this);
    m_propertiesWindow = window;
    // Registered with the core; Start then shows it, whatever the restored layout is.
    m_core->RegisterToolWindow(window, kPropertiesTitle, "Analysis", -1, kPropertiesTitle);
}

// Intermediate edits do nothing; the filter changes only when an edit is committed.
void CVideoProcessorApp::OnPropertyChanging(CPropertiesWindow*, CProperty*) {}

void CVideoProcessorApp::OnPropertyChanged(CPropertiesWindow*, CProperty*) {}

void CVideoProcessorApp::OnPropertyChangeFinished(CPropertiesWindow*, CProperty* property,
                                                  bool committed)
{
    // A cancelled edit, or one without a property, leaves the filter as it was.
    if (committed && property)
        ApplyCommittedProperty(*property);
}

void CVideoProcessorApp::ApplyCommittedProperty(const CProperty& property)
{
    // There is no filter before Start has created it or after Finish has released it.
    if (!m_filter)
        return;
    const CAnalysisSettings& s = m_settings;
    // Percent to fractions in floating point: integer division would make every allowed value 0.
    auto fraction = [](int32_t percent) { return float(percent) / 100.0f; };
    bool redisplay = false;
    const uint32_t tag = property.GetTag();
    // Width and height share one setter, so either tag resends both current values, e.g. area 30 x
    // 40 percent becomes 0.30 and 0.40.
    switch (tag) {
    case tagAreaWidth:
    case tagAreaHeight:
        m_filter->SetAreaSize(fraction(s.areaWidth), fraction(s.areaHeight));
        break;
    case tagSignalWidth:
    case tagSignalHeight:
    case tagSignalLocation:
        m_filter->SetSignalGraph(fraction(s.signalWidth), fraction(s.signalHeight),
                                 s.signalLocation);
        break;
    case tagSpectrumWidth:
    case tagSpectrumHeight:
    case tagSpectrumLocation:
        m_filter->SetSpectrumGraph(fraction(s.spectrumWidth), fraction(s.spectrumHeight),
                                   s.spectrumLocation);
        break;
    case tagProgressWidth:
    case tagProgressHeight:
    case tagProgressLocation:
        m_filter->SetProgressGraph(fraction(s.progressWidth), fraction(s.progressHeight),
                                   s.progressLocation);
        break;
    case tagFrameRate:
        // The clamp keeps the value in 1..255 so that it fits the uint8_t: 0 becomes 1 and 300
        // becomes 255.
        m_filter->SetFrameRate(uint8_t(std::clamp(s.frameRate, 1, 255)));
        redisplay = true;
        break;
    case tagTransparency:
        m_filter->SetTransparency(s.transparency);
        break;
    case tagFontSize:
        m_filter->SetFontSize(uint8_t(std::clamp(s.fontSize, kFontMin, kFontMax)));
        break;
    default:
        break;
    }
    // A new property rate can change the rate UpdateWarning compares against when the video's own
    // rate is unknown.
    if (tag == tagFrameRate)
        UpdateWarning();
    // A new rate redraws the frame with the new axis; any change redraws it while halted, so the
    // overlay shows the change at once. One redraw serves both.
    if (redisplay && m_videoCore && m_open && *m_open)
        m_videoCore->Redisplay();
    else
        RedisplayIfHalted();
}

void CVideoProcessorApp::RedisplayIfHalted()
{
    // Both flag pointers are null before Start and after Finish; playback is halted while open is
    // true and running is false.
    if (m_videoCore && m_open && m_running && *m_open && !*m_running)
        m_videoCore->Redisplay();
}

// ---- the analyser's reports

void CVideoProcessorApp::SetAreaOfInterest(int32_t widthPercent, int32_t heightPercent,
                                           int32_t leftPercent, int32_t topPercent)
{
    // Called on the worker thread: the area is only noted here and posts no event, so it waits for
    // the next report that does.
    std::lock_guard<std::mutex> lock(m_reportLock);
    m_reported.area = std::array<int32_t, 4>{widthPercent, heightPercent, leftPercent, topPercent};
}

void CVideoProcessorApp::SetFontSize(int32_t pixels)
{
    std::lock_guard<std::mutex> lock(m_reportLock);
    m_reported.fontSize = pixels;
}

void CVideoProcessorApp::SetResultsReady(bool ready)
{
    std::lock_guard<std::mutex> lock(m_reportLock);
    m_reported.resultsReady = ready;
    // posted keeps it to one event per batch: reports that arrive before the GUI thread takes the
    // batch join it, and ApplyReported clears posted along with everything else.
    if (!m_reported.posted) {
        m_reported.posted = true;
        m_reportEvent.Set();
    }
}

void CVideoProcessorApp::RefreshProperties()
{
    std::lock_guard<std::mutex> lock(m_reportLock);
    m_reported.refresh = true;
    if (!m_reported.posted) {
        m_reported.posted = true;
        m_reportEvent.Set();
    }
}

void CVideoProcessorApp::ApplyReported()
{
    CReported reported;
    {
        std::lock_guard<std::mutex> lock(m_reportLock);
        // Copy and reset under the lock, then apply unlocked, so the worker never waits on GUI
        // work and a report arriving after the reset posts a fresh event.
        reported = m_reported;
        m_reported = CReported();
    }
    if (reported.area) {
        const auto& [width, height, left, top] = *reported.area;
        // Width and height are clamped to the property range; left and top are stored as reported.
        m_settings.areaWidth = std::clamp(width, kAreaMin, kAreaMax);
        m_settings.areaHeight = std::clamp(height, kAreaMin, kAreaMax);
        m_settings.areaLeft = left;
        m_settings.areaTop = top;
    }
    if (reported.fontSize) {
        // A tall video gives a size beyond what the property allows: the overlay then uses the
        // largest allowed size, so the property shows what is drawn.
        const int32_t clamped = std::clamp(*reported.fontSize, kFontMin, kFontMax);
        m_settings.fontSize = clamped;
        // The filter is told only when the clamp changed the value, e.g. a reported size above
        // kFontMax becomes kFontMax on both sides.
        if (clamped != *reported.fontSize && m_filter)
            m_filter->SetFontSize(uint8_t(clamped));
    }
    // Only a real change refreshes the menus and recomputes the warning, which depends on the
    // results being ready.
    if (reported.resultsReady && *reported.resultsReady != m_resultsReady) {
        m_resultsReady = *reported.resultsReady;
        if (m_resultsReady)
            KV_INFO("The summary is drawn: the results are ready to save");
        if (m_core)
            m_core->RefreshMenus();
        UpdateWarning();
    }
    if (reported.variableRate && *reported.variableRate != m_variableRate) {
        m_variableRate = *reported.variableRate;
        UpdateWarning();
    }
    // Refreshing after the writes above shows the reported values in the window.
    if (reported.refresh && m_propertiesWindow)
        m_propertiesWindow->RefreshValues();
}

// ---- the video core's listener

CString CVideoProcessorApp::GetListenerName()
{
    return kName;
}

bool CVideoProcessorApp::LoadProjectData(const std::vector<uint8_t>& data)
{
    // With empty data nothing is restored, but the video is still prepared through OnVideoOpened.
    std::optional<CAnalysisSettings> restored;
    if (!data.empty()) {
        // Read works on a copy of the current settings; m_settings is replaced only when the whole
        // block reads.
        CAnalysisSettings read = m_settings;
        if (ProjectBlock::Read(data.data(), data.size(), read))
            restored = read;
        else
            // The video still opens; the settings stay as they are.
            KV_WARNING("The project's analysis settings are not readable; the current settings "
                       "stay");
    }
    if (restored) {
        m_settings = *restored;
        const CAnalysisSettings& s = m_settings;
        auto fraction = [](int32_t percent) { return float(percent) / 100.0f; };
        m_filter->SetAreaSize(fraction(s.areaWidth), fraction(s.areaHeight));
        m_filter->SetSignalGraph(fraction(s.signalWidth), fraction(s.signalHeight),
                                 s.signalLocation);
        m_filter->SetSpectrumGraph(fraction(s.spectrumWidth), fraction(s.spectrumHeight),
                                   s.spectrumLocation);
        m_filter->SetProgressGraph(fraction(s.progressWidth), fraction(s.progressHeight),
                                   s.progressLocation);
        m_filter->SetTransparency(s.transparency);
        m_filter->SetFontSize(uint8_t(s.fontSize));
    }
    // OnVideoOpened overwrites the frame rate when the video's rate is known, clears areaPlaced
    // and resets the filter's area, so a project's frame rate survives only when the video has no
    // usable rate.
    OnVideoOpened();
    // Opening resets the analyser's area to its start size: the project's size comes back first.
    if (restored) {
        // Reapplies the project's area size after OnVideoOpened reset it.
        m_settings.areaWidth = restored->areaWidth;
        m_settings.areaHeight = restored->areaHeight;
        m_filter->SetAreaSize(float(restored->areaWidth) / 100.0f,
                              float(restored->areaHeight) / 100.0f);
    }
    if (restored)
        KV_INFO("Analysis settings restored from the project: area "
                << restored->areaWidth << " x " << restored->areaHeight << " %"
                << (restored->areaPlaced ? ", placed" : ", not placed"));
    // OnVideoOpened cleared areaPlaced; a project with a placed area gets its centre back in both
    // the filter and the settings.
    if (restored && restored->areaPlaced) {
        m_filter->SelectArea(float(restored->areaCentreX), float(restored->areaCentreY));
        m_settings.areaPlaced = true;
        m_settings.areaCentreX = restored->areaCentreX;
        m_settings.areaCentreY = restored->areaCentreY;
    }
    if (m_propertiesWindow)
        m_propertiesWindow->RefreshValues();
    // Reports success even when the block could not be read, so the video still opens.
    return true;
}

void CVideoProcessorApp::OnVideoOpened()
{
    if (!m_filter || !m_videoCore)
        return;
    // A count of 0 or below, as from a live source, becomes 1.
    const int32_t frames = m_videoCore->GetFrameCount();
    // A live source has no count: the analyser keeps its one-frame history.
    m_filter->SetFrameCount(uint32_t(std::max(frames, 1)));
    m_videoRate = m_videoCore->GetFrameRate();
    // Whole frames per second, rounded: truncating 29.97 to 29 would put every frequency 3 % off.
    const long fps = m_videoRate > 0.0 && std::isfinite(m_videoRate) ? std::lround(m_videoRate) : 0;
    // A newly opened video starts without a placed area.
    m_settings.areaPlaced = false;
    // 1..255 is what fits the filter's uint8_t rate.
    if (fps >= 1 && fps <= 255) {
        m_frameRateKnown = true;
        m_settings.frameRate = int32_t(fps);
        m_filter->SetFrameRate(uint8_t(fps));
        m_filter->ResetArea();
        m_resultsReady = false;
    } else {
        if (fps == 0)
            ShowMessage("Missing Frame Rate", kMissingFrameRateText);
        else
            ShowMessage("Missing Frame Rate",
                        QString("The frame rate of the sequence, %1 fps, is outside the 1 to 255 "
                                "fps the analysis handles. \n Please fill the 'Fps' in the "
                                "Properties window. \n Otherwise the analysis will not be correct.")
                            .arg(m_videoRate, 0, 'f', 2));
        m_frameRateKnown = false;
        // The analysis follows what the property holds, not the previous video's rate.
        m_filter->SetFrameRate(uint8_t(std::clamp(m_settings.frameRate, 1, 255)));
        m_filter->ResetArea();
        m_resultsReady = false;
    }
    // Cleared until the probe for this video reports otherwise.
    m_variableRate = false;
    if (m_core)
        m_core->RefreshMenus();
    UpdateWarning();
    if (m_propertiesWindow)
        m_propertiesWindow->RefreshValues();
    // Files only: a capture device has no timestamps to read ahead.
    std::error_code error;
    // The error_code overload reports failure as false instead of throwing, so an unreadable path
    // simply skips the probe.
    if (std::filesystem::is_regular_file(m_videoCore->GetVideoPath().c_str(), error))
        ProbeTiming();
}

void CVideoProcessorApp::ProbeTiming()
{
    // m_probe holds one thread, so a previous probe is joined first; the GUI thread waits here
    // until that one ends.
    JoinProbe();
    // The path is copied into the thread, so the thread never touches the video core.
    const std::string path = m_videoCore->GetVideoPath().c_str();
    m_probe = std::thread([this, path] {
        const CFrameTiming timing = ProbeFrameTiming(path);
        KV_INFO("Frame timing of " << path << ": "
                                   << (!timing.known     ? "unknown"
                                       : timing.variable ? "variable"
                                                         : "even"));
        std::lock_guard<std::mutex> lock(m_reportLock);
        // Unknown timing counts as even; only known variable timing raises the warning.
        m_reported.variableRate = timing.known && timing.variable;
        if (!m_reported.posted) {
            m_reported.posted = true;
            m_reportEvent.Set();
        }
    });
}

void CVideoProcessorApp::JoinProbe()
{
    if (m_probe.joinable())
        m_probe.join();
}

void CVideoProcessorApp::OnProjectOpened(bool open)
{
    // Redraws the frame once a project has opened.
    if (open && m_videoCore)
        m_videoCore->Redisplay();
}

bool CVideoProcessorApp::SaveProjectData(std::vector<uint8_t>& data)
{
    // Writes all the settings, including the area's placement and centre.
    data = ProjectBlock::Write(m_settings);
    return true;
}

void CVideoProcessorApp::OnViewMouse(int button, bool down, QPoint)
{
    // Only a press of button 1 while a video is open places the area.
    if (button != 1 || !down || !m_filter || !m_videoCore || !m_open || !*m_open)
        return;
    double x = 0.0, y = 0.0;
    // A click the video core cannot map into the frame is ignored.
    if (!m_videoCore->GetClickPosition(x, y))
        return;
    m_filter->SelectArea(float(x), float(y));
    m_settings.areaPlaced = true;
    // The filter gets the position as reported; the settings keep it clamped to 0..1 for saving in
    // the project.
    m_settings.areaCentreX = std::clamp(x, 0.0, 1.0);
    m_settings.areaCentreY = std::clamp(y, 0.0, 1.0);
    RedisplayIfHalted();
}

void CVideoProcessorApp::OnStateChanged() {}

// ---- commands

void CVideoProcessorApp::AcceptMessage(CMessageParam& result, int, CMessageParam, CMessageParam,
                                       CMessageParam, CMessageParam, CMessageParam, CMessageParam)
{
    // Never vetoes an exit.
    result = CMessageParam();
}

void CVideoProcessorApp::ExecuteCommand(int localId)
{
    KV_INFO("application command " << localId);
    // Any other command id is only logged.
    if (localId == cmdSaveBitmap)
        SaveResults(true);
    else if (localId == cmdSaveText)
        SaveResults(false);
}

void CVideoProcessorApp::SaveResults(bool bitmap)
{
    const QString filter =
        bitmap ? "Image Files (*.bmp);;All Files (*.*)" : "Text Files (*.txt);;All Files (*.*)";
    const QString extension = bitmap ? "bmp" : "txt";
    std::optional<QString> name;
    // A chooser set by the tests replaces the dialog; an empty optional means the user cancelled.
    if (m_chooseSaveFile) {
        name = m_chooseSaveFile(filter, extension);
    } else {
        QFileDialog dialog(m_core ? m_core->GetMainWindow() : nullptr);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(filter);
        dialog.setDefaultSuffix(extension);
        dialog.setWindowTitle(bitmap ? "Save Results to Bitmap" : "Save Results to Text File");
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            name = dialog.selectedFiles().first();
    }
    bool saved = false;
    // No name, an empty name or no filter leaves saved false.
    if (name && !name->isEmpty() && m_filter) {
        const QByteArray path = name->toUtf8();
        saved = bitmap ? m_filter->SaveResultsToBitmap(path.constData())
                       : m_filter->SaveResultsToText(path.constData());
    }
    // The analyser clears its results-ready flag with a saved bitmap; the commands follow it.
    if (saved && bitmap && m_resultsReady) {
        m_resultsReady = false;
        if (m_core)
            m_core->RefreshMenus();
    }
    if (!saved)
        ShowMessage("Error", bitmap ? "Failed to save the results into the bitmap."
                                    : "Failed to save the results into the text file.");
}

void CVideoProcessorApp::ShowMessage(const QString& title, const QString& text)
{
    KV_INFO("Message to the user: " << title.toStdString() << ": " << text.toStdString());
    // Every message is logged, and a sink set by the tests takes the place of the message box.
    if (m_userMessage) {
        m_userMessage(title, text);
        return;
    }
    QMessageBox::warning(m_core ? m_core->GetMainWindow() : nullptr, title, text, QMessageBox::Ok);
}

void CVideoProcessorApp::UpdateWarning()
{
    QString warning;
    // The video's own rate when it was usable, otherwise the rate the property holds.
    const double rate = m_frameRateKnown ? m_videoRate : double(m_settings.frameRate);
    if (m_resultsReady && m_filter && rate > 0.0) {
        const float found = m_filter->GetState().sequenceFrequency;
        const double nyquist = rate / 2.0;
        // With 30 fps the half rate is 15 Hz and the threshold 13.5 Hz, so a found 14 Hz gives the
        // warning.
        if (found > 0.0f && found >= 0.9 * nyquist)
            warning = QString("Warning: %1 Hz lies near half the frame rate (%2 Hz); a faster "
                              "tremor would show here too. Record at a higher frame rate.")
                          .arg(double(found), 0, 'f', 2)
                          .arg(nyquist, 0, 'f', 2);
    }
    if (m_variableRate) {
        // Both warnings can show at once, joined by a space.
        if (!warning.isEmpty())
            warning += " ";
        warning += "Warning: the frames of this video are not evenly spaced in time (a variable "
                   "frame rate); frequencies may be off. Convert it to a constant frame rate.";
    }
    // The status bar is written only when the text changes; an empty text clears the warning.
    if (warning == m_warning)
        return;
    m_warning = warning;
    if (m_core)
        m_core->SetStatusText(CString(warning.toUtf8().constData()));
}
