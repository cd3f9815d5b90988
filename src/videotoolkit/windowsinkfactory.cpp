/*
 * Adapts the window sink to the toolkit's factory hook: the SmallPicture choice becomes the
 * stretchSmall flag, and InstallWindowSinkFactory registers the adapter with CVideoToolkit.
 */
#include "videotoolkit/windowsinkfactory.h"

#include "videotoolkit/videotoolkit.h"
#include "videotoolkit/windowsink.h"

namespace {

CWindowSinkIface* CreateWindowSink(QWidget* window, const CWindowRect* rect,
                                   CVideoToolkit::SmallPicture smallPicture)
{
    return CWindowSink::Create(window, rect, smallPicture == CVideoToolkit::SmallPicture::Stretch);
}

} // namespace

void InstallWindowSinkFactory()
{
    CVideoToolkit::SetWindowSinkFactory(&CreateWindowSink);
}
