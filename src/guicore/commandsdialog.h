// The commands manager: the user's menu, toolbar and hot-key settings of every command.
#pragma once

class CGUICore;

// Shows the dialog modally over the main window (command "Opend Commands Manager"); OK applies the
// settings to every command, Cancel discards them.
void ShowCommandsManager(CGUICore& core);
