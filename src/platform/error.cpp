/*
 * Walks from an error through its causes; the outermost one that answers wins.
 */
#include "platform/error.h"

namespace vantrel {

const Error* firstWithExitCode(const ErrorPtr& err) {
  for (const Error* e = err.get(); e != nullptr; e = e->cause().get()) {
    if (e->exitCode()) return e;
  }
  return nullptr;
}

bool chainTimedOut(const ErrorPtr& err) {
  for (const Error* e = err.get(); e != nullptr; e = e->cause().get()) {
    // An answer of false also ends the walk.
    if (auto answer = e->timedOut()) return *answer;
  }
  return false;
}

}  // namespace vantrel
