/*
 * Checks what the paid and the destructive confirmation ask, which answers they take and how they
 * refuse. In the two table tests a row goes through paid() or destructive() into ask(), which sets
 * the prompt permission and the streams, builds an Env and runs the confirmation on it. The row
 * then compares the returned Status and the exact text written to err. A null Status means
 * confirmed; a refusal is a CliError that expectRefused() takes apart. The last test sets up its
 * own streams, with an err that fails.
 */
#include "commands/core/confirmations.h"

#include <gtest/gtest.h>

#include "commands/core/session_fixture.h"

namespace vantrel::commands::core {
namespace {

using testing::SessionFixture;

// The confirmations with scripted answers: what is asked, what is read, what comes back.
class ConfirmationTest : public SessionFixture {
 protected:
  Status paid(const std::string& id, const std::string& subject, bool yes, bool console, const std::string& input) {
    return ask(id, console, input, [&](Env& e) { return requirePaidResourceConfirmation(e, subject, yes); });
  }
  Status destructive(const DestructiveConfirmation& c, bool console, const std::string& input) {
    return ask("runner.delete", console, input, [&](Env& e) { return requireDestructiveConfirmationOf(e, c); });
  }

  template <class F>
  Status ask(const std::string& id, bool console, const std::string& input, F&& f) {
    // Permission, output and input are set anew on each call, so a row sees neither the questions
    // nor the unread answers of the row before it.
    globals.mayPrompt = console;
    err.clear();
    in = io::StringReader(input);
    Env e = env(id);
    return f(e);
  }
};

// A failed ASSERT leaves only this helper; the calling test goes on with its next check.
void expectRefused(const Status& s, const std::string& message) {
  ASSERT_NE(s, nullptr);
  const auto* e = dynamic_cast<const CliError*>(s.get());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->exit, 2);
  EXPECT_EQ(e->code, "USAGE");
  EXPECT_EQ(e->message(), message);
}

TEST_F(ConfirmationTest, PaidAsksByCommandAndTakesOnlyYOrYes) {
  struct Case {
    const char* id;
    const char* subject;
    bool yes;
    bool console;
    const char* input;
    const char* asked;
    const char* refused;  // null: confirmed
  };
  // Letter case and blanks around the answer do not count: "Y", "YES" without a line end and " yes
  // \r\n" all confirm. An input that ends at once declines, and so does "ja". Without a console
  // --yes alone decides, so the "y" in the second row does not help.
  const Case cases[] = {
      {"runner.resume", "42", true, false, "", "", nullptr},
      {"runner.resume", "42", false, false, "y\n", "", "--yes is required to confirm this paid resource operation"},
      {"runner.resume", "42", false, true, "Y\n", "resume runner 42 and potentially create paid resources? [y/N] ",
       nullptr},
      {"runner.create", "with a generated name", false, true, "YES",
       "create runner with a generated name and potentially create paid resources? [y/N] ", nullptr},
      {"runner.update", "7", false, true, " yes \r\n",
       "update runner 7? If it is active, its VM is deleted and recreated. [y/N] ", nullptr},
      {"runner.autoscaling.enable", "7", false, true, "n\n",
       "enable the scaling policy of runner 7? It may create paid burst runners while the runner is busy. [y/N] ",
       "operation was not confirmed"},
      {"runner.duplicate", "9", false, true, "", "duplicate runner 9 and potentially create paid resources? [y/N] ",
       "operation was not confirmed"},
      {"runner.duplicate", "9", false, true, "ja\n", "duplicate runner 9 and potentially create paid resources? [y/N] ",
       "operation was not confirmed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.input);
    Status got = paid(c.id, c.subject, c.yes, c.console, c.input);
    if (c.refused == nullptr) {
      // The streamed message is evaluated only when the expectation fails, so a null got is not
      // dereferenced.
      EXPECT_EQ(got, nullptr) << got->message();
    } else {
      expectRefused(got, c.refused);
    }
    // The match is exact, so an empty asked also proves that no question was written.
    EXPECT_EQ(err.text(), c.asked);
  }
}

TEST_F(ConfirmationTest, DestructiveWithAndWithoutTheIdTypedBack) {
  struct Case {
    const char* name;
    bool echo;
    bool yes;
    // Empty stands for no --confirm.
    const char* confirm;
    bool console;
    const char* input;
    const char* asked;
    const char* refused;  // null: confirmed
  };
  // A --confirm that differs from the id is refused before any question, even when the input would
  // answer both. With echo on, --yes replaces only Continue? and a matching --confirm only the id
  // question, so without a console both are needed. The id is compared as text: 042 is not 42.
  const Case cases[] = {
      {"a differing --confirm first, at a console too", true, false, "43", true, "y\n42\n", "",
       "--confirm must exactly match --id"},
      {"a differing --confirm without a console", true, true, "43", false, "", "", "--confirm must exactly match --id"},
      {"no console, no --yes", true, false, "42", false, "", "",
       "--yes is required in non-interactive mode or without a terminal"},
      {"no console, --yes without --confirm", true, true, "", false, "", "", "--confirm must exactly match --id"},
      {"no console, --yes and --confirm", true, true, "42", false, "", "", nullptr},
      {"no console, --yes without echo", false, true, "", false, "", "", nullptr},
      {"both questions, blanks around the id", true, false, "", true, "yes\n 42 \n",
       "Continue? [y/N] Enter runner id 42 to confirm: ", nullptr},
      {"a typed 042 is another id", true, false, "", true, "y\n042\n",
       "Continue? [y/N] Enter runner id 42 to confirm: ", "confirmation does not match runner id"},
      {"--confirm given: only Continue?", true, false, "42", true, "y\n", "Continue? [y/N] ", nullptr},
      {"--yes: only the id question", true, true, "", true, "42\n", "Enter runner id 42 to confirm: ", nullptr},
      {"the end of input at the id question", true, true, "", true, "",
       "Enter runner id 42 to confirm: ", "confirmation failed"},
      {"the end of input at Continue?", true, false, "", true, "", "Continue? [y/N] ", "operation was not confirmed"},
      {"without echo only Continue?", false, false, "", true, "y", "Continue? [y/N] ", nullptr},
      {"declined", false, false, "", true, "no\n", "Continue? [y/N] ", "operation was not confirmed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status got = destructive({.kind = "runner", .id = "42", .echo = c.echo, .yes = c.yes, .confirm = c.confirm},
                             c.console, c.input);
    if (c.refused == nullptr) {
      EXPECT_EQ(got, nullptr) << got->message();
    } else {
      expectRefused(got, c.refused);
    }
    EXPECT_EQ(err.text(), c.asked);
  }
}

TEST_F(ConfirmationTest, AQuestionThatCannotBeWrittenFails) {
  globals.mayPrompt = true;
  // The input holds confirming answers, so the refusals come from the failed write. The second
  // call fails at Continue?; the third, with echo and --yes set, goes straight to the id question.
  err.setFail(true);
  in = io::StringReader("y\n42\n");
  Env e = env("runner.delete");
  expectRefused(requirePaidResourceConfirmation(e, "42", false), "confirmation failed");
  expectRefused(requireDestructiveConfirmationOf(e, {.kind = "runner", .id = "42"}), "confirmation failed");
  expectRefused(requireDestructiveConfirmationOf(e, {.kind = "cache", .id = "42", .echo = true, .yes = true}),
                "confirmation failed");
}

}  // namespace
}  // namespace vantrel::commands::core
