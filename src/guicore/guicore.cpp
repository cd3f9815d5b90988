// The GUI core and its command registry. Both report under this module's name, which is the one
// readers of the trace log filter by for the framework.
#include "guicore/guicore.h"

#include "guicore/commandsdialog.h"
#include "guicore/configfile.h"
#include "guicore/guiapplication.h"
#include "guicore/hotkeys.h"
#include "guicore/keyboardfilter.h"
#include "guicore/mainwnd.h"
#include "guicore/splashwindow.h"
#include "platform/paths.h"
#include "shared/keytable.h"
#include "shared/trace.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QResource>
#include <QUrl>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <sys/stat.h>

// ---------------------------------------------------------------------------------------------
// Command registry
// ---------------------------------------------------------------------------------------------

CCommandRegistry::CCommandRegistry(CCommandHostInterface& host, CCommandRouterInterface& router)
    : m_table(kMaxCommandId + 1), m_free(kMaxCommandId + 1, false), m_host(host), m_router(router)
{
    // The table and free map have kMaxCommandId + 1 slots so that an identifier indexes them
    // directly; slot 0 stays unused, because 0 is the failure and "no command" value.
    ResetIdentifiers();
}

// Only identifiers from kFirstFreeCommandId to kMaxCommandId enter the free pool; the lower ones
// are the fixed core identifiers that DefineWithId takes directly, so AllocateId can never hand
// them out.
void CCommandRegistry::ResetIdentifiers()
{
    std::fill(m_table.begin(), m_table.end(), CEntry{});
    std::fill(m_free.begin(), m_free.end(), false);
    for (int id = kFirstFreeCommandId; id <= kMaxCommandId; ++id)
        m_free[static_cast<size_t>(id)] = true;
    // The count equals the number of slots marked free just above; AllocateId relies on it being
    // nonzero to know its scan will find a free slot before the table ends.
    m_freeCount = kMaxCommandId - kFirstFreeCommandId + 1;
    // m_lowestFree is only a lower bound for the search: the slot it names may already be taken.
    m_lowestFree = kFirstFreeCommandId;
    m_ids.clear();
}

int CCommandRegistry::AllocateId(uint16_t owner, int local)
{
    // The table keeps local numbers in 16 bits; a wider one would alias another command.
    if (local < INT16_MIN || local > INT16_MAX) {
        KV_ERROR("Lokalni cislo prikazu " << local << " je mimo rozsah (vlastnik " << owner << ")");
        return 0;
    }
    const std::pair<uint16_t, int16_t> key{owner, static_cast<int16_t>(local)};
    // The same owner and local number twice is refused, leaving the first definition's identifier
    // and mapping untouched.
    if (m_ids.count(key)) {
        KV_ERROR("Prikaz (" << owner << ", " << local << ") uz je nadefinovan");
        return 0;
    }
    if (m_freeCount == 0) {
        KV_ERROR("Pruser! Dosly unikatni commandy.");
        return 0;
    }
    // Identifiers are handed out upward from the hint; FreeId lowers the hint, so a freed
    // identifier is reused before higher ones.
    int id = m_lowestFree;
    while (!m_free[static_cast<size_t>(id)])
        ++id;
    m_free[static_cast<size_t>(id)] = false;
    --m_freeCount;
    // The hint moves past the identifier just taken, whether or not the next slot is free; the
    // scan above skips taken slots.
    m_lowestFree = id + 1;
    m_table[static_cast<size_t>(id)] = {owner, key.second};
    m_ids[key] = id;
    return id;
}

bool CCommandRegistry::FreeId(int uniqueId)
{
    // Refuses 0, identifiers beyond the table and slots with no owner, so a double free is
    // reported rather than corrupting the count.
    if (uniqueId <= 0 || uniqueId > kMaxCommandId ||
        m_table[static_cast<size_t>(uniqueId)].m_owner == coFree) {
        KV_ERROR("Neplatny command ID");
        return false;
    }
    CEntry& entry = m_table[static_cast<size_t>(uniqueId)];
    // Dropping the reverse mapping lets the same owner and local number be defined again later.
    m_ids.erase({entry.m_owner, entry.m_local});
    entry = {coFree, 0};
    // Core identifiers lose their table entry but never join the free pool, which keeps them out
    // of AllocateId's reach.
    if (uniqueId >= kFirstFreeCommandId) {
        m_free[static_cast<size_t>(uniqueId)] = true;
        ++m_freeCount;
        m_lowestFree = std::min(m_lowestFree, uniqueId);
    }
    return true;
}

int CCommandRegistry::LookupId(uint16_t owner, int local) const
{
    // A local number outside 16 bits cannot be in the map, so it is treated as not found instead
    // of being cut down onto another command's number, for example 65537 onto 1.
    auto it = local < INT16_MIN || local > INT16_MAX
                  ? m_ids.end()
                  : m_ids.find({owner, static_cast<int16_t>(local)});
    if (it == m_ids.end()) {
        KV_ERROR("Neplatny unikatni command (" << owner << ", " << local << ")");
        return 0;
    }
    return it->second;
}

CCommandRegistry::CEntry CCommandRegistry::GetEntry(int uniqueId) const
{
    // An identifier out of range yields a default entry, so callers never index past the table.
    if (uniqueId <= 0 || uniqueId > kMaxCommandId)
        return {};
    return m_table[static_cast<size_t>(uniqueId)];
}

const CCommandRecord* CCommandRegistry::FindRecord(int uniqueId) const
{
    auto it = m_records.find(uniqueId);
    return it == m_records.end() ? nullptr : &it->second;
}

