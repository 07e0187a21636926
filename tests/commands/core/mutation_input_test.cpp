/*
 * Runs boundary cases through the input helpers of commands that change something: idempotency
 * keys, one-line texts, secrets from a named environment variable, and wait durations. Refusals
 * are compared by their exact message, so a changed wording shows up here. The secret test needs a
 * session fixture and a small command tree, because its helper takes the command's flags and
 * records the secret in the command's context; the other tests call plain functions.
 */
#include "commands/core/mutation_input.h"

#include <gtest/gtest.h>

#include "commands/core/session_fixture.h"

namespace vantrel::commands::core {
namespace {

using namespace std::chrono_literals;

TEST(IdempotencyKeyTest, GivenKeysAreCheckedGeneratedOnesAre32HexDigits) {
  struct Case {
    const char* name;
    std::string key;
    bool valid;
  };
  // Lengths count bytes, and both 16 and 128 are inside the range. The accented row is split into
  // two literals because a hex escape takes in all hex digits that follow, so the letters after it
  // would become part of the escape.
  const Case cases[] = {
      {"16 bytes", std::string(16, 'a'), true},
      {"128 bytes", std::string(128, 'Z'), true},
      {"every allowed kind", "Ab0.Ab0_Ab0~Ab0-", true},
      {"15 bytes", std::string(15, 'a'), false},
      {"129 bytes", std::string(129, 'a'), false},
      {"a slash", "aaaaaaaa/aaaaaaaa", false},
      {"an accented letter",
       "aaaaaaaa\xc3\xa9"
       "aaaaaaa",
       false},
      {"a blank", "aaaaaaaa aaaaaaaa", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validIdempotencyKey(c.key), c.valid);
    auto got = mutationIdempotencyKey("runner.duplicate", c.key);
    EXPECT_EQ(got.ok(), c.valid);
    if (got.ok()) {
      EXPECT_EQ(*got, c.key);  // used as given, not trimmed
    } else {
      EXPECT_EQ(got.error()->message(), "idempotency key is invalid");
    }
  }

  auto made = mutationIdempotencyKey("runner.duplicate", "");
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made->size(), 32u);
  EXPECT_EQ(made->find_first_not_of("0123456789abcdef"), std::string::npos) << *made;
  // Two calls must give different keys, or two separate changes would look like a repeat of one.
  EXPECT_NE(*made, *mutationIdempotencyKey("runner.duplicate", ""));

  // The third argument replaces the source of random bytes. It returns as many bytes as it is
  // asked for, so 32 digits mean a request for 16. The byte 0xa5 becomes "a5"; swapped halves
  // would show as "5a".
  auto fixed = mutationIdempotencyKey("runner.duplicate", "",
                                      [](std::size_t n) -> Result<std::string> { return std::string(n, '\xa5'); });
  EXPECT_EQ(*fixed, "a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5");  // high half first
  auto broken = mutationIdempotencyKey("runner.duplicate", "",
                                       [](std::size_t) -> Result<std::string> { return makeError("no entropy"); });
  ASSERT_FALSE(broken.ok());
  const auto* e = dynamic_cast<const CliError*>(broken.error().get());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->exit, 12);
  EXPECT_EQ(e->code, "CONFIG");
  EXPECT_EQ(e->message(), "could not generate idempotency key");
}

TEST(MutationTextTest, OneLineWithoutSurroundingBlanks) {
  EXPECT_TRUE(validMutationText(std::string(1024, 'n')));
  EXPECT_TRUE(validMutationText("a b"));
  // Surrounding blanks are refused, not trimmed, and a no-break space counts as one. The length 3
  // keeps the zero byte in the last string, which would otherwise end at "a".
  for (const std::string& bad :
       {std::string(1025, 'n'), std::string(""), std::string("name "), std::string("\u00a0name"), std::string("a\nb"),
        std::string("a\rb"), std::string("a\0b", 3)}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(validMutationText(bad));
  }
}

class SecretFromEnvironmentTest : public testing::SessionFixture {};

// Three failures are told apart: a name that cannot be a variable name, a well-formed name that is
// not set, and a value that breaks the secret rule. A variable set to nothing counts as invalid,
// not as missing.
TEST_F(SecretFromEnvironmentTest, NamedVariableWithTheSecretRule) {
  (*inv.Env)["OK"] = std::string(8192, 's');
  (*inv.Env)["LONG"] = std::string(8193, 's');
  (*inv.Env)["EMPTY"] = "";
  (*inv.Env)["LEADING"] = " tok";
  (*inv.Env)["NEWLINE"] = "tok\n";
  (*inv.Env)["BRACE"] = "{tok";
  (*inv.Env)["BRACKET"] = "[tok";
  struct Case {
    const char* name;
    const char* message;  // null: the value
  };
  const Case cases[] = {
      {"OK", nullptr},
      {"LONG", "runner token is invalid"},
      {"EMPTY", "runner token is invalid"},
      {"LEADING", "runner token is invalid"},
      {"NEWLINE", "runner token is invalid"},
      {"BRACE", "runner token is invalid"},
      {"BRACKET", "runner token is invalid"},
      {"MISSING", "runner token environment variable is missing"},
      {"", "runner token environment variable is invalid"},
      {"1ST", "runner token environment variable is invalid"},
      {"A-B", "runner token environment variable is invalid"},
  };
  cli::Command root("vantrel", "");
  cli::Command& cmd = root.addCommand(std::make_unique<cli::Command>("runner", ""))
                          .addCommand(std::make_unique<cli::Command>("create", ""));
  auto secrets = std::make_shared<api::CommandSecrets>();
  cmd.context = cmd.context.withSecrets(secrets);
  const GlobalOptions globals;
  const std::vector<std::string> words;
  const Flags flags(cmd, words, globals, inv);
  // The secrets list lives through all rows. The good row runs first, so no earlier row can have
  // added to the list when it is compared.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = secretFromEnvironment(flags, c.name, "runner token");
    if (c.message == nullptr) {
      ASSERT_TRUE(got.ok());
      EXPECT_EQ(*got, (*inv.Env)[c.name]);
      // Kept for every text the command shows, not only for the call that sends it.
      EXPECT_EQ(secrets->list(), std::vector<std::string>{*got});
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error()->message(), c.message);
      EXPECT_EQ(got.error()->exitCode(), 2);
    }
  }
}

TEST(MutationWaitTest, BothPositiveAndAtMostTenThousandPauses) {
  struct Case {
    std::chrono::nanoseconds timeout, interval;
    bool valid;
  };
  // The limit is timeout divided by interval: 600000 ms / 60 ms is exactly 10000 and passes, while
  // 600000 / 59 is about 10169 and fails. An interval as long as the timeout is allowed.
  const Case cases[] = {
      {10min, 2s, true},  {10min, 60ms, true}, {10min, 59ms, false}, {0s, 2s, false},
      {10min, 0s, false}, {-1s, 1s, false},    {1min, 1min, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.timeout.count()) + "/" + std::to_string(c.interval.count()));
    Status s = validateMutationWaitFlags("runner.pause", c.timeout, c.interval);
    EXPECT_EQ(s == nullptr, c.valid);
    if (s) {
      EXPECT_EQ(s->message(), "valid --timeout and --interval are required");
    }
  }
}

}  // namespace
}  // namespace vantrel::commands::core
