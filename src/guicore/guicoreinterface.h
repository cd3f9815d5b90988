// The three interfaces through which the GUI core, its plug-ins and the application meet.
//
// The application creates the core (CGUICore, guicore.h) and drives it in this order:
//     construct; CreateSplash; Initialize; create the plug-ins and pass them to CreatePlugins;
//     DestroySplash; define its own commands; loop { wait for window input or one of its own wait
//     handles (messageloop.h); ProcessMessages } until ProcessMessages returns false; Shutdown;
//     undefine its own commands; Destroy.
// Plug-ins and the application see the core only through CGUICoreInterface. Everything here runs on
// the user-interface thread: no operation may be called from another thread.
#pragma once

#include "guicore/command.h"
#include "guicore/messageparam.h"
#include "shared/bytevector.h"
#include "shared/cstring.h"

#include <cstdint>
#include <functional>

class QFont;
class QImage;
class QPixmap;
class QRect;
class QWidget;
class CGUICoreInterface;
class CKeyboardFilter;

// Messages the core sends to plug-ins (CPluginInterface::AcceptMessage).
enum PluginMessage : int
{
    pmPluginsCreated = 0,  // to every active plug-in at the end of CreatePlugins; result ignored
    pmQueryExit = 1,       // the user asks to exit; a non-empty result vetoes
    pmAppActivated = 2,    // p1 boolean: the program became (true) or stopped being the active one
    pmCommandKeyState = 4, // p1 integer local command number, p2 boolean pressed
};

// Messages the core sends to the application (CGUIApplicationInterface::AcceptMessage).
enum ApplicationMessage : int
{
    amQueryExit = 0,       // after the plug-ins; a non-empty result vetoes the exit
    amAppActivated = 1,    // p1 boolean activated
    amCommandKeyState = 3, // p1 integer local command number, p2 boolean pressed
};

// The generic message operation of plug-ins and of the application.
class CMessageAcceptor
{
public:
    // Answers a numbered message; leaves result empty (mpEmpty) when the message is not handled.
    virtual void AcceptMessage(CMessageParam& result, int message, CMessageParam p1,
                               CMessageParam p2, CMessageParam p3, CMessageParam p4,
                               CMessageParam p5, CMessageParam p6) = 0;

protected:
    ~CMessageAcceptor() = default;
};

// A plug-in of the core. Lifetime: the core takes ownership in CreatePlugins and ends it with
// Release (the plug-in destroys itself); the core never deletes a plug-in. A plug-in keeps the core
// pointer given to Initialize until its Release and must not call the core after returning from it.
class CPluginInterface : public CMessageAcceptor
{
public:
    // Its unique name: used to find it, in messages and as the owner name of its commands.
    virtual CString GetName() = 0;
    // Runs one of its own commands by its local number.
    virtual void ExecuteCommand(int localId) = 0;
    // Receives the core; false when the plug-in cannot work (it is then released at once).
    virtual bool Initialize(CGUICoreInterface* core) = 0;
    // Destroys the plug-in.
    virtual void Release() = 0;
    // Whether it may be switched off now.
    virtual bool CanDeactivate() = 0;
    // Creates its windows and defines its commands.
    virtual void Activate() = 0;
    // Undoes Activate (undefines its commands, so nothing points into a switched-off plug-in).
    virtual void Deactivate() = 0;
    // Takes back a block it saved earlier; configFile is true for config.bin, false for a profile.
    virtual bool LoadConfiguration(const ByteVector& bytes, bool configFile) = 0;
    // Appends its block; an empty block is not stored.
    virtual bool SaveConfiguration(ByteVector& bytes, bool configFile) = 0;

    // True while the plug-in is activated. Written by the core only; the "Toggle plugin" command's
    // check mark points here.
    bool IsActive() const { return m_active; }
    bool m_active = false;

protected:
    ~CPluginInterface() = default;
};