const CCommandSettings* CCommandRegistry::FindSettings(const CCommandRecord& record) const
{
    // Settings are keyed by owner name, text and category, not by the identifier, so a user's
    // setting finds its command again even when identifiers are handed out differently.
    auto it =
        m_settings.find(CommandSettingsKey(record.m_ownerName, record.m_text, record.m_category));
    return it == m_settings.end() ? nullptr : &it->second;
}

bool CCommandRegistry::IsUserDefined(const CCommandRecord& record) const
{
    const CCommandSettings* settings = FindSettings(record);
    // A command with no stored settings counts as not user-defined.
    return settings && settings->m_userDefinedKey;
}

bool CCommandRegistry::DefineWithId(int uniqueId, const CCommandRecord& definition)
{
    CCommandRecord record = definition;
    record.m_uniqueId = uniqueId;
    // effective is the definition with the user's stored settings applied; it decides the key that
    // is checked for conflicts.
    CCommandRecord effective = EffectiveCommand(record, FindSettings(record));

    // A key code outside 1 … 255 is no hot key: it takes part in no conflict (the host reports a
    // code above 255 when the command is added).
    if (effective.HasHotKey()) {
        const int holder = m_host.FindHotKeyCommand(effective.m_keyCode, effective.m_modifiers);
        const CCommandRecord* other =
            holder > 0 && holder != uniqueId ? FindRecord(holder) : nullptr;
        if (other) {
            const bool newUser = IsUserDefined(record);
            const bool otherUser = IsUserDefined(*other);
            const CString keyText =
                HotKeyText(effective.m_keyCode, effective.m_modifiers, HotKeyTextStyle::Compact);
            // Both keys user-defined: logged and both keep the key. A default key meeting a user's
            // key: the new command loses it. A user's key meeting a default key: no branch applies
            // and the new command keeps it. Two default keys: logged and both keep it.
            if (newUser && otherUser) {
                KV_ERROR(
                    "Tohle se nemelo stat! Uzivatel nadefinoval dvakrat stejnou klavesovou zkratku "
                    << keyText.c_str() << "' (" << effective.m_keyCode << " + "
                    << effective.m_modifiers << ")");
            } else if (!newUser && otherUser) {
                // Only the copy handed to the host loses the key; record, which m_records keeps,
                // still has its default key, so ReapplyAll weighs it again later.
                effective.m_keyCode = 0;
                effective.m_modifiers = 0;
            } else if (!newUser && !otherUser) {
                KV_ERROR("Pluginy "
                         << record.m_ownerName.c_str() << " a " << other->m_ownerName.c_str()
                         << " pouzivaji stejnou defaultni klavesovou zkratku '" << keyText.c_str()
                         << "' (" << effective.m_keyCode << " + " << effective.m_modifiers
                         << ") pro prikazy " << record.m_category.c_str() << "|"
                         << record.m_text.c_str() << " a " << other->m_category.c_str() << "|"
                         << other->m_text.c_str());
            }
        }
    }

    // The record is kept only once the host holds the command, so a refused definition leaves no
    // record behind whose enable or check pointer could outlive its variable.
    if (!m_host.AddCommand(effective))
        return false;
    // The stored record is the definition without settings applied; EffectiveCommand applies the
    // user's settings again each time the command goes to the host.
    m_records[uniqueId] = std::move(record);
    return true;
}

bool CCommandRegistry::Define(uint16_t owner, int local, const CCommandRecord& record)
{
    // AllocateId returns 0 after logging why: bad local number, duplicate pair or no identifier
    // left.
    const int id = AllocateId(owner, local);
    if (id == 0)
        return false;
    if (!DefineWithId(id, record)) {
        // A refused definition gives its identifier back, so the same owner and local number can
        // be tried again.
        FreeId(id);
        return false;
    }
    return true;
}

bool CCommandRegistry::Undefine(uint16_t owner, int local)
{
    // An unknown pair gives 0 from LookupId (with an error logged) and false here.
    const int id = LookupId(owner, local);
    return id != 0 && UndefineId(id);
}

bool CCommandRegistry::UndefineId(int uniqueId)
{
    // The record goes first, whether or not the host then lets go of the command.
    m_records.erase(uniqueId);
    if (!m_host.RemoveCommand(uniqueId))
        return false; // the identifier stays allocated: something still refers to it
    // DefineWithId gave core identifiers no table entry, so FreeId would only report them as
    // invalid.
    if (uniqueId >= kFirstFreeCommandId)
        FreeId(uniqueId);
    return true;
}

void CCommandRegistry::ReportInvalid(int uniqueId) const
{
    KV_ERROR("Invalid unique command " << uniqueId);
}

CPluginInterface* CCommandRegistry::ActivePluginOf(const CEntry& entry, int uniqueId) const
{
    // Owner values from coFirstPlugin upward are the plug-in's position in the router's list; an
    // owner past the end reports the command as invalid.
    const size_t index = entry.m_owner - coFirstPlugin;
    if (index >= m_router.GetPluginCount()) {
        ReportInvalid(uniqueId);
        return nullptr;
    }
    CPluginInterface* plugin = m_router.GetPlugin(index);
    // Commands of a plug-in that is switched off are not delivered to it.
    if (!plugin->IsActive()) {
        KV_ERROR("Volan command " << entry.m_local << " neaktivniho pluginu "
                                  << plugin->GetName().c_str());
        return nullptr;
    }
    return plugin;
}

