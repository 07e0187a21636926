// The self-update confirmation at a real console: a pseudo-terminal is standard input, the
// answer is typed on it, the question goes to standard error.
#include <gtest/gtest.h>

#include "commands/core/questions.h"
#include "commands/update/self_update.h"
#include "platform/pseudo_terminal.h"
#include "update_fixture.h"

namespace vantrel::commands::update {
namespace {

using namespace testing;
using vantrel::testing::PseudoTerminal;

// Runs self-update against a pseudo-terminal, so the permission to prompt, the question and the
// typed reply go through real console input. A test publishes a release first, calls answer, then
// reads err, out and the executable, all of which belong to the fixture.
class SelfUpdateConsoleTest : public UpdateFixture {
 protected:
  // Types `answer` at the console, then runs self-update without --yes for `build`.
  Status answer(const std::string& typed, const version::Info& build, std::optional<std::string> requested = {}) {
    PseudoTerminal pty;
    io::FdReader console(pty.slave());
    inv.IsTerminal = nullptr;  // the real console probe
    // Computed from a separate Invocation whose Stdin is the terminal, so the input held by inv is
    // left alone.
    globals.mayPrompt = core::mayPrompt(false, [&] {
      core::Invocation probe;
      probe.Stdin = std::make_shared<io::FdReader>(pty.slave());
      return probe;
    }());
    EXPECT_TRUE(globals.mayPrompt);
    // Typed ahead because the run below holds this thread until it returns; the terminal keeps the
    // bytes until they are read.
    pty.type(typed);
    core::Env e{"self-update", inv, globals, context, out, err, console, *sessions};
    return runSelfUpdateOf(build, SelfUpdateOptions{std::move(requested), false}, e);
  }
};

TEST_F(SelfUpdateConsoleTest, OnlyYesConfirms) {
  const std::string question =
      "Update vantrel at " + std::filesystem::canonical(exe).string() + " from 1.4.0 to 1.5.0? [y/N] ";
  struct Case {
    const char* typed;
    bool confirmed;
  };
  // The reply is matched as a whole word, ignoring case and surrounding blanks: " yes \n"
  // confirms, "yess\n" does not, and an empty line takes the default N.
  const Case cases[] = {
      {"y\n", true},     {"Y\n", true}, {" yes \n", true}, {"YES\n", true},
      {"no\n", false},   {"\n", false}, {"\x04", false},  // end of input
      {"yess\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.typed)));
    err.clear();
    out.clear();
    // A confirmed case leaves kNewBinary in place, while expectUntouched compares with kOldBinary,
    // so each round starts from the old file again.
    vantrel::testing::writeFile(exe, kOldBinary);
    const std::string archive = releaseArchive();
    publish("1.5.0", archive);
    // Only a confirmed run is offered the archive.
    if (c.confirmed) svc->on("GET", archivePath("1.5.0")).body(archive, "application/gzip");
    const Status got = answer(c.typed, releaseBuild("1.4.0"));
    EXPECT_EQ(err.text(), question);
    if (c.confirmed) {
      EXPECT_EQ(got, nullptr) << (got ? got->message() : "");
      EXPECT_EQ(readFile(exe), kNewBinary);
    } else {
      const auto* e = dynamic_cast<const core::CliError*>(got.get());
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->exit, 2);
      EXPECT_EQ(e->message(), "self-update was not confirmed");
      expectUntouched();
    }
    svc->verify();
  }
}

TEST_F(SelfUpdateConsoleTest, ADowngradeSaysSo) {
  const std::string archive = releaseArchive();
  // Published under its own version, since a requested version is looked up at
  // /cli/1.3.0/manifest.json and not in the latest manifest.
  publish("1.3.0", archive, /*latest=*/false);
  svc->on("GET", archivePath("1.3.0")).body(archive, "application/gzip");
  ASSERT_EQ(answer("y\n", releaseBuild("1.4.0"), "1.3.0"), nullptr);
  EXPECT_EQ(err.text(),
            "Downgrade vantrel at " + std::filesystem::canonical(exe).string() + " from 1.4.0 to 1.3.0? [y/N] ");
  EXPECT_EQ(written()["data"]["downgrade"], true);
}

}  // namespace
}  // namespace vantrel::commands::update
