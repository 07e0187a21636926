#pragma once
// Scrubs secrets out of texts that came from the service before they are shown: the literal
// secrets a client knows (its token, the password of its base URL) and secret-looking patterns.
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::api {

struct Url;

class Redactor {
 public:
  Redactor() = default;
  explicit Redactor(std::vector<std::string> secrets) : secrets_(std::move(secrets)) {}

  // The redactor of a client: the token when not empty; the base URL's password when given and
  // not empty; its user name, ":" and the password (possibly empty) when the user name is not
  // empty.
  static Redactor forClient(const std::string& token, const Url& base);

  // Every literal secret replaced by "[redacted]", then the patterns: bearer tokens, URL
  // passwords, cookies, hetzner/gitlab/authorization values and known token prefixes.
  std::string apply(std::string_view text) const;

  const std::vector<std::string>& secrets() const { return secrets_; }

 private:
  std::vector<std::string> secrets_;
};

// `text` through a redactor that holds the one secret.
std::string redact(std::string_view text, std::string_view secret);

}  // namespace vantrel::api
