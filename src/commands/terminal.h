#pragma once
// Whether the program may talk to a person: is standard input an interactive console?
#include "commands/invocation.h"

namespace vantrel::commands {

// The Invocation's IsTerminal answer for Stdin when that member is set; otherwise whether Stdin
// is an operating-system file that is a console. Reads nothing.
bool terminalInput(const Invocation& inv);

}  // namespace vantrel::commands