// The application as the core sees it.
class CGUIApplicationInterface : public CMessageAcceptor
{
public:
    // Runs one of the commands the application defined itself (owner "Application").
    virtual void ExecuteCommand(int localId) = 0;

protected:
    ~CGUIApplicationInterface() = default;
};

// A status-bar extension part: its identifier and width in pixels.
struct CStatusBarExtension
{
    int32_t m_id = 0;
    int32_t m_width = 0;
};

// The status-bar identifier that means "no part" (SetStatusText/SetStatusIcon then do nothing).
inline constexpr int32_t kNoStatusExtension = 0x7fffffff;
// The identifier of the main status-bar part.
inline constexpr int32_t kMainStatusPart = -1;

// A configuration callback of the application: a named block in config.bin and in profiles.
// load gets the block's bytes and the configuration-file flag; save appends to the vector.
struct CConfigurationCallback
{
    CString m_name;
    std::function<bool(const ByteVector& bytes, bool configFile)> m_load;
    std::function<bool(ByteVector& bytes, bool configFile)> m_save;
};

// The core as plug-ins and the application see it. The order of the operations is fixed.
class CGUICoreInterface
{
public:
    // Start-up, first phase: title of the main window, the application, the top-level menu
    // categories in menu order, the status-bar extensions, the extension that shows the edit mode's
    // name and the one that shows the profile's name (kNoStatusExtension: none), the configuration
    // callbacks (copied), the documentation file, and the per-user settings sub-path below the
    // user's configuration folder ("Vornlab/Kelvora"; "\" is accepted as a separator; empty: the
    // settings live in the program folder + "/core"). False when the core cannot run.
    virtual bool Initialize(const CString& title, CGUIApplicationInterface* application,
                            const CString* categories, int categoryCount,
                            const CStatusBarExtension* extensions, int extensionCount,
                            int32_t editModeExtensionId, int32_t profileExtensionId,
                            const CConfigurationCallback* callbacks, int callbackCount,
                            const CString& documentationPath, const CString& perUserSubPath) = 0;
    // Start-up, second phase: takes ownership of the plug-ins, initialises them, reads the
    // configuration and the profile, activates the plug-ins. Returns true.
    virtual bool CreatePlugins(CPluginInterface* const* plugins, int count) = 0;
    // Stores the layout, deactivates the plug-ins, saves the profile and config.bin and releases
    // the plug-ins. Returns true.
    virtual bool Shutdown() = 0;
    // Destroys the main window, unloads the resources and deletes the core. The core pointer is
    // invalid afterwards.
    virtual void Destroy() = 0;
    // Pumps the waiting window input once, without waiting; false when the application is to end.
    virtual bool ProcessMessages() = 0;
    virtual bool IsFinished() = 0;
    // The main window's widget (null before Initialize).
    virtual QWidget* GetMainWindow() = 0;
    // Makes window the central view (edge style 0 none, 1 thin, other sunken); null: no view,
    // 800 × 600 with edge style 1.
    virtual void SetViewWindow(QWidget* window, int edgeStyle) = 0;
    virtual QWidget* GetViewWindow() = 0;
    virtual CGUIApplicationInterface* GetApplication() = 0;

    // AcceptMessage on every active plug-in in index order; results ignored.
    virtual void BroadcastMessage(int message, CMessageParam p1 = {}, CMessageParam p2 = {},
                                  CMessageParam p3 = {}, CMessageParam p4 = {},
                                  CMessageParam p5 = {}, CMessageParam p6 = {}) = 0;
    // The first non-empty answer of the active plug-ins in index order, else an empty result.
    virtual CMessageParam QueryMessage(int message, CMessageParam p1 = {}, CMessageParam p2 = {},
                                       CMessageParam p3 = {}, CMessageParam p4 = {},
                                       CMessageParam p5 = {}, CMessageParam p6 = {}) = 0;
    // The answer of the active plug-in with that name; an Error and an empty result otherwise.
    virtual CMessageParam SendMessageToPlugin(const CString& name, int message,
                                              CMessageParam p1 = {}, CMessageParam p2 = {},
                                              CMessageParam p3 = {}, CMessageParam p4 = {},
                                              CMessageParam p5 = {}, CMessageParam p6 = {}) = 0;

