#include "guicore/commandsdialog.h"

// The dialog arrives with the property list; the command does nothing until then.
void ShowCommandsManager(CGUICore&) {}
