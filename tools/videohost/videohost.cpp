// kelvora-videohost: a GUI core with the video processing core plug-in and a small application
// that only watches it.
//
//     kelvora-videohost [VIDEO]
//
// VIDEO is opened as a new project once the window is up. What the plug-in tells its listener is
// written to the trace log with the prefix "videohost: " (opening, state changes with the position,
// mouse presses with the click position), so that real-window tests can follow playback.
#include "guicore/guiapplication.h"
#include "guicore/guicore.h"
#include "guicore/messageloop.h"
#include "platform/paths.h"
#include "shared/application.h"
#include "shared/trace.h"
#include "videopc/videopc.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <memory>
#include <string>

namespace {

// This holds the first command-line argument, or stays empty when there is none; Run opens it once
// the plug-in exists.
std::string g_video;

// One object is the application, the GUI application and the video plug-in's listener, so the
// plug-in's callbacks arrive at the object that created it.
class CVideoHostApplication final : public CApplicationInterface,
                                    public CGUIApplicationInterface,
                                    public CVideoPCListener
{
public:
    // Every core message is ignored and the result is left as passed.
    void AcceptMessage(CMessageParam&, int, CMessageParam, CMessageParam, CMessageParam,
                       CMessageParam, CMessageParam, CMessageParam) override
    {
    }
    void ExecuteCommand(int localId) override { KV_INFO("application command " << localId); }

    // CVideoPCListener
    CString GetListenerName() override { return "VideoHost"; }
    bool LoadProjectData(const std::vector<uint8_t>&) override { return true; }
    void OnProjectOpened(bool open) override
    {
        // m_video is set before AddListener, so it is valid whenever the plug-in calls back.
        KV_INFO("videohost: project " << (open ? "opened" : "closed") << " with "
                                      << m_video->GetFrameCount() << " frames at "
                                      << m_video->GetFrameRate() << " fps");
    }
    bool SaveProjectData(std::vector<uint8_t>&) override { return true; }
    void OnViewMouse(int button, bool down, QPoint position) override
    {
        // Releases are ignored. Each press is logged once with its window position, and also with
        // the position inside the picture when GetClickPosition succeeds.
        if (!down)
            return;
        double x = 0.0, y = 0.0;
        if (m_video->GetClickPosition(x, y))
            KV_INFO("videohost: button " << button << " at " << position.x() << "," << position.y()
                                         << " picture " << x << "," << y);
        else
            KV_INFO("videohost: button " << button << " at " << position.x() << "," << position.y()
                                         << " outside any picture");
    }
    void OnStateChanged() override
    {
        const bool *running = nullptr, *open = nullptr;
        // Only the first two flags are requested; the null arguments skip the rest.
        m_video->GetStateFlags(&running, &open, nullptr, nullptr);
        KV_INFO("videohost: state running=" << *running << " open=" << *open
                                            << " position=" << m_video->GetPosition());
    }

    int Run() override
    {
        // The sequence is: core initialisation, plug-in creation, opening the video, the message
        // loop, then Shutdown. A failed Initialize returns 1 as the exit code.
        GUICorePtr core = CreateGUICore();
        const CString categories[] = {"File",    "View", "Control", "Tools",
                                      "Windows", "Edit", "Help"};
        const QFontMetrics metrics(QApplication::font());
        const CStatusBarExtension extensions[] = {
            {0, metrics.horizontalAdvance("Edit Mode 99")},
            {1, metrics.horizontalAdvance("999.9 fps")},
        };
        // Both callbacks accept any data and save nothing.
        CConfigurationCallback callback{"VideoHost", [](const ByteVector&, bool) { return true; },
                                        [](ByteVector&, bool) { return true; }};
        const CString documentation =
            CGUICore::JoinPath(CString(Platform::GetProgramFolder().c_str()), "help/index.html");
        if (!core->Initialize("Kelvora Video Host", this, categories, 7, extensions, 2, 0,
                              kNoStatusExtension, &callback, 1, documentation, "Vornlab/Kelvora"))
            return 1;
        // After CreatePlugins the core owns the plug-in. m_video, the idle picture and the
        // listener are all set before that call.
        auto* video = new CVideoPC(1); // the core releases it
        m_video = video;
        video->SetIdleBitmap(IdlePicture());
        video->AddListener(this);
        CPluginInterface* plugins[] = {video};
        core->CreatePlugins(plugins, 1);
        KV_INFO("videohost: plugins created");
        // The video opens only after CreatePlugins, and an empty path skips it.
        if (!g_video.empty())
            video->OpenVideo(CString(g_video.c_str()));

        // The first callback asks the plug-in for its wait handles rather than using a fixed list,
        // and each signalled handle goes back to ProcessEvents.
        CMessageLoop loop(
            *core,
            [video] {
                std::vector<Platform::CWaitable*> handles;
                video->GetWaitHandles(handles);
                return handles;
            },
            [video](Platform::CWaitable* handle) { video->ProcessEvents(handle); });
        loop.Run();
        core->Shutdown();
        KV_INFO("videohost: finished");
        return 0;
    }

private:
    // A plain picture drawn here, so that an idle view is recognisable in a screenshot.
    static QImage IdlePicture()
    {
        // The picture is 240 by 120 with four strokes: stroke 0 runs from (20,70) up to (48,30),
        // stroke 3 from (188,70) down to (216,100).
        QImage picture(240, 120, QImage::Format_RGB32);
        picture.fill(QColor(255, 255, 255));
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 76, 0), 3));
        for (int i = 0; i < 4; ++i)
            painter.drawLine(20 + i * 56, 70, 48 + i * 56, 30 + (i % 2) * 70);
        painter.setFont(QFont("Sans", 12, QFont::Bold));
        painter.drawText(QRect(0, 4, 240, 24), Qt::AlignCenter, "No video");
        return picture;
    }

    CVideoPCInterface* m_video = nullptr;
};

std::unique_ptr<CApplicationInterface> MakeApplication(const char*, void*)
{
    return std::make_unique<CVideoHostApplication>();
}

} // namespace

int main(int argc, char** argv)
{
    // Only the first argument is kept; any others are left unread here.
    if (argc > 1)
        g_video = argv[1];
    EnsureGuiApplication(&argc, argv);
    RegisterApplicationFactory(&MakeApplication);
    const int result = RunApplication("KelvoraVideoHost", nullptr);
    ReleaseGuiApplication();
    return result;
}
