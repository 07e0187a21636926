// The export header flags: names, values from variables and standard input, the request's header
// set with stored headers, and the prompt's refusal without a console.
#include "commands/metrics/export_headers.h"

#include <gtest/gtest.h>

#include "commands/core/parse_fixture.h"
#include "commands/core/session_fixture.h"

namespace vantrel::commands::metrics {
namespace {

using testing::expectUsage;

constexpr const char* kId = "metrics.create";
// Ends the refusals for a bad value. A test puts the header's name in front, so the whole text
// reads "the value of header X-Team must be printable ASCII ...".
const std::string kValueRule = " must be printable ASCII without \", \\ and surrounding spaces";

class ExportHeadersTest : public testing::SessionFixture {
 protected:
  // Swaps the fixture's input for a reader over stdinText, so every call starts with unread input.
  // The reader and the Env end with the call, while the result is used afterwards.
  Result<MetricsHeaderFlags> parse(const HeaderFlagValues& given, const std::string& stdinText = "") {
    io::StringReader input(stdinText);
    core::Env e{kId, inv, globals, context, out, err, input, *sessions};
    return parseMetricsHeaderFlags(e, given);
  }
};

TEST(ExportHeaderRules, NamesAndValues) {
  struct Case {
    std::string text;
    bool name;
    bool value;
  };
  // Each text is tried both as a name and as a value, because the two rules differ. An inner space
  // or a colon is fine in a value but not in a name, while an empty text or an outer space fails
  // both. The limits are tested on each side: 128 and 129 characters for names, 4096 and 4097 for
  // values.
  const Case cases[] = {
      {"X-Team", true, true},
      {"X_Team.1~", true, true},
      {"X Team", false, true},
      {"X:Team", false, true},
      {std::string(128, 'a'), true, true},
      {std::string(129, 'a'), false, true},
      {"", false, false},
      {"inner space", false, true},
      {" lead", false, false},
      {"trail ", false, false},
      {"tab\tx", false, false},
      {"quo\"te", false, false},
      {"back\\slash", false, false},
      {"del\x7f", false, false},
      {"high\xc3\xa9", false, false},
      {std::string(4096, 'v'), false, true},
      {std::string(4097, 'v'), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(validExportHeaderName(c.text), c.name);
    EXPECT_EQ(validExportHeaderValue(c.text), c.value);
  }
}

TEST_F(ExportHeadersTest, Refusals) {
  // EMPTY is set but has no text, which must give a different message from NOPE below, which is
  // not set at all.
  inv.Env = std::map<std::string, std::string>{{"TEAM", "secret-1"}, {"EMPTY", ""}};
  struct Case {
    const char* name;
    HeaderFlagValues given;
    std::string stdinText;
    std::string message;
  };
  // The three parts of given are the --header names, the --header-env pairs and the --header-stdin
  // name. "=TEAM" splits correctly and fails only on its name. A 4096-byte value with CR LF makes
  // 4098 bytes, so an input of that size still gets the message about the value, and one byte more
  // gets a different one.
  const Case cases[] = {
      {"same name in another case", {{"X-Team", "x-team"}, {}, {}}, "", "header x-team is given more than once"},
      {"across flags", {{"X-Team"}, {"x-team=TEAM"}, {}}, "", "header x-team is given more than once"},
      {"variable starts with a digit", {{}, {"X-Team=1TEAM"}, {}}, "", "--header-env takes NAME=VAR"},
      {"no equals sign", {{}, {"X-Team"}, {}}, "", "--header-env takes NAME=VAR"},
      {"empty variable", {{}, {"X-Team="}, {}}, "", "--header-env takes NAME=VAR"},
      {"empty name", {{}, {"=TEAM"}, {}}, "", "header names must be HTTP field names of up to 128 characters"},
      {"bad --header name", {{"X Team"}, {}, {}}, "", "header names must be HTTP field names of up to 128 characters"},
      {"unset variable", {{}, {"X-Team=NOPE"}, {}}, "", "environment variable NOPE is missing"},
      {"empty variable value", {{}, {"X-Team=EMPTY"}, {}}, "", "the value of header X-Team" + kValueRule},
      {"line feed then carriage return", {{}, {}, "X-Team"}, "abc\n\r", "the value of header X-Team" + kValueRule},
      {"4098 bytes", {{}, {}, "X-Team"}, std::string(4098, 'a'), "the value of header X-Team" + kValueRule},
      {"4099 bytes", {{}, {}, "X-Team"}, std::string(4099, 'a'), "header value is invalid"},
      {"duplicate stdin name", {{"X-Team"}, {}, "x-TEAM"}, "abc", "header x-TEAM is given more than once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<MetricsHeaderFlags> got = parse(c.given, c.stdinText);
    // The checks below read the error, so an accepted row has to end the test here.
    ASSERT_FALSE(got.ok());
    expectUsage(got.error(), kId, c.message);
    EXPECT_EQ(got.error()->message().find("secret-1"), std::string::npos);
  }
}

TEST_F(ExportHeadersTest, CollectsNamesInOrderWithTheirValues) {
  inv.Env = std::map<std::string, std::string>{{"TEAM", "team value"}};
  // One header per flag shows the order of the names: --header, --header-env, --header-stdin. The
  // CR LF at the end of the input is dropped, whereas "\n\r" is refused in the table above.
  Result<MetricsHeaderFlags> got = parse({{"Authorization"}, {"X-Team=TEAM"}, "X-Key"}, "abc\r\n");
  ASSERT_TRUE(got.ok()) << got.error()->message();
  EXPECT_TRUE(got->given);
  EXPECT_EQ(got->names, (std::vector<std::string>{"Authorization", "X-Team", "X-Key"}));
  // Authorization is in names but has no entry in values. That gap is how headerRequests knows
  // that a value still has to be found.
  EXPECT_EQ(got->values, (std::map<std::string, std::string>{{"X-Team", "team value"}, {"X-Key", "abc"}}));

  Result<MetricsHeaderFlags> none = parse({});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->given);
  EXPECT_TRUE(none->names.empty());
}

TEST_F(ExportHeadersTest, StandardInputIsReadOnlyForHeaderStdin) {
  // The reader is made here and not through parse(), because the test has to read from it after
  // the flags are parsed.
  io::StringReader input("untouched");
  core::Env e{kId, inv, globals, context, out, err, input, *sessions};
  ASSERT_TRUE(parseMetricsHeaderFlags(e, {{"X-Team"}, {}, {}}).ok());
  char c = 0;
  Result<std::size_t> n = input.read(&c, 1);
  ASSERT_TRUE(n.ok());
  // A reader that had been drained would give 0 bytes here.
  EXPECT_EQ(*n, 1u);
}

TEST_F(ExportHeadersTest, RequestKeepsStoredValuesAndOtherwiseNeedsAValue) {
  MetricsHeaderFlags headers{true, {"x-team", "X-Key"}, {{"X-Key", "k"}}};
  // X-Team matches the flag's x-team despite the case. Old is not named by a flag, so it must not
  // turn up in the result.
  const std::vector<MetricsConnectionHeader> stored{{"X-Team"}, {"Old"}};
  core::Env e = env("metrics.update");
  Result<std::vector<MetricsConnectionHeaderRequest>> got = headerRequests(e, headers, &stored);
  ASSERT_TRUE(got.ok()) << got.error()->message();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].Name, "x-team");  // as the user wrote it
  // No value means that the stored one is kept. It is not the same as an empty value.
  EXPECT_FALSE((*got)[0].Value.has_value());
  EXPECT_EQ((*got)[1].Name, "X-Key");
  EXPECT_EQ((*got)[1].Value, "k");

  // On create nothing is stored, and without a console the value cannot be asked for.
  Result<std::vector<MetricsConnectionHeaderRequest>> create = headerRequests(e, headers, nullptr);
  ASSERT_FALSE(create.ok());
  expectUsage(create.error(), "metrics.update",
              "header x-team has no stored value; use --header-env or --header-stdin");
  EXPECT_EQ(err.text(), "");  // no prompt was written

  // With no names there is nothing to look up, so the missing stored list does no harm.
  Result<std::vector<MetricsConnectionHeaderRequest>> empty = headerRequests(e, MetricsHeaderFlags{}, nullptr);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace vantrel::commands::metrics
