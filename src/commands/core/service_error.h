#pragma once
// The one error of every service adapter, and the tables that say how a resource turns a failed
// call into it. A resource writes rows; one sanitizer reads them.
#include <array>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/error.h"
#include "platform/error.h"
#include "platform/exit_code.h"

namespace vantrel::commands::core {

// What a kept service code brings along beside the code (a problem field, a redacted detail),
// by key; the commands read the keys they know.
using ServiceDetails = std::map<std::string, std::string, std::less<>>;

// A failed adapter call with fixed texts: a type word, a code, a message and an exit code, and
// the details its resource keeps. The service's own texts stay behind unless a detail names them.
// Marked timed out when the call it replaces was.
class ServiceError final : public Error {
 public:
  ServiceError(std::string kind, std::string typ, std::string code, std::string text, int exit,
               ServiceDetails details = {}, bool timedOut = false)
      : kind(std::move(kind)),
        typ(std::move(typ)),
        code(std::move(code)),
        text(std::move(text)),
        exit(exit),
        details(std::move(details)),
        timedOut_(timedOut) {}

  std::string message() const override { return text; }
  std::optional<int> exitCode() const override { return exit; }
  std::optional<bool> timedOut() const override { return timedOut_ ? std::optional<bool>(true) : std::nullopt; }
  // Type word and code only, never the message: "commands.<kind>{type:..., code:...}".
  std::string debugString() const;

  const std::string kind;  // the error's name in its debug form, e.g. "runnerListerError"
  const std::string typ;
  const std::string code;
  const std::string text;
  const int exit;
  const ServiceDetails details;

 private:
  const bool timedOut_;
};

// The first ServiceError of `kind` in the chain, or null.
const ServiceError* findServiceError(const ErrorPtr& err, std::string_view kind);

// A value an HTTP status or an exit class must lie in: {lo} is exactly lo, {lo, hi} lo to hi,
// {} anything.
struct Band {
  int lo = 0;
  int hi = 0;
  bool holds(int v) const { return lo == 0 || (v >= lo && v <= (hi == 0 ? lo : hi)); }
};

// A status of 500 or more.
inline constexpr Band kServerStatus{500, std::numeric_limits<int>::max()};

// When a row applies to an API error: every condition it sets must hold, and a list holds when
// any of its entries does.
struct ErrorWhen {
  Band status{};                              // the answer's HTTP status
  std::array<std::string_view, 3> types{};    // the API error's type word
  bool retryable = false;                     // the retryable marker is set
  Band exit{};                                // the exit class under the table's rule
  std::span<const std::string_view> codes{};  // the service's code
};

// What a row gives.
struct ErrorThen {
  int exit = 0;  // 0: the exit class itself
  std::string_view typ{};
  std::string_view code{};  // replaced by the service's code when the row keeps it and the table believes it
  std::string_view text{};  // empty: the table's text
  bool keepsCode = false;
  bool keepsTimeout = true;  // marked timed out when the failure was
  bool empty = false;        // not a failure: the call succeeds without a value
};

struct ErrorRow {
  ErrorWhen when{};
  ErrorThen then{};
};

// The one row of the resources whose adapter error is an exit code and a believed code: an exit
// class of 3 to 10 stays, with the code when the table keeps it; anything else is the fall-back.
inline constexpr ErrorRow kExitClassRows[] = {
    {{.exit = {exitcode::Authentication, exitcode::UnknownOutcome}}, {.keepsCode = true}}};

// A service code a table keeps, with the status it is believed at (0: any), and what it brings
// along from the API error into the details.
struct KeptCode {
  std::string_view code;
  int status = 0;
  void (*extras)(const api::Error& from, ServiceDetails& into) = nullptr;
};

// How one resource reports failed calls. Rows are tried in order; the fall-back answers when no
// row applies and when the failure is no API error at all (then never marked timed out).
struct ErrorTable {
  std::string_view kind{};  // ServiceError::kind of what it makes
  std::string_view text{};  // the message of rows without one
  api::ExitRule rule = api::ExitRule::Read;
  std::span<const ErrorRow> rows{};
  ErrorThen fallback{};
  std::span<const KeptCode> kept{};
  // The adapter's own refusal (an id it will not send, an origin without client, a wrong answer);
  // null: the fall-back.
  ErrorPtr (*incompatible)() = nullptr;
};

// The same table under another exit rule: a resource whose reads and writes differ only there.
constexpr ErrorTable underRule(ErrorTable table, api::ExitRule rule) {
  table.rule = rule;
  return table;
}

// A failed call as `table` reports it. The API client's refusal to send a request built from the
// caller's input (api::requestRefused) comes back unchanged: it is the caller's usage error. Null
// when the table reads the failure as an answer without value (a row with `empty`).
ErrorPtr sanitize(const ErrorTable& table, const ErrorPtr& failure);

// The adapter's own refusal under `table`.
ErrorPtr incompatible(const ErrorTable& table);

// The error `then` gives under `table`, for a failure that was no API error.
ErrorPtr serviceError(const ErrorTable& table, const ErrorThen& then);

// Two row lists as one, for a table that adds rows in front of another's.
template <std::size_t N, std::size_t M>
constexpr std::array<ErrorRow, N + M> joinRows(const ErrorRow (&a)[N], const ErrorRow (&b)[M]) {
  std::array<ErrorRow, N + M> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = a[i];
  for (std::size_t i = 0; i < M; ++i) out[N + i] = b[i];
  return out;
}

}  // namespace vantrel::commands::core