void CCommandRegistry::Execute(int uniqueId)
{
    // 0 means "no command", for instance what GetUniqueCommandId returns on failure, and is
    // ignored without a message.
    if (uniqueId == 0)
        return;
    if (uniqueId < 0 || uniqueId > kMaxCommandId) {
        ReportInvalid(uniqueId);
        return;
    }
    // Core identifiers are routed by the identifier itself, not by a table entry, because
    // DefineWithId gave them none.
    if (uniqueId < kFirstFreeCommandId) {
        // A core command that was not defined (the profile commands of a per-user setup) has no
        // state behind it to act on.
        if (!FindRecord(uniqueId)) {
            ReportInvalid(uniqueId);
            return;
        }
        m_router.ExecuteCoreCommand(uniqueId);
        return;
    }
    const CEntry entry = m_table[static_cast<size_t>(uniqueId)];
    if (entry.m_owner == coFree) {
        ReportInvalid(uniqueId);
        return;
    }
    // Plug-in commands get back their own local number, not the unique identifier.
    if (entry.m_owner >= coFirstPlugin) {
        CPluginInterface* plugin = ActivePluginOf(entry, uniqueId);
        if (!plugin)
            return;
        plugin->ExecuteCommand(entry.m_local);
        return;
    }
    switch (entry.m_owner) {
    case coApplication:
        if (CGUIApplicationInterface* application = m_router.GetApplicationInterface())
            application->ExecuteCommand(entry.m_local);
        break;
    case coProfile:
        m_router.SwitchToProfileCommand(entry.m_local);
        break;
    case coTogglePlugin:
        m_router.TogglePlugin(entry.m_local);
        break;
    default: // tool windows and menu-bar popups are the main window's
        break;
    }
}

void CCommandRegistry::NotifyKeyState(int uniqueId, bool pressed)
{
    const CCommandRecord* record = FindRecord(uniqueId);
    // Only commands defined with cfKeyState hear of key presses and releases; others are ignored
    // without a message.
    if (!record || !(record->m_flags & cfKeyState))
        return;
    const CEntry entry = GetEntry(uniqueId);
    CMessageParam result;
    // Core commands and owners other than plug-ins and the application get no key-state message.
    if (entry.m_owner >= coFirstPlugin && entry.m_owner != coFree) {
        CPluginInterface* plugin = ActivePluginOf(entry, uniqueId);
        if (!plugin)
            return;
        plugin->AcceptMessage(result, pmCommandKeyState, CMessageParam::Int(entry.m_local),
                              CMessageParam::Bool(pressed), {}, {}, {}, {});
    } else if (entry.m_owner == coApplication) {
        if (CGUIApplicationInterface* application = m_router.GetApplicationInterface())
            application->AcceptMessage(result, amCommandKeyState, CMessageParam::Int(entry.m_local),
                                       CMessageParam::Bool(pressed), {}, {}, {}, {});
    }
}

// All commands leave the host before any returns, so a key that moved from one command to another
// under new settings is never held by both at once while being added.
void CCommandRegistry::ReapplyAll()
{
    for (const auto& [id, record] : m_records)
        m_host.RemoveCommand(id);
    for (const auto& [id, record] : m_records)
        m_host.AddCommand(EffectiveCommand(record, FindSettings(record)));
}

// ---------------------------------------------------------------------------------------------
// GUI core
// ---------------------------------------------------------------------------------------------

namespace {

constexpr const char* kResourceFileName = "GUICoreRC.rcc";

// At least one character is kept, so "/" stays "/"; "/opt/app//" becomes "/opt/app".
CString WithoutTrailingSlash(CString path)
{
    while (path.GetLength() > 1 && path[path.GetLength() - 1] == '/')
        path = path.Left(path.GetLength() - 1);
    return path;
}

// Creates one folder level; true when it exists afterwards.
bool CreateFolderLevel(const CString& path)
{
    struct stat info
    {
    };
    // An existing path counts only when it is a folder; a file of that name is a failure.
    if (::stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    // EEXIST covers the folder being made by someone else between stat and mkdir; the second stat
    // confirms it really is a folder.
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST)
        return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    KV_ERROR("Call to mkdir(" << path.c_str() << ") has failed with error " << errno);
    return false;
}

// A quit event reaching the application (a session manager, a stray QCoreApplication::quit) ends
// the program in order through the core instead of leaving the loop behind its back.
class CQuitWatcher : public QObject
{
public:
    explicit CQuitWatcher(bool& finished) : m_finished(finished) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only a quit sent to the application object is caught; returning true swallows it so the
        // event loop is not left, and the finished flag makes ProcessMessages return false so the
        // program ends through the core.
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
            KV_ERROR("Tohle nemelo snad ani nastat.");
            m_finished = true;
            return true;
        }
        return false;
    }

private:
    bool& m_finished;
};

} // namespace

// The main window serves as the registry's command host and the core as its router.
CGUICore::CGUICore()
    : m_mainWindow(std::make_unique<CMainWindow>()), m_editModes(DefaultEditModes()),
      m_registry(*m_mainWindow, *this)
{
    // The QApplication must exist before any widget is made, and the main window is created later,
    // in Initialize.
    EnsureGuiApplication();
}

CGUICore::~CGUICore() = default;

// Exactly one "/" joins the parts: "a/" and "/b" give "a/b"; an empty second part gives "a/".
CString CGUICore::JoinPath(const CString& a, const CString& b)
{
    std::string left = a.ToStdString();
    std::string right = b.ToStdString();
    while (!left.empty() && left.back() == '/')
        left.pop_back();
    size_t start = 0;
    while (start < right.size() && right[start] == '/')
        ++start;
    return CString(left + "/" + right.substr(start));
}

