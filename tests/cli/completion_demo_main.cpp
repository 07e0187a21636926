// A test-only program over the sample tree, so that real shells can complete through it.
#include <unistd.h>

#include "platform/io.h"
#include "sample_tree.h"

int main(int argc, char** argv) {
  using namespace vantrel;
  auto root = cli::sample::makeTree();
  io::FdWriter out(STDOUT_FILENO);
  io::FdWriter err(STDERR_FILENO);
  io::FdReader in(STDIN_FILENO);
  std::vector<std::string> args(argv + 1, argv + argc);
  cli::Command::Outcome outcome = root->execute(args, out, err, in);
  if (outcome.error) {
    (void)err.write(outcome.error->message() + "\n");
    return 2;
  }
  return 0;
}
