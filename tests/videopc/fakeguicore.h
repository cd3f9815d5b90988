// A GUI core for plug-in tests: records what the plug-in defines and shows, and runs nothing of
// its own. The main window is a plain widget.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "guicore/guicoreinterface.h"

// Every override either records its arguments in the public fields below for tests to read, or
// returns a fixed answer; nothing is forwarded, queued or shown.
class CFakeGUICore final : public CGUICoreInterface
{
public:
    // One entry per DefineCommand call, copying the arguments tests check; enable is kept as the
    // plug-in's pointer, so it reflects that flag's current value and lives only as long as the
    // flag does.
    struct CDefinedCommand
    {
        CString text;
        CString category;
        CString description;
        int localId = 0;
        uint32_t flags = 0;
        int32_t keyCode = 0;
        uint32_t modifiers = 0;
        const bool* enable = nullptr;
        CCommandIcon icon;
    };

    // The main window is owned here, and widgets passed to SetViewWindow and RegisterToolWindow
    // are reparented to it, so Qt deletes them with the fake unless they are unregistered first.
    CFakeGUICore() : m_mainWindow(std::make_unique<QWidget>()) { m_mainWindow->resize(900, 700); }

    bool Initialize(const CString&, CGUIApplicationInterface*, const CString*, int,
                    const CStatusBarExtension*, int, int32_t, int32_t,
                    const CConfigurationCallback*, int, const CString&, const CString&) override
    {
        return true;
    }
    bool CreatePlugins(CPluginInterface* const*, int) override { return true; }
    bool Shutdown() override { return true; }
    void Destroy() override {}
    bool ProcessMessages() override { return true; }
    bool IsFinished() override { return false; }
    QWidget* GetMainWindow() override { return m_mainWindow.get(); }
    void SetViewWindow(QWidget* window, int) override
    {
        // The previous view is not unparented; a null window only clears the pointer.
        m_view = window;
        if (window)
            window->setParent(m_mainWindow.get());
    }
    QWidget* GetViewWindow() override { return m_view; }
    CGUIApplicationInterface* GetApplication() override { return nullptr; }
    void BroadcastMessage(int, CMessageParam, CMessageParam, CMessageParam, CMessageParam,
                          CMessageParam, CMessageParam) override
    {
    }
    CMessageParam QueryMessage(int, CMessageParam, CMessageParam, CMessageParam, CMessageParam,
                               CMessageParam, CMessageParam) override
    {
        return {};
    }
    CMessageParam SendMessageToPlugin(const CString&, int, CMessageParam, CMessageParam,
                                      CMessageParam, CMessageParam, CMessageParam,
                                      CMessageParam) override
    {
        return {};
    }
    // Only the last image and mask colour are kept, and every call returns the same index,
    // kImageBase.
    int AddBitmap(const QImage& bitmap, uint32_t maskColour) override
    {
        m_bitmap = bitmap;
        m_maskColour = maskColour;
        return kImageBase;
    }
    bool RegisterToolWindow(QWidget* window, const CString& toolName, const CString&, int,
                            const CString&, uint32_t, int32_t, uint32_t) override
    {
        // Registering the same widget again overwrites its name instead of adding a second entry.
        m_tools[window] = toolName;
        window->setParent(m_mainWindow.get());
        return true;
    }
    bool RegisterToolWindow(QWidget* window, const CString& toolName, const CString& suffix,
                            int image, const CString& text) override
    {
        // The short form registers with zero for the three trailing values.
        return RegisterToolWindow(window, toolName, suffix, image, text, 0, 0, 0);
    }
    bool UnregisterToolWindow(QWidget* window) override
    {
        if (window)
            window->setParent(nullptr);
        // The widget is unparented even when it was never registered, but the result is false
        // then.
        return m_tools.erase(window) > 0;
    }
    bool ShowToolWindow(QWidget*) override { return true; }
    bool RaiseToolWindow(QWidget*, bool) override { return true; }
    QWidget* GetActiveToolWindow() override { return nullptr; }
    bool DefineCommand(CPluginInterface*, const CString& text, const CString& category,
                       const CString& description, int localId, uint32_t flags, int32_t keyCode,
                       uint32_t modifiers, const bool* enable, const bool*,
                       const CCommandIcon& icon, const CString*, int32_t) override
    {
        // Each call appends, so a localId defined twice gives two entries; UndefineCommand does
        // not remove them, it only appends the id to m_undefined.
        m_commands.push_back(
            {text, category, description, localId, flags, keyCode, modifiers, enable, icon});
        return true;
    }
    void RefreshMenus() override { ++m_refreshCount; }
    bool UndefineCommand(CPluginInterface*, int localId) override
    {
        m_undefined.push_back(localId);
        return true;
    }
    void ExecuteCommandByName(const CString&, int) override {}
    void ExecuteCommand(int) override {}
    int GetUniqueCommandId(const CString&, int) override { return 0; }
    // The mask is echoed and not stored, so GetHotKeyModifierMask keeps reporting every bit set.
    uint32_t SetHotKeyModifierMask(uint32_t mask) override { return mask; }
    uint32_t GetHotKeyModifierMask() override { return 0xFFFFFFFF; }
    // These return addresses of m_focus and m_noFocus, so a test that changes those fields changes
    // what the plug-in reads through the pointers.
    const bool* GetFocusFlag() override { return &m_focus; }
    const bool* GetNoFocusFlag() override { return &m_noFocus; }
    bool GetDropDownButtonRect(QRect&) override { return false; }
    CPluginInterface* FindActivePlugin(const CString&) override { return nullptr; }
    void SetStatusText(int32_t extensionId, const CString& text) override
    {
        // Texts accumulate per extension id, so tests see every text set, in order, not only the
        // latest.
        m_status[extensionId].push_back(text);
    }
    // Main-part texts are filed under kMainStatusPart in the same map.
    void SetStatusText(const CString& text) override { SetStatusText(kMainStatusPart, text); }
    void SetStatusIcon(int32_t, int) override {}
    void SetStatusIcon(int) override {}
    CKeyboardFilter* GetKeyboardFilter() override { return nullptr; }
    void CreateSplash(const QPixmap&, uint32_t, uint32_t, const QRect&, const QFont&) override {}
    void SetSplashText(const CString&) override {}
    void SplashPrintf(const char*, ...) override {}
    void RedrawSplash() override {}
    void DestroySplash() override {}

    static constexpr int kImageBase = 7;

    std::unique_ptr<QWidget> m_mainWindow;
    QWidget* m_view = nullptr;
    QImage m_bitmap;
    uint32_t m_maskColour = 0;
    std::map<QWidget*, CString> m_tools;
    std::vector<CDefinedCommand> m_commands;
    std::vector<int> m_undefined;
    int m_refreshCount = 0;
    std::map<int32_t, std::vector<CString>> m_status;
    bool m_focus = true;
    bool m_noFocus = false;
};