bool CGUICore::Initialize(const CString& title, CGUIApplicationInterface* application,
                          const CString* categories, int categoryCount,
                          const CStatusBarExtension* extensions, int extensionCount,
                          int32_t editModeExtensionId, int32_t profileExtensionId,
                          const CConfigurationCallback* callbacks, int callbackCount,
                          const CString& documentationPath, const CString& perUserSubPath)
{
    SetSplashText("Initializing core...");

    m_programFolder = WithoutTrailingSlash(CString(Platform::GetProgramFolder()));

    // The settings folder: below the user's configuration folder when the application gave a
    // sub-path, else "core" in the program folder. Every missing level is created and checked.
    std::string subPath = perUserSubPath.ToStdString();
    // Backslashes become slashes and slashes at both ends are trimmed, so "\Vendor\App\" becomes
    // "Vendor/App"; a sub-path that trims to nothing means the shared, non-per-user setup.
    for (char& c : subPath)
        if (c == '\\')
            c = '/';
    while (!subPath.empty() && subPath.back() == '/')
        subPath.pop_back();
    while (!subPath.empty() && subPath.front() == '/')
        subPath.erase(0, 1);
    m_perUser = !subPath.empty();
    if (m_perUser) {
        const CString base = WithoutTrailingSlash(CString(Platform::GetAppDataFolder()));
        // A failure to create the base folder is only logged; the levels below are still tried.
        if (!Platform::CreateFolders(base.ToStdString()))
            KV_ERROR("Nepodarilo se vytvorit adresar " << base.c_str());
        m_settingsFolder = JoinPath(base, CString(subPath));
        // Creates each level in turn: for "Vendor/App", first base/Vendor, then base/Vendor/App,
        // where slash is npos and substr takes the whole path. The first level that fails stops
        // the loop.
        for (size_t slash = subPath.find('/');; slash = subPath.find('/', slash + 1)) {
            const CString level = JoinPath(base, CString(subPath.substr(0, slash)));
            if (!CreateFolderLevel(level)) {
                KV_ERROR("Nepodarilo se vytvorit adresar " << level.c_str());
                break;
            }
            if (slash == std::string::npos)
                break;
        }
    } else {
        m_settingsFolder = JoinPath(m_programFolder, "core");
        if (!CreateFolderLevel(m_settingsFolder))
            KV_ERROR("Nepodarilo se vytvorit adresar " << m_settingsFolder.c_str());
    }

    // One "/" between the folder and the file, however the caller joined them.
    std::string documentation = documentationPath.ToStdString();
    // Every doubled slash is reduced, and the search restarts from the start each time, so
    // "docs///index.html" ends as "docs/index.html".
    for (size_t twin = documentation.find("//"); twin != std::string::npos;
         twin = documentation.find("//"))
        documentation.erase(twin, 1);
    m_documentationPath = CString(documentation);

    m_resourceFile = JoinPath(m_programFolder, kResourceFileName);
    // Without the resource file the core cannot go on, and Initialize fails before any window or
    // command exists.
    if (!QResource::registerResource(QString::fromUtf8(m_resourceFile.c_str()))) {
        KV_ERROR("Pruser nepodarilo se nacist " << kResourceFileName << ".");
        // The user sees no window; say on the terminal why the program ends.
        std::fprintf(stderr, "Cannot load the resource file %s.\n", m_resourceFile.c_str());
        return false;
    }
    // Set only after a successful registration, so Destroy unregisters only what was registered.
    m_resourcesLoaded = true;

    // Every earlier identifier allocation is dropped before the core commands are defined.
    m_registry.ResetIdentifiers();

    m_application = application;
    // A negative count is taken as 0.
    m_callbacks.assign(callbacks, callbacks + std::max(callbackCount, 0));
    m_editModeExtensionId = editModeExtensionId;
    m_profileExtensionId = profileExtensionId;
    // Every start begins in mode 1.
    for (int i = 0; i < kEditModeCount; ++i)
        m_editModes[static_cast<size_t>(i)].m_current = i == 0;

    // The main window must exist before the filters are installed and the core commands defined.
    if (!m_mainWindow->Create(this, title, categories, categoryCount, extensions, extensionCount))
        return false;

    QApplication* app = static_cast<QApplication*>(QCoreApplication::instance());
    m_hotKeys = std::make_unique<CHotKeyDispatcher>(*this);
    // Both filters sit on the whole application, so they see events for every window, not just the
    // main one.
    app->installEventFilter(m_hotKeys.get());
    m_quitWatcher = std::make_unique<CQuitWatcher>(m_finished);
    app->installEventFilter(m_quitWatcher.get());
    // The quit watcher is the connection's context, so the connection ends when Destroy deletes
    // the watcher.
    QObject::connect(app, &QGuiApplication::applicationStateChanged, m_quitWatcher.get(),
                     [this](Qt::ApplicationState state) { OnApplicationStateChanged(state); });

    return DefineCoreCommands(title);
}

void CGUICore::OnApplicationStateChanged(Qt::ApplicationState state)
{
    const bool active = state == Qt::ApplicationActive;
    // Only real changes are passed on: a repeated state report reaches neither the application nor
    // the plug-ins.
    if (active == m_applicationActive)
        return;
    m_applicationActive = active;
    if (m_application) {
        CMessageParam result;
        m_application->AcceptMessage(result, amAppActivated, CMessageParam::Bool(active), {}, {},
                                     {}, {}, {});
    }
    // Once the core has finished, the plug-ins are no longer told.
    if (!m_finished)
        BroadcastMessage(pmAppActivated, CMessageParam::Bool(active), {}, {}, {}, {}, {});
}