    // Adds a 16 × 16 image (or a strip of them) to the main window's image lists, masked with
    // maskColour (0x00BBGGRR); the first image index, or -1.
    virtual int AddBitmap(const QImage& bitmap, uint32_t maskColour) = 0;
    // Registers a tool window with the dock manager and defines its "Windows|Tools <suffix>"
    // activation command; the short form passes 0 for flags, key code and modifiers.
    virtual bool RegisterToolWindow(QWidget* window, const CString& toolName,
                                    const CString& categorySuffix, int imageIndex,
                                    const CString& text, uint32_t flags, int32_t keyCode,
                                    uint32_t modifiers) = 0;
    virtual bool RegisterToolWindow(QWidget* window, const CString& toolName,
                                    const CString& categorySuffix, int imageIndex,
                                    const CString& text) = 0;
    virtual bool UnregisterToolWindow(QWidget* window) = 0;
    virtual bool ShowToolWindow(QWidget* window) = 0;
    virtual bool RaiseToolWindow(QWidget* window, bool onlyIfShown) = 0;
    virtual QWidget* GetActiveToolWindow() = 0;

    // Defines a command of a plug-in (owner) or of the application (owner null). See
    // CCommandRecord for the fields and the lifetime of the pointers. False when it was refused.
    virtual bool DefineCommand(CPluginInterface* owner, const CString& text,
                               const CString& category, const CString& description, int localId,
                               uint32_t flags, int32_t keyCode, uint32_t modifiers,
                               const bool* enable, const bool* check, const CCommandIcon& icon,
                               const CString* dynamicText, int32_t lastValue) = 0;
    // Refreshes check marks, gray states and dynamic texts of menus and toolbar at once.
    virtual void RefreshMenus() = 0;
    virtual bool UndefineCommand(CPluginInterface* owner, int localId) = 0;
    virtual void ExecuteCommandByName(const CString& owner, int localId) = 0;
    virtual void ExecuteCommand(int uniqueId) = 0;
    // Empty owner: the core (the local number is returned); "Application"; or an active plug-in's
    // name. 0 when unknown.
    virtual int GetUniqueCommandId(const CString& owner, int localId) = 0;
    // The mask ANDed with the pressed modifiers before a hot-key lookup; returns the previous one.
    virtual uint32_t SetHotKeyModifierMask(uint32_t mask) = 0;
    virtual uint32_t GetHotKeyModifierMask() = 0;
    // True while the main window has the keyboard focus / the complement; usable as enable flags.
    virtual const bool* GetFocusFlag() = 0;
    virtual const bool* GetNoFocusFlag() = 0;
    // True only while a command runs because the user opened a toolbar button's drop-down arrow;
    // then rect is that button's rectangle in screen coordinates.
    virtual bool GetDropDownButtonRect(QRect& rect) = 0;
    virtual CPluginInterface* FindActivePlugin(const CString& name) = 0;
    virtual void SetStatusText(int32_t extensionId, const CString& text) = 0;
    virtual void SetStatusText(const CString& text) = 0;
    virtual void SetStatusIcon(int32_t extensionId, int iconIndex) = 0;
    virtual void SetStatusIcon(int iconIndex) = 0;
    // The process-wide object that decides which focused controls keep their keys.
    virtual CKeyboardFilter* GetKeyboardFilter() = 0;

    // The splash: the application's bitmap, text and background colours (0x00BBGGRR), the text
    // rectangle in the bitmap's coordinates and the font. A second call is an Error.
    virtual void CreateSplash(const QPixmap& bitmap, uint32_t textColour, uint32_t backgroundColour,
                              const QRect& textRect, const QFont& font) = 0;
    virtual void SetSplashText(const CString& text) = 0;
    virtual void SplashPrintf(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual void RedrawSplash() = 0;
    virtual void DestroySplash() = 0;

protected:
    ~CGUICoreInterface() = default;
};
