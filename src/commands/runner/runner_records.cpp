// Decoding of the service's runner objects: the runner's field table binds, checks the exact
// keys and reads every member in one pass; the rules across members follow. A member that
// reaches a field through a differently cased key is held to the same rules as any other.
#include "commands/runner/runner_records.h"

namespace vantrel::commands::runner {

namespace {

std::vector<std::string_view> exactKeys() {
  std::vector<std::string_view> out;
  std::apply([&](const auto&... f) { ((f.keyRule == json::Key::Exact ? out.push_back(f.key) : void()), ...); },
             kSafeRunnerFields.fields);
  return out;
}

// The platform rules: a GitLab runner has an executor and a GitLab host and no GitHub scope, a
// GitHub runner a scope with an owner; another platform has no rule of its own.
bool platformFieldsValid(const SafeRunner& r) {
  if (r.Platform == "GITLAB") return r.Executor && r.GitlabHost && !r.GitHub;
  if (r.Platform == "GITHUB") return r.GitHub && !r.GitHub->Owner.empty();
  return true;
}

std::string canonicalOrEmpty(std::string& text) { return validRunnerID(text) ? std::move(text) : std::string(); }

// Fills `out` in place: a list answer of thousands of runners is decoded without moving them.
bool decodeRunnerObject(json::JsonRef object, SafeRunner& out) {
  if (!json::decodeRecord(object, kSafeRunnerFields, out)) return false;
  if (!platformFieldsValid(out)) return false;
  if (out.MetricsConnectionName && !out.MetricsConnectionID) return false;
  if (out.CacheName && !out.CacheID) return false;
  if (out.Platform != "GITHUB") out.GitHub.reset();
  if (out.Provider == "hetzner") out.Provider.clear();
  out.DigitalOceanConnectionID = canonicalOrEmpty(out.DigitalOceanConnectionID);
  out.HetznerTokenID = canonicalOrEmpty(out.HetznerTokenID);
  return true;
}

}  // namespace

const std::vector<std::string_view> requiredRunnerKeys = exactKeys();

bool validProviderName(std::string_view text) {
  if (text.empty() || text.size() > 32 || text[0] < 'a' || text[0] > 'z') return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

std::string nonHetznerProvider(const std::optional<std::string>& provider) {
  if (!provider || *provider == "hetzner") return "";
  return *provider;
}

std::optional<SafeRunner> runnerFromWire(json::JsonRef object) {
  SafeRunner r;
  if (!decodeRunnerObject(object, r)) return std::nullopt;
  return r;
}

std::optional<std::vector<SafeRunner>> runnerListFromWire(json::JsonRef list) {
  if (!list.isArray()) return std::nullopt;
  std::vector<SafeRunner> out;
  out.reserve(list.size());
  bool ok = true;
  list.forEachElement([&](json::JsonRef e) { ok = ok && decodeRunnerObject(e, out.emplace_back()); });
  if (!ok) return std::nullopt;
  return out;
}

Result<SafeRunner> decodeRunner(std::string body) {
  auto doc = json::Document::parse(std::move(body));
  if (!doc) return incompatibleRunnerResponse();
  SafeRunner runner;
  if (!decodeRunnerObject(doc->root(), runner)) return incompatibleRunnerResponse();
  return runner;
}

}  // namespace vantrel::commands::runner