bool CGUICore::DefineCoreCommands(const CString& title)
{
    // Core commands get their fixed identifiers through DefineWithId, bypassing AllocateId, with
    // no owner name set on the record.
    auto define = [this](int id, const CString& text, const char* category, const char* description,
                         uint32_t flags, int32_t key, uint32_t modifiers, const bool* check,
                         const CString* dynamicText = nullptr) {
        CCommandRecord record;
        record.m_text = text;
        record.m_category = category;
        record.m_description = description;
        record.m_flags = flags;
        record.m_keyCode = key;
        record.m_modifiers = modifiers;
        record.m_check = check;
        record.m_dynamicText = dynamicText;
        record.m_lastValue = -1;
        return m_registry.DefineWithId(id, record);
    };
    constexpr int32_t kEscape = 0x1B;
    // The && chain stops at the first refused definition, and Initialize then returns false.
    bool ok = define(ccSetFocus, title, "Special", "Set focus", 0, kEscape, 0, nullptr);
    ok = ok && define(ccExitApplication, "Exit", "File|XSpecial", "Exit application", cfMenu,
                      kEscape, hkShift, nullptr);
    // The profile commands exist only in the shared setup; in a per-user setup their identifiers
    // stay undefined and Execute reports them.
    if (!m_perUser) {
        ok = ok && define(ccManageProfiles, "Manage...", "File|Special|User Profiles|Manage",
                          "Manage user profiles", cfMenu, 0, 0, nullptr);
        ok = ok && define(ccGuest, "Guest", "File|Special|User Profiles|Manage", "Guest", cfMenu, 0,
                          0, &m_guest);
        ok = ok && define(ccSaveProfile, "Save Current", "File|Special|User Profiles|Manage",
                          "Save current profile", cfMenu, 0, 0, nullptr);
    }
    ok = ok && define(ccManageEditModes, "Manage...", "View|Special|Edit Modes|Manage",
                      "Manage edit modes", cfMenu, 0, 0, nullptr);
    ok = ok && define(ccDocumentation, "Contents", "Help|Special", "Documentation", cfMenu, 0, 0,
                      nullptr);
    ok = ok && define(ccCommandsManager, "Commands Manager...", "Edit|Preferences",
                      "Opend Commands Manager", cfMenu, 0, 0, nullptr);
    // The loop stops at the first refused definition.
    for (int mode = 1; ok && mode <= kEditModeCount; ++mode) {
        const int number = mode % 10; // the tenth mode is 0, like its key
        CEditMode& editMode = m_editModes[static_cast<size_t>(mode - 1)];
        // Mode 3 gets identifier ccFirstEditMode + 2 and key '3' with Alt; the tenth gets key '0'.
        // Its menu text follows the mode's name and its check mark the mode's current flag.
        ok = define(ccFirstEditMode + mode - 1, CString::Formatted("%d --", number),
                    "View|Special|Edit Modes|Switch",
                    CString::Formatted("Switch to edit mode %d", number).c_str(),
                    cfMenu | cfDynamicText, '0' + number, hkAlt, &editMode.m_current,
                    &editMode.m_name);
    }
    return ok;
}

bool CGUICore::CreatePlugins(CPluginInterface* const* plugins, int count)
{
    SetSplashText("Creating plugins...");
    // Null entries are skipped and plug-ins whose Initialize fails are released at once, so
    // positions in m_plugins, which become owner indices, count only initialized plug-ins.
    for (int i = 0; i < count; ++i) {
        CPluginInterface* plugin = plugins[i];
        if (!plugin)
            continue;
        if (plugin->Initialize(this)) {
            m_plugins.push_back(plugin);
        } else {
            KV_ERROR("Nelze inicialuzovat plugin " << plugin->GetName().c_str());
            plugin->Release();
        }
    }
    // Each toggle command's local number is the plug-in's position in m_plugins, which
    // TogglePlugin takes as its index; its check mark reads the plug-in's active flag.
    for (size_t i = 0; i < m_plugins.size(); ++i) {
        CPluginInterface* plugin = m_plugins[i];
        CCommandRecord record;
        record.m_text = plugin->GetName();
        record.m_category = "Plugins|Activation";
        record.m_description = "Toggle plugin " + plugin->GetName();
        record.m_flags = cfMenu;
        record.m_check = &plugin->m_active;
        record.m_lastValue = -1;
        m_registry.Define(coTogglePlugin, static_cast<int>(i), record);
    }

    SetSplashText("Loading configuration...");
    // Without a readable configuration the profiles live in the settings folder; a per-user setup
    // uses the fixed "profile.up" there, while the shared setup starts with no profile.
    if (!ReadConfiguration(*this)) {
        m_profilesFolder = m_settingsFolder;
        m_currentProfilePath = m_perUser ? JoinPath(m_settingsFolder, "profile.up") : CString();
    }
    if (!m_perUser)
        RebuildProfileCommands(*this);
    // With no profile path, or one that fails to load, the default profile is loaded instead; a
    // per-user setup keeps its path, so it is still saved there at Shutdown.
    if (m_currentProfilePath.IsEmpty() || !LoadProfile(*this, m_currentProfilePath, false)) {
        if (!m_perUser) {
            m_currentProfilePath.Empty();
            // No profile of the list is in use now: no "Switch to" command stays checked.
            for (CKnownProfile& profile : m_knownProfiles)
                profile.m_current = false;
        }
        LoadProfile(*this, DefaultProfilePath(*this), false);
    }
    // The current mode is applied after the profile is loaded, and the splash shows each plug-in
    // it activates.
    SwitchToEditMode(*this, CurrentEditModeIndex(m_editModes));
    m_mainWindow->RefreshMenus(CMainWindow::Refresh::Deferred);
    SetSplashText("Almost ready...");
    BroadcastMessage(pmPluginsCreated, {}, {}, {}, {}, {}, {});
    return true;
}

