#include "guicore/keyboardfilter.h"

#include "guicore/command.h"
#include "shared/keytable.h"

#include <QCoreApplication>
#include <QWidget>

QEvent::Type CKeyboardFilterQuery::Type()
{
    // Registered once per process, like the window message it stands for
    // ("D3392C78-0C00-4d93-94BD-C3BAA4BCE9C1").
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

CKeyboardFilter& CKeyboardFilter::Instance()
{
    static CKeyboardFilter filter;
    return filter;
}

CKeyboardFilter::CKeyboardFilter()
{
    // Edit fields and combo boxes keep every key alone and with Ctrl alone (typing, Ctrl+C,
    // Ctrl+V), except the function keys, Escape and Tab, which stay hot keys.
    CTable typing;
    for (int vk = 1; vk <= kMaxKeyCode; ++vk) {
        if ((vk >= kVkF1 && vk < kVkF1 + 12) || vk == kVkEscape || vk == kVkTab)
            continue;
        typing.set(static_cast<size_t>(HotKeyEntry(vk, 0)));
        typing.set(static_cast<size_t>(HotKeyEntry(vk, hkCtrl)));
    }
    m_tables["edit"] = typing;
    m_tables["combobox"] = typing;

    // Buttons and lists keep Enter alone; trees keep nothing.
    CTable enter;
    enter.set(static_cast<size_t>(HotKeyEntry(kVkReturn, 0)));
    m_tables["button"] = enter;
    m_tables["syslistview32"] = enter;
    m_tables["systreeview32"] = CTable();

    CTable everything;
    everything.set();
    m_tables["scintilla"] = everything;
}

std::string CKeyboardFilter::ClassOf(const QWidget* widget)
{
    if (!widget)
        return {};
    if (widget->inherits("QLineEdit") || widget->inherits("QTextEdit") ||
        widget->inherits("QPlainTextEdit") || widget->inherits("QAbstractSpinBox"))
        return "edit";
    if (widget->inherits("QComboBox"))
        return "combobox";
    if (widget->inherits("QAbstractButton"))
        return "button";
    if (widget->inherits("QTreeView"))
        return "systreeview32";
    if (widget->inherits("QAbstractItemView"))
        return "syslistview32";
    return {};
}

const CKeyboardFilter::CTable* CKeyboardFilter::FindTable(const std::string& className) const
{
    auto it = m_tables.find(className);
    return it == m_tables.end() ? nullptr : &it->second;
}

bool CKeyboardFilter::WidgetKeepsKey(QWidget* widget, int entry) const
{
    if (!widget)
        return false;
    entry &= 0x7FF;
    if (const CTable* table = FindTable(ClassOf(widget));
        table && table->test(static_cast<size_t>(entry)))
        return true;
    CKeyboardFilterQuery query(entry);
    QCoreApplication::sendEvent(widget, &query);
    return query.Keep();
}
