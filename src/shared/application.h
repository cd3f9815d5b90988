// The application runner: the start-up frame around the application object. It connects the
// trace log first, installs the capture of debug output, creates the application through the
// registered factory, runs it, destroys it, and disconnects the trace log last.
#pragma once

#include <memory>

// The application object that the runner creates and runs.
class CApplicationInterface
{
public:
    virtual ~CApplicationInterface() = default;
    // Runs the application; the result becomes the process's exit code.
    virtual int Run() = 0;
};

// Makes the application object for a product name and the program's instance (an opaque handle
// of the program module; may be null). Returns null when it cannot.
using ApplicationFactory = std::unique_ptr<CApplicationInterface> (*)(const char* productName,
                                                                      void* instance);

// Registers the factory that RunApplication uses (the last registration wins).
void RegisterApplicationFactory(ApplicationFactory factory);

// What the program entry calls: returns the application's exit code, or -1 when no application
// could be created.
int RunApplication(const char* productName, void* instance);
