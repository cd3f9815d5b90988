// The one QApplication of the process.
#pragma once

class QApplication;

// Creates the QApplication on first call (later calls return it): quitOnLastWindowClosed off (the
// core decides when the program ends) and LC_NUMERIC set back to "C" right after, because Qt sets
// the user's locale and printf-style numbers would otherwise read "25,5" in trace and result files.
// argc/argv must outlive the application; without them the program's name is used.
QApplication* EnsureGuiApplication(int* argc = nullptr, char** argv = nullptr);

// Deletes the QApplication made by EnsureGuiApplication (at the end of the program, after every
// widget is gone). Without this call it lives until the process ends.
void ReleaseGuiApplication();
