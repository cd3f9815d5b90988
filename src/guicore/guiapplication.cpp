#include "guicore/guiapplication.h"

#include <QApplication>

#include <clocale>

namespace {
int g_defaultArgc = 1;
char g_defaultName[] = "kelvora";
char* g_defaultArgv[] = {g_defaultName, nullptr};
// Deleted only by ReleaseGuiApplication: deleting it among the exit-time destructors would run
// after parts of Qt it needs are gone.
QApplication* g_application = nullptr;
} // namespace

QApplication* EnsureGuiApplication(int* argc, char** argv)
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return existing;
    if (!argc || !argv) {
        argc = &g_defaultArgc;
        argv = g_defaultArgv;
    }
    g_application = new QApplication(*argc, argv);
    g_application->setQuitOnLastWindowClosed(false);
    std::setlocale(LC_NUMERIC, "C");
    return g_application;
}

void ReleaseGuiApplication()
{
    delete g_application;
    g_application = nullptr;
}
