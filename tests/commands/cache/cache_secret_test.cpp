// The S3 secret key of a cache: standard input, a named variable, the question without echo, and
// the one rule every key must pass.
#include "commands/cache/cache_secret.h"

#include <gtest/gtest.h>

#include <thread>

#include "commands/core/session_fixture.h"
#include "platform/pseudo_terminal.h"

namespace vantrel::commands::cache {
namespace {

using namespace std::chrono_literals;

class CacheSecretTest : public testing::SessionFixture {
 protected:
  // The key from `input` on standard input (or the variable, or neither), as cache update asks.
  Result<std::optional<std::string>> secret(const CacheSecretFlags& flags, std::string input = "",
                                            bool promptAllowed = false) {
    // Each call gets its own reader and Env, so no input is left over from an earlier row. The
    // command name given here is the one expectUsage looks for in the error.
    io::StringReader stdinText(std::move(input));
    core::Env e{"cache.create", inv, globals, context, out, err, stdinText, *sessions};
    return cacheSecret(e, flags, promptAllowed);
  }

  // The error is cast to CliError because exit, code and command are read from that type. A failed
  // ASSERT leaves this helper but not the calling test, which goes on to its next statement.
  void expectUsage(const ErrorPtr& got, const std::string& message) {
    ASSERT_NE(got, nullptr);
    const auto* e = dynamic_cast<const core::CliError*>(got.get());
    ASSERT_NE(e, nullptr) << got->message();
    EXPECT_EQ(e->exit, 2);
    EXPECT_EQ(e->code, "USAGE");
    EXPECT_EQ(e->command, "cache.create");
    EXPECT_EQ(e->message(), message);
  }
};

TEST(CacheSecretRuleTest, PrintableAsciiWithoutBlanksUpTo1024Bytes) {
  EXPECT_TRUE(validCacheSecret("wJalr/XUtn+FEMI=K7MDENG~!"));
  // The limit is inclusive: 1024 bytes pass, and 1025 below do not.
  EXPECT_TRUE(validCacheSecret(std::string(1024, 'k')));
  EXPECT_FALSE(validCacheSecret(""));
  EXPECT_FALSE(validCacheSecret(std::string(1025, 'k')));
  EXPECT_FALSE(validCacheSecret(" key"));
  EXPECT_FALSE(validCacheSecret("in ner"));
  EXPECT_FALSE(validCacheSecret("tab\tkey"));
  // 0x7f is the delete character: within ASCII but not printable, so it marks the upper edge of
  // the rule. The last case holds the two UTF-8 bytes of ü, which lie outside ASCII.
  EXPECT_FALSE(validCacheSecret("k\x7f"));
  EXPECT_FALSE(
      validCacheSecret("schl\xc3\xbc"
                       "ssel"));
}

TEST_F(CacheSecretTest, StandardInputLosesOneLineBreakAndNothingElse) {
  struct Case {
    std::string input;
    const char* key;  // null: "secret key is invalid"
  };
  // A single trailing "\n" or "\r\n" is removed and what remains must pass the key rule.
  // "s3cr3t\n\n" thus keeps one line feed and fails on it, and "\n" becomes an empty key and fails
  // as well.
  const Case cases[] = {
      {"s3cr3t\n", "s3cr3t"},
      {"s3cr3t\r\n", "s3cr3t"},
      {"s3cr3t", "s3cr3t"},
      {"s3cr3t\n\n", nullptr},  // one line feed stays
      {" s3cr3t\n", nullptr},   // refused, not trimmed
      {"\n", nullptr},
      {"", nullptr},
      {std::string(1024, 'k') + "\r\n", "k"},  // 1,026 bytes: the longest input taken
      {std::string(1025, 'k'), nullptr},
      {std::string(1025, 'k') + "\n", nullptr},
      {std::string(1024, 'k') + "\r\n\n", nullptr},  // 1,027 bytes: refused before stripping
  };
  for (const Case& c : cases) {
    // Long inputs are named by their size, to keep a failure message from printing a thousand
    // letters.
    SCOPED_TRACE(c.input.size() > 40 ? std::to_string(c.input.size()) + " bytes" : c.input);
    auto got = secret({.fromStdin = true}, c.input);
    if (c.key == nullptr) {
      expectUsage(got.error(), "secret key is invalid");
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error()->message();
    // The result has two layers: ok() says that nothing was refused, has_value() says that a key
    // was supplied.
    ASSERT_TRUE(got->has_value());
    // "k" in the table stands for the full key of 1024 letters, so no row can use it for a real
    // one-letter key.
    EXPECT_EQ(**got, c.key == std::string("k") ? std::string(1024, 'k') : std::string(c.key));
  }
}

TEST_F(CacheSecretTest, NamedVariable) {
  (*inv.Env)["S3_SECRET"] = "from-env";
  (*inv.Env)["EMPTY"] = "";
  (*inv.Env)["SPACED"] = "from env";
  struct Case {
    std::string name;
    const char* key;  // null: the error below
    const char* error = nullptr;
  };
  // A name may start with an underscore but not with a digit, and may hold no hyphen. "_S3_SECRET"
  // is well formed but unset, hence "missing". EMPTY and SPACED are set, so they get past that
  // check and fail on their values instead.
  const Case cases[] = {
      {"S3_SECRET", "from-env"},
      {"_S3_SECRET", nullptr, "secret key environment variable is missing"},
      {"1SECRET", nullptr, "secret key environment variable is invalid"},
      {"S3-SECRET", nullptr, "secret key environment variable is invalid"},
      {"", nullptr, "secret key environment variable is invalid"},
      {"EMPTY", nullptr, "secret key is invalid"},
      {"SPACED", nullptr, "secret key is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // envGiven is kept apart from the name, so an empty name that was given is refused as invalid
    // and not taken for an absent flag.
    auto got = secret({.envGiven = true, .env = c.name});
    if (c.key == nullptr) {
      expectUsage(got.error(), c.error);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error()->message();
    EXPECT_EQ(got->value_or("(none)"), c.key);
  }
}

TEST_F(CacheSecretTest, BothSourcesAreRefusedBeforeEitherIsRead) {
  // Either source would fail by itself: "1BAD" starts with a digit and 5000 bytes exceed the
  // limit. Getting the "mutually exclusive" message shows that this check comes first.
  auto got = secret({.fromStdin = true, .envGiven = true, .env = "1BAD"}, std::string(5000, 'k'));
  expectUsage(got.error(), "--secret-key-stdin and --secret-key-env are mutually exclusive");
}

TEST_F(CacheSecretTest, NoSourceKeepsTheStoredKeyWhenNoQuestionMayBeAsked) {
  // Success with an empty optional lets the caller tell "no new key" from an error.
  auto got = secret({});
  ASSERT_TRUE(got.ok());
  EXPECT_FALSE(got->has_value());
  EXPECT_EQ(err.text(), "");
}

TEST_F(CacheSecretTest, WithoutAConsoleTheQuestionIsRefusedSilently) {
  // Agent mode outweighs promptAllowed. The waiting "typed" line is not accepted as a key, and no
  // question is written.
  globals.agent = true;
  auto got = secret({}, "typed\n", /*promptAllowed=*/true);
  expectUsage(got.error(), "--secret-key-stdin or --secret-key-env is required");
  EXPECT_EQ(err.text(), "");
}

// At a real console: the question on standard error, the key typed without echo.
TEST_F(CacheSecretTest, AtTheConsoleTheKeyIsTypedWithoutEcho) {
  struct Case {
    std::string typed;
    const char* key;  // null: "secret key is invalid"
  };
  const Case cases[] = {{"typed-key\n", "typed-key"}, {"\n", nullptr}, {"has blank\n", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The terminal is declared before the reader that uses its slave end, so it is destroyed after
    // it.
    vantrel::testing::PseudoTerminal pty;
    io::FdReader console(pty.slave());
    io::StringWriter prompts;
    inv.IsTerminal = nullptr;
    globals.mayPrompt = true;
    core::Env e{"cache.create", inv, globals, context, out, prompts, console, *sessions};
    // The typing needs a second thread because cacheSecret blocks while it waits for the line. It
    // waits for echo to go off first, or the terminal could echo the key.
    std::thread person([&] {
      EXPECT_TRUE(pty.waitForEchoOff());
      pty.type(c.typed);
    });
    auto got = cacheSecret(e, {}, /*promptAllowed=*/true);
    // The thread refers to locals of this loop, and destroying a thread that is still joinable
    // ends the program. The join therefore comes before any ASSERT or continue can leave the row.
    person.join();
    // The Enter key is not echoed either, so the line break after the question has to be written
    // by the code.
    EXPECT_EQ(prompts.text(), "S3 secret key: \n");
    // Echo must be back on for refused keys too, which is why this stands before the branch.
    EXPECT_TRUE(pty.echoOn());
    if (c.key == nullptr) {
      expectUsage(got.error(), "secret key is invalid");
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error()->message();
    EXPECT_EQ(got->value_or("(none)"), c.key);
  }
}

}  // namespace
}  // namespace vantrel::commands::cache
