// CGUICore: the application framework's host object. It owns the main window, the plug-ins, the
// command registry, the configuration, the profiles and the edit modes, and implements
// CGUICoreInterface for the plug-ins and the application.
//
// Lifetime: create with new (CreateGUICore), end with Destroy (which deletes it); GUICorePtr does
// that. States: constructed → initialized (Initialize returned true) → running (CreatePlugins
// returned) → finished (exit request, quit or Shutdown) → shut down → destroyed.
//
// The public state accessors below the interface are for the other parts of the core (config.bin,
// profiles, edit modes, commands manager, hot keys) and for tests; plug-ins use the interface.
#pragma once

#include "guicore/commandregistry.h"
#include "guicore/editmodes.h"
#include "guicore/guicoreinterface.h"
#include "guicore/profiles.h"

#include <QtCore/qnamespace.h>

#include <memory>
#include <vector>

class QObject;
class CMainWindow;
class CSplashWindow;
class CHotKeyDispatcher;

class CGUICore final : public CGUICoreInterface, private CCommandRouterInterface
{
public:
    CGUICore();
    CGUICore(const CGUICore&) = delete;
    CGUICore& operator=(const CGUICore&) = delete;

    // CGUICoreInterface
    bool Initialize(const CString& title, CGUIApplicationInterface* application,
                    const CString* categories, int categoryCount,
                    const CStatusBarExtension* extensions, int extensionCount,
                    int32_t editModeExtensionId, int32_t profileExtensionId,
                    const CConfigurationCallback* callbacks, int callbackCount,
                    const CString& documentationPath, const CString& perUserSubPath) override;
    bool CreatePlugins(CPluginInterface* const* plugins, int count) override;
    bool Shutdown() override;
    void Destroy() override;
    bool ProcessMessages() override;
    bool IsFinished() override { return m_finished; }
    QWidget* GetMainWindow() override;
    void SetViewWindow(QWidget* window, int edgeStyle) override;
    QWidget* GetViewWindow() override;
    CGUIApplicationInterface* GetApplication() override { return m_application; }
    void BroadcastMessage(int message, CMessageParam p1, CMessageParam p2, CMessageParam p3,
                          CMessageParam p4, CMessageParam p5, CMessageParam p6) override;
    CMessageParam QueryMessage(int message, CMessageParam p1, CMessageParam p2, CMessageParam p3,
                               CMessageParam p4, CMessageParam p5, CMessageParam p6) override;
    CMessageParam SendMessageToPlugin(const CString& name, int message, CMessageParam p1,
                                      CMessageParam p2, CMessageParam p3, CMessageParam p4,
                                      CMessageParam p5, CMessageParam p6) override;
    int AddBitmap(const QImage& bitmap, uint32_t maskColour) override;
    bool RegisterToolWindow(QWidget* window, const CString& toolName, const CString& categorySuffix,
                            int imageIndex, const CString& text, uint32_t flags, int32_t keyCode,
                            uint32_t modifiers) override;
    bool RegisterToolWindow(QWidget* window, const CString& toolName, const CString& categorySuffix,
                            int imageIndex, const CString& text) override;
    bool UnregisterToolWindow(QWidget* window) override;
    bool ShowToolWindow(QWidget* window) override;
    bool RaiseToolWindow(QWidget* window, bool onlyIfShown) override;
    QWidget* GetActiveToolWindow() override;
    bool DefineCommand(CPluginInterface* owner, const CString& text, const CString& category,
                       const CString& description, int localId, uint32_t flags, int32_t keyCode,
                       uint32_t modifiers, const bool* enable, const bool* check,
                       const CCommandIcon& icon, const CString* dynamicText,
                       int32_t lastValue) override;
    void RefreshMenus() override;
    bool UndefineCommand(CPluginInterface* owner, int localId) override;
    void ExecuteCommandByName(const CString& owner, int localId) override;
    void ExecuteCommand(int uniqueId) override;
    int GetUniqueCommandId(const CString& owner, int localId) override;
    uint32_t SetHotKeyModifierMask(uint32_t mask) override;
    uint32_t GetHotKeyModifierMask() override { return m_hotKeyModifierMask; }
    const bool* GetFocusFlag() override;
    const bool* GetNoFocusFlag() override;
    bool GetDropDownButtonRect(QRect& rect) override;
    CPluginInterface* FindActivePlugin(const CString& name) override;
    void SetStatusText(int32_t extensionId, const CString& text) override;
    void SetStatusText(const CString& text) override;
    void SetStatusIcon(int32_t extensionId, int iconIndex) override;
    void SetStatusIcon(int iconIndex) override;
    CKeyboardFilter* GetKeyboardFilter() override;
    void CreateSplash(const QPixmap& bitmap, uint32_t textColour, uint32_t backgroundColour,
                      const QRect& textRect, const QFont& font) override;
    void SetSplashText(const CString& text) override;
    void SplashPrintf(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void RedrawSplash() override;
    void DestroySplash() override;

    // --- for the other parts of the core ---

    CMainWindow& GetMainWnd() { return *m_mainWindow; }
    CCommandRegistry& GetRegistry() { return m_registry; }
    const std::vector<CPluginInterface*>& GetPlugins() const { return m_plugins; }
    // Index of the installed plug-in with that name, active or not; -1 (with the Error "Plugin '"
    // name "' is not installed.", or "... is not active." when activity is required) otherwise.
    int FindPluginIndex(const CString& name, bool mustBeActive);
    const std::vector<CConfigurationCallback>& GetConfigurationCallbacks() const
    {
        return m_callbacks;
    }

    CEditModes& GetEditModes() { return m_editModes; }
    int32_t GetEditModeExtensionId() const { return m_editModeExtensionId; }
    int32_t GetProfileExtensionId() const { return m_profileExtensionId; }

    // Folders without a trailing "/".
    const CString& GetSettingsFolder() const { return m_settingsFolder; }
    const CString& GetProgramFolder() const { return m_programFolder; }
    const CString& GetProfilesFolder() const { return m_profilesFolder; }
    void SetProfilesFolder(const CString& folder) { m_profilesFolder = folder; }
    // Empty when the user runs without a profile file.
    const CString& GetCurrentProfilePath() const { return m_currentProfilePath; }
    void SetCurrentProfilePath(const CString& path) { m_currentProfilePath = path; }
    const CString& GetCurrentProfileName() const { return m_currentProfileName; }
    void SetCurrentProfileName(const CString& name) { m_currentProfileName = name; }
    std::vector<CKnownProfile>& GetKnownProfiles() { return m_knownProfiles; }
    bool IsGuest() const { return m_guest; }
    void SetGuest(bool guest) { m_guest = guest; }
    // True when the application gave a per-user settings sub-path.
    bool IsPerUser() const { return m_perUser; }
    const CString& GetDocumentationPath() const { return m_documentationPath; }
    CSettingsMemory& GetSettingsMemory() { return m_settingsMemory; }

    // Activates or deactivates one plug-in and records its active flag (edit-mode switches).
    void SetPluginActive(size_t index, bool active);
    // Switches a plug-in on or off on the user's request ("Toggle plugin"), asking CanDeactivate.
    void TogglePlugin(int index) override;
    // The exit request: plug-in and application vetoes, then the question without a profile.
    void RequestExit();
    // The key-state notification of a cfKeyState command.
    void NotifyCommandKeyState(int uniqueId, bool pressed)
    {
        m_registry.NotifyKeyState(uniqueId, pressed);
    }

    // a + "/" + b with exactly one "/" between them.
    static CString JoinPath(const CString& a, const CString& b);

private:
    // Undefines the plug-ins' toggle commands and releases the plug-ins, last added first.
    void ReleasePlugins();
    ~CGUICore();

    // CCommandRouterInterface
    size_t GetPluginCount() override { return m_plugins.size(); }
    CPluginInterface* GetPlugin(size_t index) override;
    CGUIApplicationInterface* GetApplicationInterface() override { return m_application; }
    void ExecuteCoreCommand(int uniqueId) override;
    void SwitchToProfileCommand(int position) override;

    bool DefineCoreCommands(const CString& title);
    // coApplication for null, coFirstPlugin + index for an installed plug-in, -1 (Error) else.
    int OwnerIndexOf(CPluginInterface* owner);
    void OnApplicationStateChanged(Qt::ApplicationState state);
    void ToggleGuest();
    void OpenDocumentation();

    // Declaration order is destruction order in reverse: the registry outlives nothing it points
    // to.
    CGUIApplicationInterface* m_application = nullptr; // not owned
    bool m_finished = false;
    std::unique_ptr<CMainWindow> m_mainWindow;
    std::vector<CPluginInterface*> m_plugins; // owned: ended by Release, never deleted here
    std::vector<CConfigurationCallback> m_callbacks;
    CEditModes m_editModes;
    int32_t m_editModeExtensionId = kNoStatusExtension;
    int32_t m_profileExtensionId = kNoStatusExtension;
    std::unique_ptr<CSplashWindow> m_splash;
    bool m_resourcesLoaded = false;
    CString m_resourceFile;
    CString m_settingsFolder;
    CString m_profilesFolder;
    CString m_currentProfilePath;
    CString m_currentProfileName;
    std::vector<CKnownProfile> m_knownProfiles;
    bool m_guest = false;
    CSettingsMemory m_settingsMemory;
    CCommandRegistry m_registry;
    CString m_documentationPath;
    bool m_perUser = false;
    CString m_programFolder;
    uint32_t m_hotKeyModifierMask = 0xFFFFFFFF;
    std::unique_ptr<CHotKeyDispatcher> m_hotKeys;
    std::unique_ptr<QObject> m_quitWatcher;
    bool m_applicationActive = false;
};

// Owns a core and ends it with Destroy.
struct CGUICoreDestroyer
{
    void operator()(CGUICore* core) const { core->Destroy(); }
};
using GUICorePtr = std::unique_ptr<CGUICore, CGUICoreDestroyer>;
inline GUICorePtr CreateGUICore()
{
    return GUICorePtr(new CGUICore());
}
