// Test doubles for the GUI core's tests: a plug-in and an application that record what the core
// asks of them, and the one QApplication of a test program.
#pragma once

#include "guicore/guiapplication.h"
#include "guicore/guicoreinterface.h"

#include <QApplication>
#include <gtest/gtest.h>

#include "support/guiapplicationrelease.h"

#include <string>
#include <vector>

// Every fixture calls this first, so a QApplication exists before any widget or core is made.
inline QApplication* TestApplication()
{
    return EnsureGuiApplication();
}

// One log shared by the fakes, so a test can check the order of calls across objects.
using CallLog = std::vector<std::string>;

// Each call from the core is appended to the shared log as "name:event", and the public flags
// steer the answers the core gets back.
class CFakePlugin final : public CPluginInterface
{
public:
    CFakePlugin(std::string name, CallLog& log) : m_name(std::move(name)), m_log(log) {}

    void AcceptMessage(CMessageParam& result, int message, CMessageParam p1, CMessageParam p2,
                       CMessageParam, CMessageParam, CMessageParam, CMessageParam) override
    {
        // Activation follows the window system's focus, which tests do not control.
        if (message == pmAppActivated)
            return;
        // Only the first two parameters are logged, each as type/value; for example, Int(7)
        // followed by an empty parameter gives "message 50 2/7 0/0".
        m_log.push_back(m_name + ":message " + std::to_string(message) + " " +
                        std::to_string(p1.m_type) + "/" + std::to_string(p1.GetInt()) + " " +
                        std::to_string(p2.m_type) + "/" + std::to_string(p2.GetInt()));
        // A veto is a non-empty result; leaving result untouched means no objection.
        if (message == pmQueryExit && m_vetoExit)
            result = CMessageParam::Int(1);
        // Message 77 is the tests' query; the answer is m_answer, and even 0 counts as an answer.
        if (message == 77)
            result = CMessageParam::Int(m_answer);
    }
    CString GetName() override { return CString(m_name); }
    void ExecuteCommand(int localId) override
    {
        m_log.push_back(m_name + ":execute " + std::to_string(localId));
    }
    bool Initialize(CGUICoreInterface* core) override
    {
        // Kept so the plug-in could call back into the core; stays null until Initialize runs.
        m_core = core;
        m_log.push_back(m_name + ":initialize");
        // Returning m_initializeResult lets a test make this plug-in's start-up fail.
        return m_initializeResult;
    }
    void Release() override
    {
        // Only records the call; the object stays owned by the test.
        m_log.push_back(m_name + ":release");
        m_released = true;
    }
    bool CanDeactivate() override { return m_canDeactivate; }
    void Activate() override { m_log.push_back(m_name + ":activate"); }
    void Deactivate() override { m_log.push_back(m_name + ":deactivate"); }
    bool LoadConfiguration(const ByteVector&, bool) override { return true; }
    bool SaveConfiguration(ByteVector&, bool) override { return true; }

    std::string m_name;
    CallLog& m_log;
    CGUICoreInterface* m_core = nullptr;
    bool m_initializeResult = true;
    bool m_canDeactivate = true;
    bool m_vetoExit = false;
    bool m_released = false;
    int m_answer = 0;
};

class CFakeApplication final : public CGUIApplicationInterface
{
public:
    explicit CFakeApplication(CallLog& log) : m_log(log) {}
    void AcceptMessage(CMessageParam& result, int message, CMessageParam p1, CMessageParam p2,
                       CMessageParam, CMessageParam, CMessageParam, CMessageParam) override
    {
        if (message == amAppActivated)
            return;
        m_log.push_back("app:message " + std::to_string(message) + " " +
                        std::to_string(p1.GetInt()) + " " + std::to_string(p2.GetInt()));
        // The application vetoes with Bool(true), whereas the plug-ins answer with Int(1).
        if (message == amQueryExit && m_vetoExit)
            result = CMessageParam::Bool(true);
    }
    void ExecuteCommand(int localId) override
    {
        m_log.push_back("app:execute " + std::to_string(localId));
    }

    CallLog& m_log;
    bool m_vetoExit = false;
};
