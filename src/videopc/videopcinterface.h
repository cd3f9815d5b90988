// CVideoPCInterface: what the application sees of the video processing core plug-in, and
// CVideoPCListener, what an application implements to take part in the core's work.
//
// The application finds the core through the GUI core, registers itself as a listener, installs its
// transforms and uses the state flags (handed out by pointer) as the enabling flags of its own
// commands. Everything runs on the GUI thread.
#pragma once

#include <QImage>
#include <QPoint>

#include <cstdint>
#include <utility>
#include <vector>

#include "guicore/guicoreinterface.h"
#include "platform/kernelobjects.h"
#include "shared/cstring.h"
#include "videotoolkit/videotoolkitinterface.h"

// The listener's operations, in slot order. Listeners are not owned and must stay registered for
// the core's lifetime.
class CVideoPCListener
{
public:
    // The name under which the listener's data are stored in project files.
    virtual CString GetListenerName() = 0;
    // The listener's data from an opened project file, or empty data when the file holds none for
    // it. False stops the loading of the project.
    virtual bool LoadProjectData(const std::vector<uint8_t>& data) = 0;
    // A project was opened (true) or closed (false).
    virtual void OnProjectOpened(bool open) = 0;
    // Fills data with what the listener stores in the project file being saved; false on failure.
    virtual bool SaveProjectData(std::vector<uint8_t>& data) = 0;
    // A mouse button went down or up over the view window, at position (view client coordinates):
    // button 1 left, 2 right, 4 middle.
    virtual void OnViewMouse(int button, bool down, QPoint position) = 0;
    // The running, open or ready flags or the playback position changed.
    virtual void OnStateChanged() = 0;

protected:
    ~CVideoPCListener() = default;
};

class CVideoPCInterface : public CPluginInterface
{
public:
    using CTransform = CVideoToolkitInterface::CTransform;
    using CFrameProcessor = CVideoToolkitInterface::CFrameProcessor;
    using CImageFormat = CVideoToolkitInterface::CImageFormat;
    using CPrecision = CVideoToolkitInterface::CPrecision;

    // 10. Shown by the view while no frame is drawn; repaints the view.
    virtual void SetIdleBitmap(const QImage& bitmap) = 0;
    // 11. Appends a listener (not owned).
    virtual void AddListener(CVideoPCListener* listener) = 0;
    // 12. The transform list; the core keeps it (one reference each) and installs it into every
    // toolkit it builds, including the one of the open project.
    virtual bool SetTransforms(const std::vector<CTransform*>& transforms) = 0;
    // 13. A frame processor running one transform between two named image slots (count 0), or
    // null without a toolkit.
    virtual CFrameProcessor* CreateTransformWrapper(const CString& inputSlot,
                                                    const CString& outputSlot,
                                                    CTransform* transform) = 0;
    // 14. The frame-processor chain of the open project's toolkit; false without toolkit.
    virtual bool SetFrameProcessors(CImageFormat format, CPrecision precision,
                                    const CString& inputSlot, const CString& outputSlot,
                                    const std::vector<CFrameProcessor*>& processors) = 0;
    // 15. Handed to the video source's options whenever a video is opened.
    virtual void SetSourceOption(bool flag) = 0;
    // 16. The objects the application's loop waits on (the source's end-of-stream event); nothing
    // while no toolkit exists.
    virtual void GetWaitHandles(std::vector<Platform::CWaitable*>& handles) = 0;
    // 17. One of those objects was signalled: the source handles its pending events.
    virtual void ProcessEvents(Platform::CWaitable* signalled) = 0;
    // 18. Frames of the video; -1 when none is open or the source is live.
    virtual int32_t GetFrameCount() = 0;
    // 19. Current frame; -1 when none is open.
    virtual int32_t GetPosition() = 0;
    // 20. Moves to offset (absolute) or by offset (relative); nothing at an unknown position or
    // with a live source.
    virtual void Seek(int32_t offset, bool absolute) = 0;
    // 21. The rate of the frames that come through (after frame-rate reduction); 0.0 when none is
    // open.
    virtual double GetFrameRate() = 0;
    // 22. The position of the last mouse press relative to the picture (0.0 first pixel, 1.0 last);
    // false before the first frame or the first press.
    virtual bool GetClickPosition(double& x, double& y) = 0;
    // 23. Pointers to the state flags; each argument may be null. The flags live as long as the
    // core.
    virtual void GetStateFlags(const bool** running, const bool** open, const bool** ready,
                               const bool** exporting) = 0;
    // 24. The position slider's range; (-1, -1) without one.
    virtual void GetSliderRange(int32_t& low, int32_t& high) = 0;
    // 25. Frame ranges the slider marks.
    virtual void SetSliderMarks(const std::vector<std::pair<int32_t, int32_t>>& ranges) = 0;
    // 26. Processes and draws the current frame again (not for a live source).
    virtual void Redisplay() = 0;
    // 27. Whether the window sink stretches pictures smaller than the view.
    virtual void SetDisplayOption(bool flag) = 0;
    // 28. The project's video source as the user gave it.
    virtual CString GetVideoPath() = 0;
};