bool CGUICore::Shutdown()
{
    // The arrangement is stored while plug-ins are still active, so it records which are on and
    // the layout before deactivation turns them all off.
    StoreArrangement(*this, CurrentEditModeIndex(m_editModes));
    for (CPluginInterface* plugin : m_plugins)
        if (plugin->IsActive())
            plugin->Deactivate();
    // A guest or a missing profile path means nothing is saved.
    if (!m_guest && !m_currentProfilePath.IsEmpty())
        SaveProfile(*this, m_currentProfilePath);
    WriteConfiguration(*this);
    ReleasePlugins();
    // From here ProcessMessages returns false.
    m_finished = true;
    return true;
}

void CGUICore::ReleasePlugins()
{
    // The toggle commands' check marks point into the plug-ins: they go before the plug-ins do.
    for (size_t i = 0; i < m_plugins.size(); ++i)
        m_registry.Undefine(coTogglePlugin, static_cast<int>(i));
    // Released from the back, in the reverse of the order they were created.
    while (!m_plugins.empty()) {
        CPluginInterface* plugin = m_plugins.back();
        m_plugins.pop_back();
        plugin->Release();
    }
}

void CGUICore::Destroy()
{
    // The filters are removed before their objects are deleted, so the application keeps no
    // pointer to them.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        if (m_hotKeys)
            app->removeEventFilter(m_hotKeys.get());
        if (m_quitWatcher)
            app->removeEventFilter(m_quitWatcher.get());
    }
    m_hotKeys.reset();
    m_quitWatcher.reset();
    m_splash.reset();
    // An application that skipped Shutdown (a failed start, say) still gets its plug-ins ended
    // rather than leaked, in the same order Shutdown uses.
    if (!m_plugins.empty()) {
        for (CPluginInterface* plugin : m_plugins)
            if (plugin->IsActive())
                plugin->Deactivate();
        ReleasePlugins();
    }
    // The main window goes only after the plug-ins, which may still use it while they end.
    m_mainWindow->Destroy();
    if (m_resourcesLoaded)
        QResource::unregisterResource(QString::fromUtf8(m_resourceFile.c_str()));
    // The core must have been made with new; nothing may touch it after Destroy.
    delete this;
}

bool CGUICore::ProcessMessages()
{
    // Once finished it returns false at once, which ends the caller's loop.
    if (m_finished)
        return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Objects released with deleteLater at the loop's top level go only when asked for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The finished flag can be set while events are handled (the exit command, a caught quit
    // event), so it is read again.
    return !m_finished;
}

QWidget* CGUICore::GetMainWindow()
{
    return m_mainWindow->GetWidget();
}

void CGUICore::SetViewWindow(QWidget* window, int edgeStyle)
{
    m_mainWindow->SetViewWindow(window, edgeStyle);
}

QWidget* CGUICore::GetViewWindow()
{
    return m_mainWindow->GetViewWindow();
}

// Only active plug-ins are told, in creation order, and their results are discarded.
void CGUICore::BroadcastMessage(int message, CMessageParam p1, CMessageParam p2, CMessageParam p3,
                                CMessageParam p4, CMessageParam p5, CMessageParam p6)
{
    for (size_t i = 0; i < m_plugins.size(); ++i) {
        CPluginInterface* plugin = m_plugins[i];
        if (!plugin->IsActive())
            continue;
        CMessageParam result;
        plugin->AcceptMessage(result, message, p1, p2, p3, p4, p5, p6);
    }
}

// Asks active plug-ins in creation order and returns the first non-empty result; later plug-ins
// are not asked. Empty when none answers.
CMessageParam CGUICore::QueryMessage(int message, CMessageParam p1, CMessageParam p2,
                                     CMessageParam p3, CMessageParam p4, CMessageParam p5,
                                     CMessageParam p6)
{
    for (size_t i = 0; i < m_plugins.size(); ++i) {
        CPluginInterface* plugin = m_plugins[i];
        if (!plugin->IsActive())
            continue;
        CMessageParam result;
        plugin->AcceptMessage(result, message, p1, p2, p3, p4, p5, p6);
        if (!result.IsEmpty())
            return result;
    }
    return {};
}

CMessageParam CGUICore::SendMessageToPlugin(const CString& name, int message, CMessageParam p1,
                                            CMessageParam p2, CMessageParam p3, CMessageParam p4,
                                            CMessageParam p5, CMessageParam p6)
{
    // A plug-in that is installed but switched off counts as not found.
    CPluginInterface* plugin = FindActivePlugin(name);
    if (!plugin) {
        KV_ERROR("Plugin '" << name.c_str() << "' is not installed or active.");
        return {};
    }
    CMessageParam result;
    plugin->AcceptMessage(result, message, p1, p2, p3, p4, p5, p6);
    return result;
}

int CGUICore::AddBitmap(const QImage& bitmap, uint32_t maskColour)
{
    return m_mainWindow->AddBitmap(bitmap, maskColour);
}

bool CGUICore::RegisterToolWindow(QWidget* window, const CString& toolName,
                                  const CString& categorySuffix, int imageIndex,
                                  const CString& text, uint32_t flags, int32_t keyCode,
                                  uint32_t modifiers)
{
    return m_mainWindow->RegisterToolWindow(window, toolName, categorySuffix, imageIndex, text,
                                            flags, keyCode, modifiers);
}

bool CGUICore::RegisterToolWindow(QWidget* window, const CString& toolName,
                                  const CString& categorySuffix, int imageIndex,
                                  const CString& text)
{
    return RegisterToolWindow(window, toolName, categorySuffix, imageIndex, text, 0, 0, 0);
}

bool CGUICore::UnregisterToolWindow(QWidget* window)
{
    return m_mainWindow->UnregisterToolWindow(window);
}

bool CGUICore::ShowToolWindow(QWidget* window)
{
    return m_mainWindow->ShowToolWindow(window);
}

bool CGUICore::RaiseToolWindow(QWidget* window, bool onlyIfShown)
{
    return m_mainWindow->RaiseToolWindow(window, onlyIfShown);
}

