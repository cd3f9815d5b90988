/*
 * Turns command records into menu-bar and toolbar layouts without touching any widget. Commands
 * carrying the wanted flag get a sort key computed once each (top-level position in the category
 * list, folded category components, folded text inside "Windows" and "Plugins", unique identifier)
 * and are stable-sorted. BuildMenuBar then cuts the sorted run into top-level menus, and FillLevel
 * recurses through the group and submenu components, giving each level its own CMnemonicTable.
 * BuildToolbar walks the same order and puts a separator between top-level names. Texts pass
 * through a local UTF-8 decoder, Qt case folding and an encoder, so folds and mnemonics always
 * land on whole characters.
 */
#include "guicore/menurules.h"

#include "shared/keytable.h"

#include <QChar>

#include <algorithm>

namespace {

// One decoded character and where its bytes are in the text.
struct CUtf8Char
{
    char32_t m_code;
    size_t m_offset;
    size_t m_length;
};

// Decodes UTF-8; a byte that does not start a valid sequence stands for itself as U+FFFD, so a
// damaged text still gets a mnemonic on a whole character and is never cut inside one.
std::vector<CUtf8Char> DecodeUtf8(const std::string& text)
{
    std::vector<CUtf8Char> chars;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        size_t length = 1;
        char32_t code = lead;
        // Leads 0xC2 to 0xF4 start multi-byte sequences; ASCII keeps length 1. Continuation bytes,
        // 0xC0, 0xC1 and 0xF5 and above get length 0 and so become invalid.
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, code = lead & 0x1F;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, code = lead & 0x0F;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, code = lead & 0x07;
        else if (lead >= 0x80)
            length = 0;
        // A sequence running past the end of the text is invalid, so a truncated tail yields one
        // U+FFFD per byte.
        bool valid = length > 0 && i + length <= size;
        for (size_t k = 1; valid && k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        if (valid && length > 1) {
            // Rejects overlong forms, values above U+10FFFF and surrogates; for example, E0 80 80
            // decodes to 0, which is below 0x800.
            const char32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
            valid = code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        }
        if (!valid) {
            chars.push_back({0xFFFD, i, 1});
            // Only the lead byte is consumed, so each continuation byte after a broken lead
            // becomes its own U+FFFD entry.
            ++i;
            continue;
        }
        chars.push_back({code, i, length});
        i += length;
    }
    return chars;
}

char32_t Fold(char32_t code)
{
    return QChar::toCaseFolded(code);
}

void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// What the sort compares, worked out once per command.
struct CSortKey
{
    const CCommandRecord* m_command;
    size_t m_position;
    std::vector<std::string> m_components; // folded
    bool m_byText;
    std::string m_text; // folded
};

// A name missing from the list gets categories.size(), which puts it after every listed name; such
// names then tie and are ordered by their components.
size_t TopLevelPosition(const std::string& top, const std::vector<std::string>& categories)
{
    const auto it = std::find(categories.begin(), categories.end(), top);
    return static_cast<size_t>(it - categories.begin());
}

CSortKey MakeSortKey(const CCommandRecord& command, const std::vector<std::string>& categories)
{
    // SplitMenuCategory returns at least two parts (an empty category gives two empty strings), so
    // front() is always valid.
    CSortKey key{&command, 0, {}, false, {}};
    const std::vector<std::string> components = SplitMenuCategory(command.m_category.ToStdString());
    key.m_position = TopLevelPosition(components.front(), categories);
    for (const std::string& component : components)
        key.m_components.push_back(FoldMenuText(component));
    // Compared as written, without folding, so only this exact spelling switches to ordering by
    // text.
    key.m_byText = components.front() == "Windows" || components.front() == "Plugins";
    if (key.m_byText)
        key.m_text = FoldMenuText(command.m_text.ToStdString());
    return key;
}

bool KeyLess(const CSortKey& a, const CSortKey& b)
{
    // Because vectors compare lexicographically, a shorter component list that is a prefix sorts
    // first, which puts a group's own items before its submenus.
    if (a.m_position != b.m_position)
        return a.m_position < b.m_position;
    // Component by component: a group's items and submenus stay together even when another
    // group's name starts with this one's ("X" and "X Y").
    if (a.m_components != b.m_components)
        return a.m_components < b.m_components;
    if (a.m_byText && a.m_text != b.m_text)
        return a.m_text < b.m_text;
    // The unique identifier is the last tie-break; stable_sort keeps input order for records with
    // equal identifiers.
    return a.m_command->m_uniqueId < b.m_command->m_uniqueId;
}

std::vector<const CCommandRecord*> SortCommands(const std::vector<const CCommandRecord*>& commands,
                                                uint32_t flag,
                                                const std::vector<std::string>& categories)
{
    std::vector<CSortKey> keys;
    for (const CCommandRecord* command : commands)
        if (command && (command->m_flags & flag))
            keys.push_back(MakeSortKey(*command, categories));
    std::stable_sort(keys.begin(), keys.end(), KeyLess);
    std::vector<const CCommandRecord*> sorted;
    sorted.reserve(keys.size());
    for (const CSortKey& key : keys)
        sorted.push_back(key.m_command);
    return sorted;
}

// A sorted run of commands with their split categories.
struct CRunItem
{
    const CCommandRecord* m_command;
    std::vector<std::string> m_components;
};

// Fills one menu level from run[begin, end); level is the index of this level's group component.
std::vector<CMenuEntry> FillLevel(const std::vector<CRunItem>& run, size_t begin, size_t end,
                                  size_t level)
{
    std::vector<CMenuEntry> entries;
    CMnemonicTable mnemonics;
    std::string previousGroup;
    for (size_t i = begin; i < end;) {
        const std::vector<std::string>& parts = run[i].m_components;
        // Groups are compared folded, so "Tools" and "tools" form one group.
        const std::string group = FoldMenuText(parts[level]);
        // A separator goes only between two groups of this range, never before the first entry.
        if (i != begin && group != previousGroup)
            entries.push_back({CMenuEntry::Kind::Separator, {}, {}, 0, {}});
        previousGroup = group;
        // A component beyond the group means a submenu. For "File|Special|User Profiles|Manage" at
        // level 1, the group is "Special", the submenu is "User Profiles", and the recursion
        // groups by "Manage" at level 3.
        if (parts.size() > level + 1) {
            const std::string submenu = FoldMenuText(parts[level + 1]);
            // Collects the following commands with the same folded group and submenu; the sort
            // made them contiguous.
            size_t j = i + 1;
            while (j < end && run[j].m_components.size() > level + 1 &&
                   FoldMenuText(run[j].m_components[level]) == group &&
                   FoldMenuText(run[j].m_components[level + 1]) == submenu)
                ++j;
            // The submenu's name takes its spelling from its first command and its mnemonic from
            // this level's table. Its children use a fresh table inside the recursion.
            CMenuEntry entry{CMenuEntry::Kind::Submenu,
                             mnemonics.Assign(parts[level + 1]),
                             {},
                             0,
                             FillLevel(run, i, j, level + 2)};
            entries.push_back(std::move(entry));
            i = j;
            continue;
        }
        const CCommandRecord& command = *run[i].m_command;
        CMenuEntry entry;
        entry.m_kind = CMenuEntry::Kind::Command;
        // The mnemonic is chosen in the static text only; the dynamic text and the key text are
        // appended afterwards.
        entry.m_label = mnemonics.Assign(command.m_text.ToStdString());
        entry.m_text = MenuItemLabel(entry.m_label, command);
        entry.m_uniqueId = command.m_uniqueId;
        entries.push_back(std::move(entry));
        ++i;
    }
    return entries;
}

} // namespace

