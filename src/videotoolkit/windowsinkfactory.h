// Installs the window sink as the one CVideoToolkit::OpenWindowSink makes. The toolkit itself links
// no widgets; a program that shows video in a window calls this once at start-up.
#pragma once

void InstallWindowSinkFactory();