QWidget* CGUICore::GetActiveToolWindow()
{
    return m_mainWindow->GetActiveToolWindow();
}

// A null owner is the application; a plug-in maps to coFirstPlugin plus its position; an unknown
// one gives -1.
int CGUICore::OwnerIndexOf(CPluginInterface* owner)
{
    if (!owner)
        return coApplication;
    for (size_t i = 0; i < m_plugins.size(); ++i)
        if (m_plugins[i] == owner)
            return coFirstPlugin + static_cast<int>(i);
    KV_ERROR("Plugin '" << owner->GetName().c_str() << "' is not installed.");
    return -1;
}

bool CGUICore::DefineCommand(CPluginInterface* owner, const CString& text, const CString& category,
                             const CString& description, int localId, uint32_t flags,
                             int32_t keyCode, uint32_t modifiers, const bool* enable,
                             const bool* check, const CCommandIcon& icon,
                             const CString* dynamicText, int32_t lastValue)
{
    const int ownerIndex = OwnerIndexOf(owner);
    if (ownerIndex < 0)
        return false;
    CCommandRecord record;
    // The owner name is part of the key that finds the user's settings for the command.
    record.m_ownerName = owner ? owner->GetName() : CString(kApplicationOwnerName);
    record.m_text = text;
    record.m_category = category;
    record.m_description = description;
    record.m_flags = flags;
    record.m_keyCode = keyCode;
    record.m_modifiers = modifiers;
    record.m_enable = enable;
    record.m_check = check;
    record.m_icon = icon;
    record.m_dynamicText = dynamicText;
    record.m_lastValue = lastValue;
    return m_registry.Define(static_cast<uint16_t>(ownerIndex), localId, record);
}

void CGUICore::RefreshMenus()
{
    m_mainWindow->RefreshMenus(CMainWindow::Refresh::Now);
}

bool CGUICore::UndefineCommand(CPluginInterface* owner, int localId)
{
    const int ownerIndex = OwnerIndexOf(owner);
    return ownerIndex >= 0 && m_registry.Undefine(static_cast<uint16_t>(ownerIndex), localId);
}

void CGUICore::ExecuteCommandByName(const CString& owner, int localId)
{
    ExecuteCommand(GetUniqueCommandId(owner, localId));
}

void CGUICore::ExecuteCommand(int uniqueId)
{
    m_registry.Execute(uniqueId);
}

// An empty owner means localId is already a unique identifier, as with the core commands.
int CGUICore::GetUniqueCommandId(const CString& owner, int localId)
{
    if (owner.IsEmpty())
        return localId;
    if (owner == kApplicationOwnerName)
        return m_registry.LookupId(coApplication, localId);
    // A plug-in that is missing or switched off gives 0, which Execute ignores.
    const int index = FindPluginIndex(owner, true);
    if (index < 0)
        return 0;
    return m_registry.LookupId(static_cast<uint16_t>(coFirstPlugin + index), localId);
}

int CGUICore::FindPluginIndex(const CString& name, bool mustBeActive)
{
    for (size_t i = 0; i < m_plugins.size(); ++i) {
        if (m_plugins[i]->GetName() == name) {
            if (mustBeActive && !m_plugins[i]->IsActive()) {
                KV_ERROR("Plugin '" << name.c_str() << "' is not active.");
                return -1;
            }
            return static_cast<int>(i);
        }
    }
    KV_ERROR("Plugin '" << name.c_str() << "' is not installed.");
    return -1;
}

uint32_t CGUICore::SetHotKeyModifierMask(uint32_t mask)
{
    // The previous mask is returned so the caller can put it back.
    const uint32_t previous = m_hotKeyModifierMask;
    m_hotKeyModifierMask = mask;
    return previous;
}

const bool* CGUICore::GetFocusFlag()
{
    return m_mainWindow->GetFocusFlag();
}

const bool* CGUICore::GetNoFocusFlag()
{
    return m_mainWindow->GetNoFocusFlag();
}

bool CGUICore::GetDropDownButtonRect(QRect& rect)
{
    return m_mainWindow->GetDropDownButtonRect(rect);
}

CPluginInterface* CGUICore::FindActivePlugin(const CString& name)
{
    // The first plug-in with the name decides: if it is switched off the result is null.
    for (CPluginInterface* plugin : m_plugins)
        if (plugin->GetName() == name)
            return plugin->IsActive() ? plugin : nullptr;
    return nullptr;
}

CPluginInterface* CGUICore::GetPlugin(size_t index)
{
    // An index past the end gives null.
    return index < m_plugins.size() ? m_plugins[index] : nullptr;
}

void CGUICore::SetStatusText(int32_t extensionId, const CString& text)
{
    // kNoStatusExtension means the application has no such status-bar part, so the text is
    // dropped.
    if (extensionId != kNoStatusExtension)
        m_mainWindow->SetStatusText(extensionId, text);
}

void CGUICore::SetStatusText(const CString& text)
{
    SetStatusText(kMainStatusPart, text);
}

void CGUICore::SetStatusIcon(int32_t extensionId, int iconIndex)
{
    if (extensionId != kNoStatusExtension)
        m_mainWindow->SetStatusIcon(extensionId, iconIndex);
}

void CGUICore::SetStatusIcon(int iconIndex)
{
    SetStatusIcon(kMainStatusPart, iconIndex);
}

CKeyboardFilter* CGUICore::GetKeyboardFilter()
{
    return &CKeyboardFilter::Instance();
}

