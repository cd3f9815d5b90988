#include "guicore/guiapplication.h"

#include <QApplication>

#include <clocale>
#include <memory>

namespace {
int g_defaultArgc = 1;
char g_defaultName[] = "kelvora";
char* g_defaultArgv[] = {g_defaultName, nullptr};
std::unique_ptr<QApplication> g_application;
} // namespace

QApplication* EnsureGuiApplication(int* argc, char** argv)
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return existing;
    if (!argc || !argv) {
        argc = &g_defaultArgc;
        argv = g_defaultArgv;
    }
    g_application = std::make_unique<QApplication>(*argc, argv);
    g_application->setQuitOnLastWindowClosed(false);
    std::setlocale(LC_NUMERIC, "C");
    return g_application.get();
}

void ReleaseGuiApplication()
{
    g_application.reset();
}