std::vector<std::string> SplitMenuCategory(const std::string& category)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t bar = category.find('|', start);
        parts.push_back(category.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    // Pads an odd count with an empty group: "File" becomes "File" and "", and "File|Special|X"
    // gains a fourth, empty part.
    if (parts.size() % 2 != 0)
        parts.emplace_back();
    return parts;
}

std::string FoldMenuText(const std::string& text)
{
    std::string folded;
    folded.reserve(text.size());
    for (const CUtf8Char& c : DecodeUtf8(text)) {
        // A genuine U+FFFD in the text has length 3 and is folded normally; only single-byte
        // replacements for broken bytes are copied raw.
        if (c.m_code == 0xFFFD && c.m_length == 1 &&
            static_cast<unsigned char>(text[c.m_offset]) >= 0x80)
            folded += text[c.m_offset]; // keep a stray byte as it is
        else
            AppendUtf8(folded, Fold(c.m_code));
    }
    return folded;
}

std::string TopLevelName(const CString& category)
{
    const std::string text = category.ToStdString();
    // When there is no "|", find gives npos and the whole text is returned.
    return text.substr(0, text.find('|'));
}

bool CompareMenuOrder(const CCommandRecord& a, const CCommandRecord& b,
                      const std::vector<std::string>& categories)
{
    // Builds both keys on every call, unlike SortCommands, which builds each key once.
    return KeyLess(MakeSortKey(a, categories), MakeSortKey(b, categories));
}

std::string EscapeMenuText(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '&')
            escaped += '&';
        escaped += c;
    }
    return escaped;
}

