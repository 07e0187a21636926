/*
 * Gives a failed service call its text, exit code and retry marker. For an answer, normalizeStatus
 * turns the HTTP status into a type word and a code; exitCode later looks that type word up, so
 * the two functions must agree on its spelling. exitClass then adjusts the result for statuses of
 * 500 or more, depending on whether the call read or changed something. The time-out helpers work
 * on error chains instead, putting a wrapper in front of an error whose own answer would be
 * different or absent.
 */
#include "api/error.h"

#include <utility>

#include "platform/exit_code.h"

namespace vantrel::api {

namespace {

// Answers the time-out query with true for the error it wraps; everything else passes through.
class TimedOutError final : public vantrel::Error {
 public:
  // `err` must not be null, since message() dereferences the cause without a check. markTimedOut,
  // which builds this wrapper, returns early on null.
  explicit TimedOutError(ErrorPtr err) : vantrel::Error(std::move(err)) {}
  std::string message() const override { return cause()->message(); }
  std::optional<bool> timedOut() const override { return true; }
};

}  // namespace

// A text counts as present when it has any character, even a blank. With all three texts empty,
// status 404 reads "Not Found", while status 0 has no phrase and reads "request failed".
std::string Error::message() const {
  for (const std::string* text : {&messageText, &title, &detail}) {
    if (!text->empty()) return safe(*text);
  }
  if (auto reason = statusText(httpStatus); !reason.empty()) return safe(reason);
  return safe("request failed");
}

// The type word decides before either flag: a `network` error exits with Network even when its
// outcome is marked unknown. The flags matter just for words outside the table, such as `http`,
// `redirect` and `unavailable`.
std::optional<int> Error::exitCode() const {
  // clang-format off
  static const std::pair<std::string_view, int> kCodes[] = {
      {"usage",           exitcode::Usage},
      {"authentication",  exitcode::Authentication},
      {"authorization",   exitcode::Authorization},
      {"not_found",       exitcode::NotFound},
      {"conflict",        exitcode::Conflict},
      {"validation",      exitcode::Validation},
      {"rate_limited",    exitcode::Retryable},
      {"network",         exitcode::Network},
      {"timeout",         exitcode::Network},
      {"unknown_outcome", exitcode::UnknownOutcome},
      {"compatibility",   exitcode::Compatibility},
  };
  // clang-format on
  for (const auto& [word, exit] : kCodes) {
    if (type == word) return exit;
  }
  // Tested before `retryable`, so an error carrying both flags isn't presented as one that may
  // simply be tried again.
  if (unknownOutcome) return exitcode::UnknownOutcome;
  if (retryable) return exitcode::Retryable;
  return exitcode::Internal;
}

int exitClass(const Error& err, ExitRule rule) {
  const int exit = err.exitCode().value_or(exitcode::Internal);
  // An error without a response has status 0 and leaves here too, so transport failures keep the
  // code of their type word.
  if (err.httpStatus < 500) return exit;
  // This replaces even a specific code: a 503 has type `rate_limited` and so Retryable, but after
  // a mutation it ends as UnknownOutcome.
  if (rule == ExitRule::Mutation) return exitcode::UnknownOutcome;
  // For a read, a plain 500 has type `unavailable`, which exitCode maps to Internal, and becomes
  // Retryable here. A more specific code is kept.
  return exit == exitcode::Internal ? exitcode::Retryable : exit;
}

std::string Error::safe(std::string_view text) const { return redactor ? redactor->apply(text) : std::string(text); }

// The status stays 0 and both flags stay false. requestRefused relies on that 0 to tell a client's
// refusal from an answer. The result isn't const, so the flags can still be set before the error
// is handed on.
std::shared_ptr<Error> makeClientError(std::string type, std::string code, std::string message,
                                       std::shared_ptr<const Redactor> redactor) {
  auto err = std::make_shared<Error>();
  err->type = std::move(type);
  err->code = std::move(code);
  err->messageText = std::move(message);
  err->redactor = std::move(redactor);
  return err;
}

// The views point at string literals and never dangle. The empty result for an unlisted status is
// a signal: message() and errorFromResponse both move on to their next fall-back when they see it.
std::string_view statusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

bool isTransient(int status) { return status == 429 || status == 502 || status == 503 || status == 504; }

// Overwrites all three fields, clearing an earlier `retryable` as well, so it has to run before
// anything more specific, such as a problem document's code, is stored.
void normalizeStatus(Error& err, int status) {
  struct Words {
    const char* type;
    const char* code;
  };
  // Both pointers start as null, and assigning a null pointer to a std::string is undefined. Each
  // path through the switch, the default included, must therefore set `w`.
  Words w{};
  switch (status) {
    case 400:
    case 422:
      w = {"validation", "VALIDATION"};
      break;
    case 401:
      w = {"authentication", "UNAUTHENTICATED"};
      break;
    case 403:
      w = {"authorization", "FORBIDDEN"};
      break;
    case 404:
      w = {"not_found", "NOT_FOUND"};
      break;
    case 409:
      w = {"conflict", "CONFLICT"};
      break;
    case 429:
      w = {"rate_limited", "RATE_LIMITED"};
      break;
    case 502:
    case 503:
    case 504:
      // The type is shared with 429 so that exitCode yields Retryable; the code is what keeps the
      // two cases apart.
      w = {"rate_limited", "RETRYABLE"};
      break;
    default:
      // The listed statuses are already gone by now. So 302 becomes `redirect`, 418 becomes
      // `http`, and 500 or 505 becomes `unavailable`.
      if (status >= 300 && status <= 399) {
        w = {"redirect", "REDIRECT_REJECTED"};
      } else if (status < 500) {
        w = {"http", "HTTP_ERROR"};
      } else {
        w = {"unavailable", "UPSTREAM"};
      }
  }
  err.type = w.type;
  err.code = w.code;
  err.retryable = isTransient(status);
}

const Error* requestRefused(const ErrorPtr& err) {
  // Only the client makes `usage` errors, always before anything is sent; answers never do.
  const auto* e = findInChain<Error>(err);
  // The pointer refers into the chain and owns nothing, so `err` must be kept alive while it is
  // used.
  return e != nullptr && e->type == "usage" && e->httpStatus == 0 ? e : nullptr;
}

bool timedOut(const ErrorPtr& err) { return chainTimedOut(err); }

ErrorPtr markTimedOut(ErrorPtr err) {
  if (!err) return err;
  return std::make_shared<TimedOutError>(std::move(err));
}

// The wrapper stands ahead of `mapped` and so answers first, even if `mapped` is an API error that
// would say false itself. A null `mapped` stays null although `replaced` timed out.
ErrorPtr keepTimeout(ErrorPtr mapped, const ErrorPtr& replaced) {
  return timedOut(replaced) ? markTimedOut(std::move(mapped)) : mapped;
}

}  // namespace vantrel::api
