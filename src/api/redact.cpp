#include "api/redact.h"

#include <re2/re2.h>

#include <algorithm>

#include "api/token.h"
#include "api/url.h"

namespace vantrel::api {

namespace {

constexpr std::string_view kRedacted = "[redacted]";

struct Pattern {
  std::unique_ptr<RE2> re;
  std::string rewrite;
};

// Compiled once and shared read-only by every redactor. Latin-1 so that \S covers every byte that
// is not white space, whatever the text's encoding.
const std::vector<Pattern>& patterns() {
  static const std::vector<Pattern> compiled = [] {
    RE2::Options options;
    options.set_log_errors(false);
    options.set_encoding(RE2::Options::EncodingLatin1);
    const std::string tokenChars = "[A-Za-z0-9._-]+";
    const std::pair<std::string, std::string> sources[] = {
        // The token is the run of non-blanks after the word, less the quotes that close it.
        {R"((?i)Bearer\s+\S*[^\s"'](["']*))", R"(Bearer [redacted]\1)"},
        {R"(://([^:/?#]+):([^@/?#]+)@)", R"(://\1:[redacted]@)"},
        {R"((?i)(?:cookie=)\S+)", "cookie=[redacted]"},
        {R"((?i)\b((?:hetzner|gitlab|authorization)\s*[:=])\s*\S+)", R"(\1[redacted])"},
        // No word boundary before a token form: one glued to a word ("extra<token>", "-x<token>") is
        // still a token.
        {"(?i)" + RE2::QuoteMeta(std::string(kTokenPrefix)) + tokenChars, "[redacted]"},
        {"(?i)glrt-" + tokenChars, "[redacted]"},
        {"(?i)(?:dop|doo|dor)_v1_" + tokenChars, "[redacted]"},
    };
    std::vector<Pattern> out;
    for (const auto& [source, rewrite] : sources) {
      out.push_back({std::make_unique<RE2>(source, options), rewrite});
    }
    return out;
  }();
  return compiled;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out.append(to);
  }
  if (pos == 0) return;
  out.append(text, pos);
  text = std::move(out);
}

}  // namespace

Redactor Redactor::forClient(const std::string& token, const Url& base) {
  std::vector<std::string> secrets;
  if (!token.empty()) secrets.push_back(token);
  if (base.hasPassword && !base.password.empty()) secrets.push_back(base.password);
  if (!base.username.empty()) secrets.push_back(base.username + ":" + base.password);
  return Redactor(std::move(secrets));
}

Redactor Redactor::forCommand(const Context& ctx) {
  return ctx.secrets() ? Redactor(ctx.secrets()->list()) : Redactor();
}

std::string Redactor::apply(std::string_view text) const {
  std::string out(text);
  if (out.empty()) return out;
  for (const auto& secret : secrets_) {
    if (!secret.empty()) replaceAll(out, secret, kRedacted);
  }
  for (const auto& p : patterns()) RE2::GlobalReplace(&out, *p.re, p.rewrite);
  return out;
}

std::string redact(std::string_view text, std::string_view secret) {
  return Redactor({std::string(secret)}).apply(text);
}

void CommandSecrets::add(std::string_view secret) {
  if (secret.empty()) return;
  std::lock_guard lock(mutex_);
  if (std::find(secrets_.begin(), secrets_.end(), secret) == secrets_.end()) secrets_.emplace_back(secret);
}

std::vector<std::string> CommandSecrets::list() const {
  std::lock_guard lock(mutex_);
  return secrets_;
}

void keepSecret(const Context& ctx, std::string_view secret) {
  if (ctx.secrets()) ctx.secrets()->add(secret);
}

}  // namespace vantrel::api