void CGUICore::CreateSplash(const QPixmap& bitmap, uint32_t textColour, uint32_t backgroundColour,
                            const QRect& textRect, const QFont& font)
{
    // A second splash is refused; the first stays.
    if (m_splash) {
        KV_ERROR("Splash already created.");
        return;
    }
    // Colours come in the stored form 0x00BBGGRR.
    auto colour = [](uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); };
    m_splash = std::make_unique<CSplashWindow>(bitmap, colour(textColour), colour(backgroundColour),
                                               textRect, font);
}

void CGUICore::SetSplashText(const CString& text)
{
    // The start-up texts also go to the trace log, where they mark how far start-up came.
    KV_INFO(text.c_str());
    if (m_splash)
        m_splash->SetText(text);
}

void CGUICore::SplashPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    CString text;
    text.FormatV(format, args);
    va_end(args);
    SetSplashText(text);
}

void CGUICore::RedrawSplash()
{
    if (m_splash)
        m_splash->Redraw();
}

void CGUICore::DestroySplash()
{
    m_splash.reset();
}

void CGUICore::SetPluginActive(size_t index, bool active)
{
    CPluginInterface* plugin = GetPlugin(index);
    // Does nothing for an index past the end or when the plug-in is already in that state.
    if (!plugin || plugin->IsActive() == active)
        return;
    if (active) {
        SplashPrintf("Activating plugin %s...", plugin->GetName().c_str());
        plugin->Activate();
    } else {
        plugin->Deactivate();
    }
    // The flag is set after the call, and the toggle command's check mark reads it.
    plugin->m_active = active;
}

void CGUICore::TogglePlugin(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_plugins.size()) {
        KV_ERROR("Neplatny index pluginu.");
        return;
    }
    CPluginInterface* plugin = m_plugins[static_cast<size_t>(index)];
    if (plugin->IsActive()) {
        // A plug-in that refuses stays active and the user is told.
        if (plugin->CanDeactivate()) {
            plugin->Deactivate();
            plugin->m_active = false;
        } else {
            QMessageBox::warning(
                GetMainWindow(), "Error",
                QString::fromUtf8(("Cannot deactivate " + plugin->GetName() + " plugin").c_str()),
                QMessageBox::Ok);
        }
    } else {
        plugin->Activate();
        plugin->m_active = true;
    }
    m_mainWindow->RefreshMenus(CMainWindow::Refresh::Deferred);
}

void CGUICore::RequestExit()
{
    // Any active plug-in's non-empty answer vetoes the exit, and so does the application's, which
    // is asked after them.
    if (!QueryMessage(pmQueryExit, {}, {}, {}, {}, {}, {}).IsEmpty())
        return;
    if (m_application) {
        CMessageParam result;
        m_application->AcceptMessage(result, amQueryExit, {}, {}, {}, {}, {}, {});
        if (!result.IsEmpty())
            return;
    }
    // Without a profile nothing will be saved: the user decides before the core counts as
    // finished, so nothing sees a finished core while the question is up.
    if (m_currentProfilePath.IsEmpty()) {
        const auto answer = QMessageBox::warning(
            GetMainWindow(), "Warning",
            "Do you really want to exit application?\n\nIf you press 'Yes' your bloody settings "
            "won't be saved, cos you havn't chosen user profile.",
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer != QMessageBox::Yes)
            return;
    }
    // Only after every veto and the user's answer does the core count as finished, and the loop
    // then ends.
    m_finished = true;
}

void CGUICore::ExecuteCoreCommand(int uniqueId)
{
    switch (uniqueId) {
    case ccExitApplication:
        RequestExit();
        break;
    case ccSetFocus:
        if (QWidget* window = GetMainWindow()) {
            window->activateWindow();
            window->setFocus(Qt::ShortcutFocusReason);
        }
        break;
    case ccManageEditModes:
        ManageEditModes(*this);
        break;
    case ccManageProfiles:
        ManageProfiles(*this);
        break;
    case ccCommandsManager:
        ShowCommandsManager(*this);
        break;
    case ccGuest:
        ToggleGuest();
        break;
    case ccSaveProfile:
        // As a guest or without a profile the command does nothing; the arrangement is stored
        // first so the saved profile holds the current layout.
        if (!m_guest && !m_currentProfilePath.IsEmpty()) {
            StoreArrangement(*this, CurrentEditModeIndex(m_editModes));
            SaveProfile(*this, m_currentProfilePath);
        }
        break;
    case ccDocumentation:
        OpenDocumentation();
        break;
    default:
        // Identifiers in the edit-mode range give the mode index: ccFirstEditMode + 4 runs the
        // fifth mode.
        if (uniqueId >= ccFirstEditMode && uniqueId <= ccLastEditMode)
            RunEditModeCommand(*this, uniqueId - ccFirstEditMode);
        break;
    }
}

// The :: prefix calls the free function of the same name, not this member.
void CGUICore::SwitchToProfileCommand(int position)
{
    ::SwitchToProfileCommand(*this, position);
}

void CGUICore::ToggleGuest()
{
    m_guest = !m_guest;
    // A "G " prefix on the profile name marks guest mode in its status-bar part.
    SetStatusText(m_profileExtensionId, (m_guest ? "G " : "") + m_currentProfileName);
    m_mainWindow->RefreshMenus(CMainWindow::Refresh::Deferred);
}

void CGUICore::OpenDocumentation()
{
    // With no documentation path the command does nothing, and no message is logged.
    if (m_documentationPath.IsEmpty())
        return;
    // A missing file is reported here: the desktop's opener would fail somewhere out of sight.
    const QString path = QString::fromUtf8(m_documentationPath.c_str());
    // The file is checked before the desktop opener is asked, and either failure is logged.
    if (!QFileInfo::exists(path) || !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        KV_ERROR("Nepodarilo se otevrit dokumentaci " << m_documentationPath.c_str());
}
