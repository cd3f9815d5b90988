/*
 * Builds the key that a command's user settings are stored under, and the record the main window
 * gets: the owner's defaults with the user's menu, toolbar and key choices laid over them.
 */
#include "guicore/command.h"

CString CommandSettingsKey(const CString& ownerName, const CString& text, const CString& category)
{
    return ownerName + "|" + text + "|" + category;
}

CCommandRecord EffectiveCommand(const CCommandRecord& defaults, const CCommandSettings* settings)
{
    CCommandRecord effective = defaults;
    if (!settings)
        return effective;
    auto apply = [&](CTriState state, uint32_t bit) {
        if (state == tsNo)
            effective.m_flags &= ~bit;
        else if (state == tsYes)
            effective.m_flags |= bit;
    };
    apply(settings->m_menu, cfMenu);
    apply(settings->m_toolbar, cfToolbar);
    // A user-defined key code of 0 replaces the owner's hot key with none.
    if (settings->m_userDefinedKey) {
        effective.m_keyCode = settings->m_keyCode;
        effective.m_modifiers = settings->m_modifiers;
    }
    return effective;
}
