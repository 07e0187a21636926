/*
 * Checks the scope, token, concurrency and labels given for a GitHub runner against fixed
 * character sets and lengths. The parsing functions return the checked value or an error, and the
 * shape check returns nullptr when it passes. No state is kept between calls.
 */
#include "commands/runner/github_settings.h"

#include <cstddef>

#include "commands/core/errors.h"
#include "commands/core/mutation_input.h"
#include "platform/text.h"
#include "platform/trim.h"

namespace vantrel::commands::runner {

namespace {

// The ranges are written out, so the result doesn't depend on the locale; bytes from 0x80 up, as
// in UTF-8 letters beyond ASCII, are refused.
bool asciiAlnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// ^[A-Za-z0-9][A-Za-z0-9-]{0,38}$
bool validOwner(std::string_view s) {
  // The empty test must come before s[0] is read. The limit of 39 is the first character plus the
  // 38 of the pattern.
  if (s.empty() || s.size() > 39 || !asciiAlnum(static_cast<unsigned char>(s[0]))) return false;
  for (unsigned char c : s) {
    if (!asciiAlnum(c) && c != '-') return false;
  }
  return true;
}

// ^[A-Za-z0-9._-]{1,100}$, and neither "." nor "..".
bool validRepository(std::string_view s) {
  if (s.empty() || s.size() > 100 || s == "." || s == "..") return false;
  for (unsigned char c : s) {
    if (!asciiAlnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

// GitHub counts a group's length in UTF-16 code units: a character outside the Basic
// Multilingual Plane counts twice.
bool validRunnerGroup(std::string_view s) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    // nextRune moves i past the character it reads, so the loop has no step of its own.
    const char32_t r = platform::nextRune(s, i);
    if (r < 0x20 || (r >= 0x7F && r <= 0x9F)) return false;
    // Fifty characters above U+FFFF make 100 units and pass; 51 make 102 and are refused.
    units += r > 0xFFFF ? 2 : 1;
  }
  return units <= 100;
}

// ^[A-Za-z0-9_]{20,255}$
bool validGitHubToken(std::string_view s) {
  if (s.size() < 20 || s.size() > 255) return false;
  for (unsigned char c : s) {
    if (!asciiAlnum(c) && c != '_') return false;
  }
  return true;
}

}  // namespace

std::string joinedFlags(const std::vector<std::string>& flags) {
  std::string out;
  for (const std::string& f : flags) out += (out.empty() ? "" : ", ") + f;
  return out;
}

bool hasControlCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const char32_t r = platform::nextRune(text, i);
    if (r < 0x20 || (r >= 0x7F && r <= 0x9F)) return true;
  }
  return false;
}

Result<GitHubScopeSettings> parseGitHubScopeFlags(const core::Flags& flags) {
  GitHubScopeSettings scope{std::string(platform::trimSpace(flags.text("github-owner"))),
                            std::string(platform::trimSpace(flags.text("github-repository"))),
                            std::string(platform::trimSpace(flags.text("github-runner-group")))};
  // An omitted owner fails here too, because validOwner refuses an empty string.
  if (!validOwner(scope.owner)) return flags.usage("--github-owner must be a GitHub user or organization name");
  if (!scope.repository.empty() && !validRepository(scope.repository))
    return flags.usage("--github-repository must be a GitHub repository name");
  if (!scope.runnerGroup.empty()) {
    // This comes before the group's own check, so next to a repository even a well-formed group is
    // refused.
    if (!scope.repository.empty())
      return flags.usage("--github-runner-group is only for organization runners, without --github-repository");
    if (!validRunnerGroup(scope.runnerGroup))
      return flags.usage("--github-runner-group must have at most 100 characters and no control characters");
  }
  return scope;
}

Result<std::string> githubTokenFromEnvironment(const core::Flags& flags, const std::string& name) {
  Result<std::string> token = core::secretFromEnvironment(flags, name, "GitHub token");
  // An error from reading the variable is passed on as it is; the pattern applies only to a token
  // that was read.
  if (!token) return token.error();
  if (!validGitHubToken(*token))
    return flags.usage("GitHub token is invalid; use a fine-grained personal access token");
  return token;
}

Status validateGitHubRunnerShape(const std::string& id, std::int64_t concurrency,
                                 const std::vector<std::string>& labels) {
  if (concurrency < 1 || concurrency > 32)
    return core::usageErr(id, "GitHub runners need a --concurrency from 1 to 32");
  for (const std::string& label : labels) {
    // size() counts bytes, so 100 characters of three bytes each make 300 and are refused.
    if (label.size() > 256 || label.find(',') != std::string::npos || hasControlCharacter(label))
      return core::usageErr(id, "GitHub runner labels have at most 256 characters and no commas");
  }
  return nullptr;
}

}  // namespace vantrel::commands::runner
