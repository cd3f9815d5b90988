/*
 * Keeps the ten edit modes and moves between them. DefaultEditModes seeds the names and marks the
 * first mode current, and CurrentEditModeIndex finds that flag. RunEditModeCommand is the
 * switching path: StoreArrangement first saves the current mode's switched-off plug-in names and
 * the main window's layout bytes, then SwitchToEditMode turns plug-ins on or off by name and
 * replays the target's layout, and only then does the current flag move. ManageEditModes only
 * renames: it hands copies of the names to a dialog and writes them back on OK.
 */
#include "guicore/editmodes.h"

#include "guicore/editmodesdialog.h"
#include "guicore/guicore.h"
#include "guicore/mainwnd.h"
#include "shared/trace.h"

#include <algorithm>

CEditModes DefaultEditModes()
{
    CEditModes modes;
    for (int i = 0; i < kEditModeCount; ++i) {
        // (i + 1) % 10 gives 1 … 9 for the first nine modes and 0 for the tenth, so i = 9 yields
        // "Edit Mode 0", the same digit as the Alt key the core gives that mode.
        modes[static_cast<size_t>(i)].m_name = CString::Formatted("Edit Mode %d", (i + 1) % 10);
        modes[static_cast<size_t>(i)].m_current = i == 0;
    }
    return modes;
}

// Scans in index order, so if two flags are set the lower index wins; with no flag set it reports
// 0 instead of -1, so callers can always index the array with the result.
int CurrentEditModeIndex(const CEditModes& modes)
{
    for (int i = 0; i < kEditModeCount; ++i)
        if (modes[static_cast<size_t>(i)].m_current)
            return i;
    return 0;
}

void SwitchToEditMode(CGUICore& core, int index)
{
    // An index outside 0 … 9 is ignored without a message.
    if (index < 0 || index >= kEditModeCount)
        return;
    CEditMode& mode = core.GetEditModes()[static_cast<size_t>(index)];
    const std::vector<CPluginInterface*>& plugins = core.GetPlugins();
    for (size_t i = 0; i < plugins.size(); ++i) {
        const CString name = plugins[i]->GetName();
        // A plug-in is wanted unless its name is in the mode's switched-off list; names there of
        // plug-ins that are not installed now match nothing and have no effect.
        const bool wanted = std::find(mode.m_switchedOff.begin(), mode.m_switchedOff.end(), name) ==
                            mode.m_switchedOff.end();
        // A plug-in that is busy (an export running, say) is asked before it is switched off,
        // as the toggle command asks; it then stays on in this mode.
        if (!wanted && plugins[i]->IsActive() && !plugins[i]->CanDeactivate()) {
            KV_WARNING("Plugin " << name.c_str() << " nelze deaktivovat, zustava aktivni");
            continue;
        }
        // SetPluginActive does nothing when the plug-in is already in the wanted state, so only
        // plug-ins whose state differs are activated or deactivated.
        core.SetPluginActive(i, wanted);
    }
    CMainWindow& window = core.GetMainWnd();
    window.RefreshMenus(CMainWindow::Refresh::Deferred);
    // An empty record means the mode was never left since its layout was last cleared, so the main
    // window falls back to its default arrangement.
    if (mode.m_layout.empty()) {
        window.ApplyDefaultArrangement();
    } else {
        CByteReader reader(mode.m_layout);
        window.ApplyLayout(reader);
    }
    core.SetStatusText(core.GetEditModeExtensionId(), mode.m_name);
}

bool StoreArrangement(CGUICore& core, int index)
{
    if (index < 0 || index >= kEditModeCount)
        return true;
    CEditMode& mode = core.GetEditModes()[static_cast<size_t>(index)];
    // The list is rebuilt from scratch, so a plug-in that was switched back on drops out of it.
    mode.m_switchedOff.clear();
    for (CPluginInterface* plugin : core.GetPlugins())
        if (!plugin->IsActive())
            mode.m_switchedOff.push_back(plugin->GetName());
    ByteVector layout;
    // When the layout cannot be stored the mode keeps its previous layout record.
    if (!core.GetMainWnd().StoreLayout(layout))
        KV_ERROR("Nepodarilo se ulozit layout.");
    else
        mode.m_layout = std::move(layout);
    return true;
}

void RunEditModeCommand(CGUICore& core, int index)
{
    CEditModes& modes = core.GetEditModes();
    const int current = CurrentEditModeIndex(modes);
    if (index < 0 || index >= kEditModeCount || index == current)
        return;
    // Storing must come before switching: SwitchToEditMode changes which plug-ins are active and
    // the layout, so storing afterwards would write the new mode's state into the old one.
    StoreArrangement(core, current);
    SwitchToEditMode(core, index);
    // The flags move only after the switch, so CurrentEditModeIndex still names the old mode while
    // SwitchToEditMode runs.
    modes[static_cast<size_t>(current)].m_current = false;
    modes[static_cast<size_t>(index)].m_current = true;
    core.GetMainWnd().RefreshMenus(CMainWindow::Refresh::Deferred);
}

void ManageEditModes(CGUICore& core)
{
    CEditModes& modes = core.GetEditModes();
    std::array<CString, kEditModeCount> names;
    for (size_t i = 0; i < names.size(); ++i)
        names[i] = modes[i].m_name;
    CEditModesDialog dialog(core.GetMainWindow(), names);
    // On Cancel the modes keep their names, because the dialog edited only the copies in names.
    if (dialog.exec() != QDialog::Accepted)
        return;
    names = dialog.GetNames();
    for (size_t i = 0; i < names.size(); ++i)
        modes[i].m_name = names[i];
    // The switch commands' menu texts point at these names, so the menus are refreshed at once.
    core.RefreshMenus();
    // The status-bar part shows the current mode's name, so renaming that mode shows up there too.
    core.SetStatusText(core.GetEditModeExtensionId(), modes[CurrentEditModeIndex(modes)].m_name);
}
