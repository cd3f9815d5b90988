// The keyboard filter: decides whether the focused control keeps a key, so that typing into an
// edit field or pressing Enter on a button does not fire hot keys.
//
// Controls are grouped into classes ("edit", "combobox", "button", "syslistview32",
// "systreeview32", "scintilla"), each with a table of 2048 flags indexed like the hot-key table
// (key code × 8 | modifiers). A control of a listed class keeps the key when its flag is set.
// Any other widget is sent a CKeyboardFilterQuery event and keeps the key when it sets the answer.
#pragma once

#include <QEvent>

#include <bitset>
#include <map>
#include <string>

class QWidget;

// Sent to a focused widget of no listed class: "do you want this key?". A widget that wants it
// calls SetKeep(true). Widgets that do not handle the event keep nothing.
class CKeyboardFilterQuery : public QEvent
{
public:
    explicit CKeyboardFilterQuery(int entry) : QEvent(Type()), m_entry(entry) {}
    // The registered event type (one per process).
    static QEvent::Type Type();
    // The hot-key table index: ((key code × 8) | modifiers) & 0x7FF.
    int Entry() const { return m_entry; }
    void SetKeep(bool keep) { m_keep = keep; }
    bool Keep() const { return m_keep; }

private:
    int m_entry;
    bool m_keep = false;
};

class CKeyboardFilter
{
public:
    using CTable = std::bitset<2048>;

    // The process-wide filter.
    static CKeyboardFilter& Instance();

    // Whether widget keeps the key of this hot-key table entry.
    bool WidgetKeepsKey(QWidget* widget, int entry) const;

    // The class a widget counts as ("edit", "button", …), or an empty string.
    static std::string ClassOf(const QWidget* widget);
    // The table of a class, or null.
    const CTable* FindTable(const std::string& className) const;

private:
    CKeyboardFilter();
    std::map<std::string, CTable> m_tables;
};
