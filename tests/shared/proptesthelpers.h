// What the property tests share: one application object, a listener that records what it hears,
// and a beep counter.
#pragma once

#include "shared/propertieslist.h"
#include "support/qtapplication.h"

#include <QApplication>
#include <QKeyEvent>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

namespace PropTest {

using KvTest::Application;

// Records notifications as "changing Name", "changed Name", "finished Name 1", "selected Name".
class CRecordingListener : public CPropertiesListListener
{
public:
    std::vector<std::string> events;

    void OnSelectionChanged(CPropertiesList*, CPropertiesListItem* item) override
    {
        events.push_back("selected " + (item ? item->GetName().ToStdString() : std::string("-")));
    }
    void OnPropertyChanging(CPropertiesList*, CProperty* property) override
    {
        events.push_back("changing " + property->GetName().ToStdString());
    }
    void OnPropertyChanged(CPropertiesList*, CProperty* property) override
    {
        events.push_back("changed " + property->GetName().ToStdString());
    }
    void OnPropertyChangeFinished(CPropertiesList*, CProperty* property, bool committed) override
    {
        events.push_back("finished " + property->GetName().ToStdString() + " " +
                         (committed ? "1" : "0"));
    }
    // Only the value notifications, without selections.
    std::vector<std::string> Changes() const
    {
        std::vector<std::string> result;
        for (const std::string& e : events)
            if (e.rfind("selected ", 0) != 0)
                result.push_back(e);
        return result;
    }
};

// Stands for an application-wide hot-key filter installed at program start: it takes Enter,
// Escape, Tab and Ctrl+N wherever the focus is, as a hot key would.
class CGreedyHotKeys : public QObject
{
public:
    CGreedyHotKeys() { Application()->installEventFilter(this); }
    ~CGreedyHotKeys() override { Application()->removeEventFilter(this); }
    int taken = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const bool wanted = key->key() == Qt::Key_Return || key->key() == Qt::Key_Escape ||
                            key->key() == Qt::Key_Tab ||
                            (key->key() == Qt::Key_N && key->modifiers() == Qt::ControlModifier);
        if (!wanted)
            return false;
        if (event->type() == QEvent::KeyPress)
            ++taken;
        event->accept();
        return true;
    }
};

// Counts beeps instead of playing them while it lives.
class CBeepCounter
{
public:
    CBeepCounter()
    {
        SetPropertyBeep([this] { ++count; });
    }
    ~CBeepCounter() { SetPropertyBeep(nullptr); }
    int count = 0;
};

} // namespace PropTest
