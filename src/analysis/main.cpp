// The program entry of Kelvora: kelvora [VIDEO | PROJECT.vp]
//
// Starts the analysis application through the application runner; a file named on the command
// line is opened (a ".vp" file as a project, anything else as a video) once the window is up.
#include "analysis/vpapplication.h"
#include "guicore/guiapplication.h"
#include "shared/application.h"

#include <cstdio>
#include <cstring>
#include <link.h>

namespace {

CString g_startFile;

std::unique_ptr<CApplicationInterface> MakeApplication(const char*, void* instance)
{
    auto application = std::make_unique<CVideoProcessorApp>(instance);
    application->SetStartFile(g_startFile);
    return application;
}

void PrintUsage(FILE* to)
{
    std::fputs("Usage: kelvora [VIDEO | PROJECT.vp]\n"
               "Measures the frequency of a tremor from a video: click the trembling hand, play\n"
               "the video to its end (F5) and save the results from the File menu.\n"
               "VIDEO opens a video file as a new project, PROJECT.vp a saved project.\n"
               "The batch tool for many videos is kelvora-analyse.\n",
               to);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage(stdout);
            return 0;
        }
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "kelvora: unknown option %s\n", argv[i]);
            PrintUsage(stderr);
            return 2;
        }
        if (!g_startFile.IsEmpty()) {
            std::fprintf(stderr, "kelvora: one file at a time, not also %s\n", argv[i]);
            PrintUsage(stderr);
            return 2;
        }
        g_startFile = argv[i];
    }
    EnsureGuiApplication(&argc, argv);
    RegisterApplicationFactory(&MakeApplication);
    // The program's instance: the address of its own ELF header.
    extern const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));
    const int result = RunApplication("Kelvora", const_cast<ElfW(Ehdr)*>(&__ehdr_start));
    ReleaseGuiApplication();
    return result;
}
