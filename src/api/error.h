#pragma once
// The one error type of the API client, and the time-out marker that survives an adapter's
// replacement of an API error by an error of its own.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/redact.h"
#include "platform/error.h"

namespace vantrel::api {

// A failed service call: built by the client from a transport failure or a bad success answer,
// or from an error status and the service's problem document. Not changed once handed on.
class Error final : public vantrel::Error {
 public:
  std::string type;  // usage, authentication, ..., compatibility, http, redirect, unavailable
  std::string code;
  std::string messageText;
  std::string title;
  std::string detail;
  std::string instance;
  std::string problemType;
  std::string requestId;
  int httpStatus = 0;  // 0 without a response
  bool retryable = false;
  bool unknownOutcome = false;
  std::string runners;  // the problem document's `runners` member as it stood, or empty
  std::string field;
  std::string provider;
  std::chrono::nanoseconds retryAfter{0};  // the delay a 429 asked for
  std::shared_ptr<const Redactor> redactor;

  // The first non-empty of the message, title, detail, the status's reason phrase and
  // "request failed", through the redactor.
  std::string message() const override;
  // From the type word: usage 2, authentication 3, authorization 4, not_found 5, conflict 6,
  // validation 7, rate_limited 8, network and timeout 9, unknown_outcome 10, compatibility 13;
  // any other: 10 when the outcome is unknown, else 8 when retryable, else 70. See exitClass for
  // what an answer's status of 500 or more adds.
  std::optional<int> exitCode() const override;
  // Every API error answers the time-out query: true exactly for type `timeout`.
  std::optional<bool> timedOut() const override { return type == "timeout"; }

  // `text` through the error's redactor (unchanged without one).
  std::string safe(std::string_view text) const;
  std::string safeDetail() const { return safe(detail); }
};

using ErrorRef = std::shared_ptr<const Error>;

// How an answer's status of 500 or more bears on the exit class of a call.
enum class ExitRule {
  Read,      // a remaining 70 becomes 8: nothing was changed, the read may be tried again
  Mutation,  // always 10: the change may or may not have been made
};

// The exit class of a failed call: exitCode, then the rule for a status of 500 or more.
int exitClass(const Error& err, ExitRule rule);

// An error of the client's own making (no status, no problem document).
std::shared_ptr<Error> makeClientError(std::string type, std::string code, std::string message,
                                       std::shared_ptr<const Redactor> redactor);

// The standard reason phrase of an HTTP status ("Not Found"); empty for an unknown status.
std::string_view statusText(int status);

// 429, 502, 503 and 504: the statuses a read is retried on.
bool isTransient(int status);

// Sets type, code and the retryable marker from an error status.
void normalizeStatus(Error& err, int status);

// The error of an error response: status words, then the problem document in `body` when it is
// one (all or nothing), then the message fall-backs.
std::shared_ptr<Error> errorFromResponse(int status, std::string_view body, std::string requestId,
                                         std::shared_ptr<const Redactor> redactor);

// The client's own refusal of a request built from the caller's input (a token holding a control
// character, say), found in the chain; null otherwise. Nothing was sent, so the service is not to
// blame: every mapper gives such a refusal back unchanged, and it ends as the caller's usage error
// with the client's text.
const Error* requestRefused(const ErrorPtr& err);

// Whether the first error of the chain that answers the time-out query says true.
bool timedOut(const ErrorPtr& err);
// Wraps `err` so that it answers the time-out query with true; its text, exit code and chain
// stay those of `err`. Null stays null.
ErrorPtr markTimedOut(ErrorPtr err);
// `mapped`, marked timed out when `replaced` timed out: for mappings that replace an API error.
ErrorPtr keepTimeout(ErrorPtr mapped, const ErrorPtr& replaced);

}  // namespace vantrel::api
