// cairo and fontconfig keep their font caches for the life of the process; a test program that
// draws text drops them at exit so that the leak checker reports only our own memory.
#pragma once

#include <cairo.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

class CFontCacheRelease : public ::testing::Environment
{
public:
    void TearDown() override
    {
        cairo_debug_reset_static_data();
        // fontconfig comes in with cairo; looking FcFini up spares every test a link to it.
        using FiniFn = void (*)();
        if (auto fini = reinterpret_cast<FiniFn>(dlsym(RTLD_DEFAULT, "FcFini")))
            fini();
    }
};

inline const auto* const g_fontCacheRelease =
    ::testing::AddGlobalTestEnvironment(new CFontCacheRelease);
