#pragma once
// Scrubs secrets out of texts that came from the service before they are shown: the literal
// secrets a client knows (its token, the password of its base URL) and secret-looking patterns.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context.h"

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

  // The redactor of what one command has read (CommandSecrets below), empty without that list.
  static Redactor forCommand(const Context& ctx);

  // Every literal secret replaced by "[redacted]" wherever it stands, then the patterns: bearer
  // tokens (a closing quote after one is kept), URL passwords, cookies, hetzner/gitlab/authorization
  // values and the known token forms wherever they start, inside a word too.
  std::string apply(std::string_view text) const;

  const std::vector<std::string>& secrets() const { return secrets_; }

 private:
  std::vector<std::string> secrets_;
};

// `text` through a redactor that holds the one secret.
std::string redact(std::string_view text, std::string_view secret);

// The literal secrets one command has read: its access token and every token, key or header value
// it took from the environment, standard input or a prompt. Shared by the copies of the command's
// context, so the API client redacts every call's texts with all of them (not only with what that
// call sent), and a service text the command shows passes Redactor::forCommand.
class CommandSecrets {
 public:
  // Empty values and repeats are skipped.
  void add(std::string_view secret);
  std::vector<std::string> list() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> secrets_;
};

// Adds `secret` to the list of the command's context; nothing without one.
void keepSecret(const Context& ctx, std::string_view secret);

}  // namespace vantrel::api
