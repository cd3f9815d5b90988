// What the property tests share: one application object, a listener that records what it hears,
// and a beep counter.
#pragma once

#include "shared/propertieslist.h"

#include <QApplication>

#include <string>
#include <vector>

namespace PropTest {

inline QApplication* Application()
{
    static int argc = 1;
    static char name[] = "property_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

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
