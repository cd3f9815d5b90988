// For test programs whose QApplication comes from EnsureGuiApplication (the program's own single
// application): it is deleted after the last test, before the exit handlers, together with the
// font caches Qt leaves to fontconfig, so that the leak checker sees only our own memory. (A
// static QApplication destroyed among the exit handlers takes input devices down after the
// platform that made them.)
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "guicore/guiapplication.h"

class CGuiApplicationEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        ReleaseGuiApplication();
        using FiniFn = void (*)();
        if (auto fini = reinterpret_cast<FiniFn>(dlsym(RTLD_DEFAULT, "FcFini")))
            fini();
    }
};

inline const auto* const g_guiApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new CGuiApplicationEnvironment);
