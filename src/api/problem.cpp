// Error responses: the status words and the service's problem document.
#include <optional>

#include "api/error.h"
#include "platform/json_fields.h"
#include "platform/trim.h"

namespace vantrel::api {

namespace {

// A staging record: the document is decoded here first, so one that fails halfway leaves the Error
// untouched. An empty string means absent or empty alike. `status` is decoded but not copied; the
// status of the response itself counts.
struct Problem {
  std::string type, title;
  std::int64_t status = 0;
  std::string detail, instance, code, requestId;
  std::string runners;  // the member's JSON text exactly as sent
  std::string field, provider;
};

// Any value: `runners` is kept as text and decoded by whoever needs it.
bool anyValue(json::JsonRef, std::string&) { return true; }

// An entry's position is also its bit in Seen::sent. decodeProblem asks for that position by
// member, so entries can be reordered without changing it.
constexpr auto kProblemFields = json::fields<Problem>(
    json::field("type", &Problem::type, json::Key::AnyCase, json::Read::OrZero),
    json::field("title", &Problem::title, json::Key::AnyCase, json::Read::OrZero),
    json::field("status", &Problem::status, json::Key::AnyCase, json::Read::OrZero),
    json::field("detail", &Problem::detail, json::Key::AnyCase, json::Read::OrZero),
    json::field("instance", &Problem::instance, json::Key::AnyCase, json::Read::OrZero),
    json::field("code", &Problem::code, json::Key::AnyCase, json::Read::OrZero),
    json::field("requestId", &Problem::requestId, json::Key::AnyCase, json::Read::OrZero),
    json::field("runners", &Problem::runners, json::Key::AnyCase, json::Read::OrZero).readAs(anyValue),
    json::field("field", &Problem::field, json::Key::AnyCase, json::Read::OrZero),
    json::field("provider", &Problem::provider, json::Key::AnyCase, json::Read::OrZero));

// The end of the JSON value that starts at `pos` of a valid document.
size_t skipValue(std::string_view s, size_t pos) {
  if (s[pos] == '"') {
    for (size_t i = pos + 1; i < s.size(); ++i) {
      // Steps over the escaped character, so the \" inside "a\"b" doesn't end the string.
      if (s[i] == '\\') {
        ++i;
      } else if (s[i] == '"') {
        return i + 1;
      }
    }
    return s.size();
  }
  if (s[pos] == '{' || s[pos] == '[') {
    // One counter serves braces and brackets, which is enough because a valid document pairs them
    // correctly.
    int depth = 0;
    for (size_t i = pos; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '"') {
        // A string is skipped whole so that a bracket inside it isn't counted: in ["]"] just the
        // last one closes. The minus 1 makes up for the loop's own increment.
        i = skipValue(s, i) - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return s.size();
  }
  // A number, true, false or null has no closing mark, so it runs up to the next separator, closer
  // or white space.
  size_t i = pos;
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != ' ' && s[i] != '\t' && s[i] != '\n' &&
         s[i] != '\r') {
    ++i;
  }
  return i;
}

size_t skipSpace(std::string_view s, size_t pos) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r')) {
    ++pos;
  }
  return pos;
}

// The text of the last top-level member named `name` (letter case aside) of a valid JSON object,
// exactly as it stands in the document.
std::string rawMember(std::string_view object, std::string_view name) {
  std::string found;
  size_t pos = skipSpace(object, 0);
  if (pos >= object.size() || object[pos] != '{') return found;
  pos = skipSpace(object, pos + 1);
  while (pos < object.size() && object[pos] == '"') {
    const size_t keyEnd = skipValue(object, pos);
    auto key = json::Document::parse(object.substr(pos, keyEnd - pos));
    // The 1 steps over the colon, which a valid document must have after the key.
    const size_t valueStart = skipSpace(object, skipSpace(object, keyEnd) + 1);
    const size_t valueEnd = skipValue(object, valueStart);
    if (key && json::keyMatchesFold(key->root().text(), name)) {
      // The loop goes on after a match, so a later duplicate replaces this one. From {"runners" :
      // [1, 2]} the text kept is [1, 2], inner blank included.
      found = std::string(object.substr(valueStart, valueEnd - valueStart));
    }
    pos = skipSpace(object, valueEnd);
    // After the last member this stands on the closing brace, which isn't a quote and so ends the
    // loop.
    if (pos < object.size() && object[pos] == ',') pos = skipSpace(object, pos + 1);
  }
  return found;
}

// The problem document, when the body is one as a whole; a member of the wrong type spoils it.
std::optional<Problem> decodeProblem(std::string_view body) {
  auto doc = json::Document::parse(body);
  if (!doc) return std::nullopt;
  Problem p;
  // A bare null counts as a document with nothing in it; the caller then falls back to the status
  // words.
  if (doc->root().isNull()) return p;
  json::Seen seen;
  if (!json::decodeRecord(doc->root(), kProblemFields, p, json::kAnswerPolicy, &seen)) return std::nullopt;
  // The shift binds tighter than `&`, so this tests the one bit of `runners`. rawMember does no
  // checking of its own and depends on the parse above having succeeded.
  if (seen.sent >> kProblemFields.indexOf(&Problem::runners) & 1) p.runners = rawMember(body, "runners");
  return p;
}

}  // namespace

std::shared_ptr<Error> errorFromResponse(int status, std::string_view body, std::string requestId,
                                         std::shared_ptr<const Redactor> redactor) {
  auto err = std::make_shared<Error>();
  err->httpStatus = status;
  err->requestId = std::move(requestId);
  err->redactor = std::move(redactor);
  // Must come before the document is read, because the document's code may replace the one set
  // here. The type word stays: the document's own type goes to `problemType`, so a body can't
  // change the exit code.
  normalizeStatus(*err, status);

  if (!platform::isBlank(body)) {
    if (auto p = decodeProblem(body)) {
      if (!p->type.empty()) err->problemType = p->type;
      err->title = p->title;
      err->detail = p->detail;
      err->instance = p->instance;
      if (!p->code.empty()) err->code = p->code;
      if (!p->requestId.empty()) err->requestId = p->requestId;
      err->runners = std::move(p->runners);
      err->field = p->field;
      err->provider = p->provider;
      // Tested for blanks, not just emptiness: a detail of spaces gives way to the title.
      if (!platform::isBlank(err->detail)) {
        err->messageText = err->detail;
      } else if (!platform::isBlank(err->title)) {
        err->messageText = err->title;
      }
    }
  }
  // Reached without a usable document or with blank texts. A 503 with no body gets "Service
  // Unavailable"; a status without a phrase, such as 599, gets "request failed".
  if (err->messageText.empty()) {
    for (std::string_view candidate :
         {std::string_view(err->title), statusText(status), std::string_view("request failed")}) {
      if (!platform::isBlank(candidate)) {
        err->messageText = std::string(candidate);
        break;
      }
    }
  }
  if (isTransient(status)) err->retryable = true;
  return err;
}

}  // namespace vantrel::api
