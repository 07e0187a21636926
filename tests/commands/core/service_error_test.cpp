// The one sanitizer over a resource's error table.
#include "commands/core/service_error.h"

#include <gtest/gtest.h>

namespace vantrel::commands::core {
namespace {

// Text and detail are the same for each error built here, so a test can tell words leaked from the
// service from those the table supplies.
std::shared_ptr<api::Error> apiError(const char* type, int status, const char* code = "", bool retryable = false) {
  auto e = api::makeClientError(type, code, "service text", nullptr);
  e->httpStatus = status;
  e->retryable = retryable;
  e->detail = "the repository permission \"Administration\"";
  return e;
}

// Runs for ONLY_AT_400 at status 400; elsewhere the detail must be dropped.
void keepDetail(const api::Error& from, ServiceDetails& into) { into["detail"] = from.detail; }

constexpr std::string_view kLocked[] = {"LOCKED"};
// The order matters, as the first fitting row answers. The row for LOCKED stands above the one for
// 409 alone, which would otherwise take it, and "gone" stands above the class row that takes other
// 404s. A row without a text uses the table's. The last row covers the classes 3 to 7 and names no
// exit, so the error's own class passes through.
constexpr ErrorRow kRows[] = {
    {{.status = {409}, .codes = kLocked}, {6, "conflict", "LOCKED_ROW", "locked"}},
    {{.status = {409}}, {6, "conflict", "CONFLICT", "conflicted"}},
    {{.status = {404}, .types = {"gone"}}, {.empty = true}},
    {{.types = {"network", "timeout"}}, {9, "network", "NETWORK", "network error"}},
    {{.retryable = true}, {8, "retryable", "RETRYABLE"}},
    {{.status = {500, 599}, .exit = {8}}, {8, "retryable", "SERVER"}},
    {{.exit = {3, 7}}, {.typ = "service", .code = "PASSED", .keepsCode = true}},
};
// KEPT is believed at any status, ONLY_AT_400 at 400 alone. Either replaces a row's code only
// where that row sets keepsCode.
constexpr KeptCode kKept[] = {{"KEPT"}, {"ONLY_AT_400", 400, keepDetail}};
const ErrorTable kTable{.kind = "testError",
                        .text = "request failed",
                        .rows = kRows,
                        .fallback = {13, "compatibility", "INCOMPATIBLE"},
                        .kept = kKept};

struct Want {
  int exit;
  const char* typ;
  const char* code;
  const char* text;
};

// Looks the error up by the table's kind, then compares the message on the outer pointer, which is
// what a caller prints.
void expectService(const ErrorPtr& got, const Want& want) {
  ASSERT_NE(got, nullptr);
  const ServiceError* e = findServiceError(got, "testError");
  ASSERT_NE(e, nullptr) << got->message();
  EXPECT_EQ(e->exit, want.exit);
  EXPECT_EQ(e->typ, want.typ);
  EXPECT_EQ(e->code, want.code);
  EXPECT_EQ(got->message(), want.text);
}

TEST(SanitizeTest, TheFirstRowWhoseConditionsAllHoldAnswers) {
  struct Case {
    const char* name;
    ErrorPtr failure;
    Want want;
    const char* detail;  // the kept detail, or null for none
  };
  // Two traces: validation at 422 has class 7 and reaches the last row, where KEPT replaces PASSED
  // but ONLY_AT_400 does not, its status being wrong. KEPT at 409 stops at the conflict row, which
  // keeps no code, and gives CONFLICT.
  const Case cases[] = {
      {"status and code", apiError("conflict", 409, "LOCKED"), {6, "conflict", "LOCKED_ROW", "locked"}, nullptr},
      {"the status alone", apiError("conflict", 409, "OTHER"), {6, "conflict", "CONFLICT", "conflicted"}, nullptr},
      {"either type word", apiError("timeout", 0), {9, "network", "NETWORK", "network error"}, nullptr},
      {"the retryable marker; the table's text",
       apiError("http", 418, "", true),
       {8, "retryable", "RETRYABLE", "request failed"},
       nullptr},
      {"status and class together",
       apiError("unavailable", 500),
       {8, "retryable", "SERVER", "request failed"},
       nullptr},
      {"the class itself as exit", apiError("not_found", 404), {5, "service", "PASSED", "request failed"}, nullptr},
      {"a code kept at any status",
       apiError("validation", 422, "KEPT"),
       {7, "service", "KEPT", "request failed"},
       nullptr},
      {"a code kept at its status, with its extras",
       apiError("validation", 400, "ONLY_AT_400"),
       {7, "service", "ONLY_AT_400", "request failed"},
       "the repository permission \"Administration\""},
      {"a code not believed at another status",
       apiError("validation", 422, "ONLY_AT_400"),
       {7, "service", "PASSED", "request failed"},
       nullptr},
      {"a row that keeps no code",
       apiError("conflict", 409, "KEPT"),
       {6, "conflict", "CONFLICT", "conflicted"},
       nullptr},
      {"no row: the fall-back",
       apiError("http", 423, "KEPT"),
       {13, "compatibility", "INCOMPATIBLE", "request failed"},
       nullptr},
      {"found inside a chain",
       makeError("outer", apiError("authentication", 401)),
       {3, "service", "PASSED", "request failed"},
       nullptr},
      {"no API error: the fall-back",
       makeError("plain"),
       {13, "compatibility", "INCOMPATIBLE", "request failed"},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ErrorPtr got = sanitize(kTable, c.failure);
    expectService(got, c.want);
    // The reference points into the error that got owns, so it stays valid for this turn of the
    // loop.
    const auto& details = findServiceError(got, "testError")->details;
    if (c.detail == nullptr) {
      EXPECT_TRUE(details.empty());
    } else {
      EXPECT_EQ(details, (ServiceDetails{{"detail", c.detail}}));
    }
    // The service's own message must not reach the user, whichever row answered.
    EXPECT_EQ(got->message().find("service text"), std::string::npos);
  }
}

TEST(SanitizeTest, RulesForServerStatusesAndTheTimeOutMarker) {
  // One row for the classes 3 to 10 with an empty answer, so the exit seen below is the class that
  // the table's rule worked out.
  constexpr ErrorRow rows[] = {{{.exit = {3, 10}}, {}}};
  // For a mutation a 5xx becomes 10 where a read gives 8, and its fall-back gives up the time-out
  // marker.
  const ErrorTable writes{.kind = "testError",
                          .rule = api::ExitRule::Mutation,
                          .rows = rows,
                          .fallback = {.exit = 13, .keepsTimeout = false}};
  // Leaves rule and keepsTimeout at their defaults, which the cases pin down as well.
  const ErrorTable reads{.kind = "testError", .rows = rows, .fallback = {13}};
  struct Case {
    const char* name;
    const ErrorTable& table;
    ErrorPtr failure;
    int exit;
    bool timedOut;
  };
  // The 502 with type "conflict" must give 10: for a write the server status outranks the type
  // word. A "timeout" type counts as timed out without a marker. Status 418 fits no row, so it
  // shows what each fall-back does with the marker.
  const Case cases[] = {
      {"a read of a 500", reads, apiError("unavailable", 500), 8, false},
      {"a write of a 500", writes, apiError("unavailable", 500), 10, false},
      {"a write of a 5xx the type word classes", writes, apiError("conflict", 502), 10, false},
      {"a time-out is kept", reads, apiError("timeout", 0), 9, true},
      {"a marked error outside the rows keeps it by default", reads, api::markTimedOut(apiError("http", 418)), 13,
       true},
      {"a fall-back may drop it", writes, api::markTimedOut(apiError("http", 418)), 13, false},
      {"no API error is never marked", reads, api::markTimedOut(makeError("plain")), 13, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ErrorPtr got = sanitize(c.table, c.failure);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->exitCode(), c.exit);
    EXPECT_EQ(api::timedOut(got), c.timedOut);
  }
}

TEST(SanitizeTest, TheClientsRefusalPassesAndAnEmptyRowIsNoFailure) {
  // No HTTP status is set, unlike in apiError: the client refused before there was an answer.
  auto refused = api::makeClientError("usage", "INVALID_HEADER", "token contains a control character", nullptr);
  EXPECT_EQ(sanitize(kTable, refused), refused);
  // The wrapped refusal must come back as the same outer pointer, with its chain intact.
  const ErrorPtr wrapped = makeError("outer", refused);
  EXPECT_EQ(sanitize(kTable, wrapped), wrapped);
  // A usage error from an answer is no refusal: it is mapped.
  expectService(sanitize(kTable, apiError("usage", 400)), {13, "compatibility", "INCOMPATIBLE", "request failed"});

  // An empty row turns the failure into null, which callers read as success. The same 404 with
  // another type word is still an error, so the row needs both conditions.
  EXPECT_EQ(sanitize(kTable, apiError("gone", 404)), nullptr);
  expectService(sanitize(kTable, apiError("not_found", 404)), {5, "service", "PASSED", "request failed"});
}

TEST(ServiceErrorTest, DebugFormKindAndOwnRefusal) {
  const ErrorPtr err = serviceError(kTable, {9, "network", "NETWORK", "network error"});
  const ServiceError* e = findServiceError(err, "testError");
  ASSERT_NE(e, nullptr);
  // The debug form names kind, type and code but leaves out the message.
  EXPECT_EQ(e->debugString(), "commands.testError{type:network, code:NETWORK}");
  EXPECT_EQ(findServiceError(err, "otherError"), nullptr);
  EXPECT_FALSE(api::timedOut(err));

  expectService(incompatible(kTable), {13, "compatibility", "INCOMPATIBLE", "request failed"});
  // A copy, because kTable is const and shared by the other tests.
  ErrorTable own = kTable;
  // When set, this hook supplies the error in place of the table's fall-back.
  own.incompatible = [] { return makeError("the adapter's own"); };
  EXPECT_EQ(incompatible(own)->message(), "the adapter's own");
}

}  // namespace
}  // namespace vantrel::commands::core
