// The one QApplication of a widget test program. It is made on first use and destroyed after the
// last test, together with the font caches Qt leaves to fontconfig, so that the leak checker sees
// only our own memory.
#pragma once

#include <QApplication>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

namespace KvTest {

class CApplicationEnvironment : public ::testing::Environment
{
public:
    QApplication* Get()
    {
        if (!m_app) {
            static int argc = 1;
            static char name[] = "kelvora_test";
            static char* argv[] = {name, nullptr};
            m_app = std::make_unique<QApplication>(argc, argv);
        }
        return m_app.get();
    }
    void TearDown() override
    {
        m_app.reset();
        using FiniFn = void (*)();
        if (auto fini = reinterpret_cast<FiniFn>(dlsym(RTLD_DEFAULT, "FcFini")))
            fini();
    }

private:
    std::unique_ptr<QApplication> m_app;
};

inline CApplicationEnvironment* const g_applicationEnvironment =
    static_cast<CApplicationEnvironment*>(
        ::testing::AddGlobalTestEnvironment(new CApplicationEnvironment));

inline QApplication* Application()
{
    return g_applicationEnvironment->Get();
}

} // namespace KvTest