std::string CMnemonicTable::Assign(const std::string& text)
{
    const std::vector<CUtf8Char> chars = DecodeUtf8(text);
    const CUtf8Char* chosen = nullptr;
    int lowest = 0;
    for (const CUtf8Char& c : chars) {
        // Skips broken bytes and anything that is not a letter or a digit.
        if (c.m_code == 0xFFFD || !QChar::isLetterOrNumber(c.m_code))
            continue;
        const auto it = m_uses.find(Fold(c.m_code));
        const int uses = it == m_uses.end() ? 0 : it->second;
        // Keeps the first character with the fewest uses and stops at the first unused one. For
        // example, with "f" used once, "File" first picks "F" (1 use), then "i" (0 uses) and
        // stops, giving "F&ile".
        if (!chosen || uses < lowest) {
            chosen = &c;
            lowest = uses;
            if (uses == 0)
                break;
        }
    }
    // Fallback for texts with no letters or digits.
    if (!chosen && !chars.empty() && text[0] != '&' && chars.front().m_code != 0xFFFD &&
        !QChar::isSpace(chars.front().m_code))
        chosen = &chars.front();
    // The counter rises only when some character got the mnemonic.
    if (chosen)
        ++m_uses[Fold(chosen->m_code)];
    std::string label;
    label.reserve(text.size() + 2);
    for (const CUtf8Char& c : chars) {
        // Pointer identity within the same chars vector marks the chosen character.
        if (chosen == &c)
            label += '&';
        const std::string bytes = text.substr(c.m_offset, c.m_length);
        // A literal "&" is doubled; a broken byte is copied as its single raw byte.
        label += bytes == "&" ? std::string("&&") : bytes;
    }
    return label;
}

std::string MenuItemLabel(const std::string& staticLabel, const CCommandRecord& command)
{
    std::string label = staticLabel;
    // The dynamic text is escaped, so its "&" shows literally and never becomes a mnemonic.
    if ((command.m_flags & cfDynamicText) && command.m_dynamicText)
        label += " " + EscapeMenuText(command.m_dynamicText->ToStdString());
    if (command.m_keyCode > 0)
        label +=
            "\t" + HotKeyTextStd(command.m_keyCode, command.m_modifiers, HotKeyTextStyle::Compact);
    return label;
}

CCommandState ReadCommandState(const CCommandRecord& command)
{
    CCommandState state;
    // A null enable pointer means always enabled; a null check pointer means not checkable.
    state.m_enabled = !command.m_enable || *command.m_enable;
    state.m_checkable = command.m_check != nullptr;
    state.m_checked = command.m_check && *command.m_check;
    return state;
}

std::vector<CMenuBarEntry> BuildMenuBar(const std::vector<const CCommandRecord*>& commands,
                                        const std::vector<std::string>& categories)
{
    std::vector<CRunItem> run;
    for (const CCommandRecord* command : SortCommands(commands, cfMenu, categories))
        run.push_back({command, SplitMenuCategory(command->m_category.ToStdString())});

    std::vector<CMenuBarEntry> bar;
    CMnemonicTable mnemonics;
    for (size_t i = 0; i < run.size();) {
        const std::string& top = run[i].m_components.front();
        size_t j = i + 1;
        // Top-level names are compared as written here, while the sort folds them, so differently
        // cased names end up as separate menus.
        while (j < run.size() && run[j].m_components.front() == top)
            ++j;
        // Level 1 is the group component directly under the top-level menu.
        bar.push_back({top, mnemonics.Assign(top), FillLevel(run, i, j, 1)});
        i = j;
    }
    return bar;
}

std::vector<CToolbarEntry> BuildToolbar(const std::vector<const CCommandRecord*>& commands,
                                        const std::vector<std::string>& categories)
{
    std::vector<CToolbarEntry> entries;
    std::string previousTop;
    for (const CCommandRecord* command : SortCommands(commands, cfToolbar, categories)) {
        const std::string top = TopLevelName(command->m_category);
        // Separators go only between buttons, never first, and never two in a row.
        if (!entries.empty() && top != previousTop)
            entries.push_back({true, 0});
        previousTop = top;
        entries.push_back({false, command->m_uniqueId});
    }
    return entries;
}

int ToolbarImageIndex(const CCommandRecord& command)
{
    // The variable image is used only when it is selected and its index pointer is set; otherwise
    // the static index is used, which may be -1.
    if (command.m_icon.m_useVariable && command.m_icon.m_variableIndex)
        return *command.m_icon.m_variableIndex;
    return command.m_icon.m_imageIndex;
}

int ToolbarButtonWidth(bool hasImage, bool showText, int textWidth, bool dropDown)
{
    // For example, with an image, text 40 pixels wide and a drop-down: 12 + 16 + 40 + 7 = 75.
    return 12 + (hasImage ? 16 : 0) + (showText ? textWidth : 0) + (dropDown ? 7 : 0);
}

std::string MenuOutline(const std::vector<CMenuEntry>& entries, int depth)
{
    std::string outline;
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    for (const CMenuEntry& entry : entries) {
        switch (entry.m_kind) {
        case CMenuEntry::Kind::Separator:
            outline += indent + "---\n";
            break;
        case CMenuEntry::Kind::Submenu:
            outline +=
                indent + "> " + entry.m_label + "\n" + MenuOutline(entry.m_children, depth + 1);
            break;
        case CMenuEntry::Kind::Command: {
            std::string text = entry.m_text;
            const size_t tab = text.find('\t');
            // Only the first tab, the one between the label and the key text, is widened.
            if (tab != std::string::npos)
                text.replace(tab, 1, " \t ");
            outline += indent + text + "\n";
            break;
        }
        }
    }
    return outline;
}
