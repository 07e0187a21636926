/*
 * Prefers the Invocation's own terminal check over the platform's and hands either one the same
 * Stdin pointer.
 */
#include "commands/terminal.h"

#include "platform/terminal_prompter.h"

namespace vantrel::commands {

bool terminalInput(const Invocation& inv) {
  if (inv.IsTerminal) return inv.IsTerminal(inv.Stdin.get());
  return platform::isInteractive(inv.Stdin.get());
}

}  // namespace vantrel::commands
