// Error responses: the status words and the service's problem document.
#include <array>
#include <optional>

#include "api/error.h"
#include "platform/json_reader.h"
#include "platform/trim.h"

namespace vantrel::api {

namespace {

struct Problem {
  json::Member<std::string> type, title, detail, instance, code, requestId, field, provider;
  json::Member<std::int64_t> status;
  std::string runners;
};

// The end of the JSON value that starts at `pos` of a valid document.
size_t skipValue(std::string_view s, size_t pos) {
  if (s[pos] == '"') {
    for (size_t i = pos + 1; i < s.size(); ++i) {
      if (s[i] == '\\') {
        ++i;
      } else if (s[i] == '"') {
        return i + 1;
      }
    }
    return s.size();
  }
  if (s[pos] == '{' || s[pos] == '[') {
    int depth = 0;
    for (size_t i = pos; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '"') {
        i = skipValue(s, i) - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return s.size();
  }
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
    const size_t valueStart = skipSpace(object, skipSpace(object, keyEnd) + 1);
    const size_t valueEnd = skipValue(object, valueStart);
    if (key && json::keyMatchesFold(key->root().text(), name)) {
      found = std::string(object.substr(valueStart, valueEnd - valueStart));
    }
    pos = skipSpace(object, valueEnd);
    if (pos < object.size() && object[pos] == ',') pos = skipSpace(object, pos + 1);
  }
  return found;
}

// The problem document, when the body is one as a whole; a member of the wrong type spoils it.
std::optional<Problem> decodeProblem(std::string_view body) {
  auto doc = json::Document::parse(body);
  if (!doc) return std::nullopt;
  const json::JsonRef root = doc->root();
  Problem p;
  if (root.isNull()) return p;
  if (!root.isObject()) return std::nullopt;
  static constexpr std::array<std::string_view, 10> kNames = {"type", "title",     "status",  "detail", "instance",
                                                              "code", "requestId", "runners", "field",  "provider"};
  std::array<json::JsonRef, kNames.size()> m;
  json::bindMembers(root, kNames, m);
  const bool ok =
      json::readString(m[0], p.type) && json::readString(m[1], p.title) && json::readInt64(m[2], p.status) &&
      json::readString(m[3], p.detail) && json::readString(m[4], p.instance) && json::readString(m[5], p.code) &&
      json::readString(m[6], p.requestId) && json::readString(m[8], p.field) && json::readString(m[9], p.provider);
  if (!ok) return std::nullopt;
  if (m[7].present()) p.runners = rawMember(body, kNames[7]);
  return p;
}

std::string text(const json::Member<std::string>& m) { return m.value.value_or(""); }

}  // namespace

std::shared_ptr<Error> errorFromResponse(int status, std::string_view body, std::string requestId,
                                         std::shared_ptr<const Redactor> redactor) {
  auto err = std::make_shared<Error>();
  err->httpStatus = status;
  err->requestId = std::move(requestId);
  err->redactor = std::move(redactor);
  normalizeStatus(*err, status);

  if (!platform::isBlank(body)) {
    if (auto p = decodeProblem(body)) {
      if (!text(p->type).empty()) err->problemType = text(p->type);
      err->title = text(p->title);
      err->detail = text(p->detail);
      err->instance = text(p->instance);
      if (!text(p->code).empty()) err->code = text(p->code);
      if (!text(p->requestId).empty()) err->requestId = text(p->requestId);
      err->runners = std::move(p->runners);
      err->field = text(p->field);
      err->provider = text(p->provider);
      if (!platform::isBlank(err->detail)) {
        err->messageText = err->detail;
      } else if (!platform::isBlank(err->title)) {
        err->messageText = err->title;
      }
    }
  }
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
