/*
 * Pins how errors of different kinds become a CliError and how errors and results are written as
 * JSON. cliErrorFromExit() is checked as a plain table from exit code to type, code and message.
 * mapCommandError() is checked as a chain of rules: a command error inside the chain is kept, then
 * config, login and exit-coded errors have their own mappings, and what remains is a usage error.
 * The last tests write to a StringWriter and look for fragments of the text, so they do not fix
 * the whole layout.
 */
#include "commands/core/errors.h"

#include <gtest/gtest.h>

#include "api/error.h"
#include "auth/error.h"
#include "commands/core/render.h"
#include "config/error.h"
#include "platform/context.h"

namespace vantrel::commands::core {
namespace {

// An adapter error that carries only an exit code.
class CodedError final : public Error {
 public:
  // The cause goes to the Error base as part of the chain. With exit 9 it makes the difference: a
  // deadline below gives TIMEOUT, no cause gives NETWORK.
  CodedError(int exit, ErrorPtr cause = nullptr) : Error(std::move(cause)), exit_(exit) {}
  std::string message() const override { return "adapter failed"; }
  std::optional<int> exitCode() const override { return exit_; }

 private:
  int exit_;
};

// Wraps another error without a class of its own.
ErrorPtr wrap(ErrorPtr inner) { return makeError("while doing it", std::move(inner)); }

// Stands for an expired deadline at the bottom of a chain.
ErrorPtr deadline() { return std::make_shared<ContextError>(ContextError::Kind::DeadlineExceeded); }

// Exits 5, 6, 7 and 70 share the ERROR entry, yet each keeps its own number, so a script can still
// tell them apart by exit code.
TEST(ExitTable, GenericEntries) {
  struct Case {
    int exit;
    const char* typ;
    const char* code;
    const char* message;
  } cases[] = {
      {2, "usage", "USAGE", "invalid command input"},
      {3, "authentication", "UNAUTHENTICATED", "authentication failed"},
      {4, "authorization", "FORBIDDEN", "authorization failed"},
      {5, "error", "ERROR", "command failed"},
      {6, "error", "ERROR", "command failed"},
      {7, "error", "ERROR", "command failed"},
      {8, "retryable", "RETRYABLE", "request may be retried"},
      {9, "network", "NETWORK", "network error"},
      {10, "unknown_outcome", "UNKNOWN_OUTCOME", "mutation outcome is unknown; do not retry blindly"},
      {11, "partial", "REVOCATION_UNCONFIRMED", "revocation or local removal was not confirmed"},
      {12, "store", "CREDENTIAL_STORE", "credential store failed"},
      {13, "compatibility", "INCOMPATIBLE_IDENTITY", "user identity is incompatible"},
      {70, "error", "ERROR", "command failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit);
    auto e = cliErrorFromExit("runner.list", c.exit);
    EXPECT_EQ(e->exit, c.exit);
    EXPECT_EQ(e->command, "runner.list");
    EXPECT_EQ(e->typ, c.typ);
    EXPECT_EQ(e->code, c.code);
    EXPECT_EQ(e->message(), c.message);
  }
}

TEST(MapCommandError, FirstRuleThatApplies) {
  // Both command errors carry their own command. A row that wraps one must report runner.update or
  // runner.list, not the "doctor" handed to mapCommandError(). cliNetwork is wrapped without a
  // time-out marker and so stays NETWORK.
  auto cli = std::make_shared<CliError>(6, "runner.update", "conflict", "RUNNER_LOCKED", "runner request conflicted");
  auto cliNetwork = std::make_shared<CliError>(9, "runner.list", "network", "NETWORK", "network error");
  struct Case {
    const char* name;
    ErrorPtr err;
    int exit;
    const char* command;
    const char* typ;
    const char* code;
    const char* message;
  } cases[] = {
      {"command error passes through", wrap(cli), 6, "runner.update", "conflict", "RUNNER_LOCKED",
       "runner request conflicted"},
      {"command error with a timed-out cause", std::make_shared<TextError>("x", cliNetwork), 9, "runner.list",
       "network", "NETWORK", "network error"},
      {"config error", wrap(config::configError("profile does not exist")), 12, "doctor", "config", "CONFIG",
       "profile does not exist"},
      {"login error kept", auth::mfaCodeRejectedError(), -1, "doctor", nullptr, "MFA_CODE_REJECTED", nullptr},
      {"other auth error takes the generic entry", auth::authenticationError("bad password"), 3, "doctor",
       "authentication", "UNAUTHENTICATED", "authentication failed"},
      {"adapter exit 5", std::make_shared<CodedError>(5), 5, "doctor", "error", "ERROR", "command failed"},
      {"network with deadline cause", std::make_shared<CodedError>(9, deadline()), 9, "doctor", "timeout", "TIMEOUT",
       kTimeoutMessage},
      {"network without deadline", std::make_shared<CodedError>(9), 9, "doctor", "network", "NETWORK", "network error"},
      {"anything else is usage", makeError("unknown flag: --bogus"), 2, "doctor", "usage", "USAGE",
       "unknown flag: --bogus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = mapCommandError("doctor", c.err);
    ASSERT_TRUE(got);
    // A negative exit, a null typ and a null message mean that the row does not pin that value.
    // The login error row uses all three and checks only its code and command.
    if (c.exit >= 0) {
      EXPECT_EQ(got->exit, c.exit);
    }
    EXPECT_EQ(got->command, c.command);
    if (c.typ) {
      EXPECT_EQ(got->typ, c.typ);
    }
    EXPECT_EQ(got->code, c.code);
    if (c.message) {
      EXPECT_EQ(got->message(), c.message);
    }
  }
}

TEST(MapCommandError, WrappedCommandErrorWithTimedOutCauseBecomesTimeout) {
  // The time-out query walks the whole chain given, starting above the command error.
  auto inner = std::make_shared<CliError>(9, "runner.list", "network", "NETWORK", "network error");
  // The marker sits outside the command error. A search that began at the CliError would miss it
  // and leave NETWORK in place of TIMEOUT.
  ErrorPtr chain = api::markTimedOut(inner);
  auto got = mapCommandError("runner.list", chain);
  EXPECT_EQ(got->exit, 9);
  EXPECT_EQ(got->typ, "timeout");
  EXPECT_EQ(got->code, "TIMEOUT");
  EXPECT_EQ(got->message(), kTimeoutMessage);
  // A time-out marker never turns another exit code into a time-out.
  auto conflict = std::make_shared<CliError>(6, "runner.list", "conflict", "CONFLICT", "c");
  // Exit 6 is not a network exit, so the conflict passes through although the chain is marked.
  EXPECT_EQ(mapCommandError("runner.list", api::markTimedOut(conflict))->typ, "conflict");
}

TEST(MapCommandError, ParserWordsAreRedacted) {
  // No redactor is passed here, and the word after Bearer is still hidden.
  auto got = mapCommandError("vantrel", makeError("unknown command \"Bearer abc.def\" for \"vantrel\""));
  EXPECT_EQ(got->message(), "unknown command \"Bearer [redacted]\" for \"vantrel\"");
  // The command's redactor knows the secrets it has, in whatever word they stand.
  got = mapCommandError("runner.list", makeError("unknown command \"extraplain-77\" for \"vantrel runner list\""),
                        api::Redactor({"plain-77"}));
  // Only the secret is replaced, not the whole word: "extraplain-77" keeps its "extra".
  EXPECT_EQ(got->message(), "unknown command \"extra[redacted]\" for \"vantrel runner list\"");
}

TEST(WriteTypedError, PlainWriterGetsJsonWithSortedDetailsAndNoRequestId) {
  io::StringWriter w;
  // The details are given with retryGuidance first and must come out with idempotencyKey first, so
  // the output does not depend on the order in which they were built.
  auto e = std::make_shared<CliError>(10, "runner.create", "unknown_outcome", "UNKNOWN_OUTCOME", "a<b>&c",
                                      json::Value{{"retryGuidance", "x"}, {"idempotencyKey", "k"}});
  ASSERT_EQ(writeTypedError(w, *e), nullptr);
  const std::string text = w.text();
  // The characters <, > and & must appear as they are, not as Unicode escapes.
  EXPECT_NE(text.find("\"message\":\"a<b>&c\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"unknown_outcome\":true"), std::string::npos) << text;
  EXPECT_NE(text.find("\"details\":{\"idempotencyKey\":\"k\",\"retryGuidance\":\"x\"}"), std::string::npos) << text;
  // Errors go out without api_version, while the success envelope in the next test has it.
  EXPECT_EQ(text.find("api_version"), std::string::npos);
  EXPECT_EQ(text.find("request_id"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

TEST(WriteSuccess, PlainWriterGetsEnvelopeWithEmptyWarnings) {
  io::StringWriter w;
  // A null value still yields a data key, and warnings is an empty list rather than absent, so a
  // reader finds both keys even when there is nothing to report.
  ASSERT_EQ(writeSuccess(w, "config.show", json::Value()), nullptr);
  EXPECT_NE(w.text().find("\"data\":null"), std::string::npos) << w.text();
  EXPECT_NE(w.text().find("\"api_version\":\"1\""), std::string::npos);
  EXPECT_NE(w.text().find("\"warnings\":[]"), std::string::npos);
}

}  // namespace
}  // namespace vantrel::commands::core
