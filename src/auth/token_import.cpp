/*
 * Brings a token the user already has from an input stream into the credential store. The target
 * is normalized before the input is read, so a bad profile or origin consumes nothing, and the
 * store is written only after the verifier has returned an identity. The origin rule and the
 * mapping of verification failures serve the status command as well.
 */
#include "auth/token_import.h"

#include <cstdint>

#include "api/error.h"
#include "auth/error.h"
#include "config/origin.h"
#include "platform/exit_code.h"
#include "platform/trim.h"

namespace vantrel::auth {

namespace {

// Decodes each character instead of checking only the byte pattern, because overlong forms,
// surrogates and values above U+10FFFF can have a correct pattern too. Empty text passes.
bool validUTF8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The high bits of the first byte give the length. 0 marks a byte that cannot start a
    // character: a continuation byte, or 0xF8 and above.
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > text.size()) return false;
    // The mask keeps the first byte's payload bits. For E2 82 AC, len is 3 and the mask 0x0F, so
    // cp goes from 0x2 to 0x82 to 0x20AC.
    std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // The smallest code point that needs each length, indexed by len. C0 AF decodes to 0x2F, which
    // is below 0x80 and so refused as overlong.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace

Result<std::string> readToken(io::Reader& input) {
  auto read = io::readAtMost(input, kMaxTokenBytes);
  if (!read) return usageError("token could not be read");
  std::string token = std::move(*read);
  // Tested before the line ending is removed, so the ending counts: 8,191 bytes plus LF make
  // exactly 8,192 and pass.
  if (token.size() > kMaxTokenBytes) return usageError("token exceeds maximum size");
  // CRLF is tried first because it also ends in LF; removing just the LF would leave a CR that the
  // check below refuses. One ending goes at most, so "abc\n\n" is refused as well.
  if (token.ends_with("\r\n")) {
    token.resize(token.size() - 2);
  } else if (token.ends_with('\n')) {
    token.pop_back();
  }
  if (token.empty() || token.find_first_of("\r\n") != std::string::npos || !validUTF8(token)) {
    return usageError("token must be a single non-empty line");
  }
  return token;
}

Result<std::string> normalizeOrigin(std::string_view origin) {
  const std::string_view text = platform::trimSpace(origin);
  if (text.empty()) return usageError("origin is required");
  auto url = config::parseOriginURL(text);
  if (!url) return usageError("origin is invalid");
  if (url->hasUserinfo) return usageError("origin must not include userinfo");
  if (!url->query.empty() || !url->fragment.empty()) return usageError("origin must not include query or fragment");
  if (!url->path.empty()) return usageError("origin must not include a path");
  // With no path left the configuration's rule gives the same result and the same texts.
  auto normalized = config::normalizeOrigin(text, true);
  // Keeps the configuration's message but turns the failure into the usage kind.
  if (!normalized) return usageError(normalized.error()->message());
  return normalized;
}

Result<ProfileOrigin> normalizeProfileOrigin(std::string_view profile, std::string_view origin) {
  const std::string_view name = platform::trimSpace(profile);
  if (name.empty()) return usageError("profile is required");
  auto normalized = normalizeOrigin(origin);
  if (!normalized) return normalized.error();
  return ProfileOrigin{std::string(name), std::move(*normalized)};
}

ErrorPtr mapVerifyError(const ErrorPtr& failure) {
  // A refused request is handed back as it is, before any exit code is looked at.
  if (api::requestRefused(failure)) return failure;
  const vantrel::Error* coded = firstWithExitCode(failure);
  ErrorPtr mapped;
  // With no exit code anywhere in the chain the failure counts as authentication. This branch also
  // guards the dereference of exitCode() below.
  if (coded == nullptr) {
    mapped = authenticationError();
  } else {
    switch (const int exit = *coded->exitCode()) {
      case exitcode::Usage:
        mapped = usageError("invalid login input");
        break;
      case exitcode::Authentication:
        mapped = authenticationError();
        break;
      case exitcode::Config:
        return storeError();
      case exitcode::Compatibility:
        mapped = compatibilityError();
        break;
      default:
        mapped = std::make_shared<Error>("verify", "VERIFY_FAILED", "verification failed", exit);
    }
  }
  // The replacement error knows nothing of the original, so the time-out mark has to be carried
  // over from the failure.
  return api::keepTimeout(std::move(mapped), failure);
}

Result<LoginResult> Login(const Context& ctx, io::Reader* input, const std::string& origin, const std::string& profile,
                          CredentialStore* store, Verifier* verifier) {
  if (verifier == nullptr || store == nullptr || input == nullptr) return usageError("login input is incomplete");
  auto target = normalizeProfileOrigin(profile, origin);
  if (!target) return target.error();
  auto token = readToken(*input);
  if (!token) return token.error();
  auto identity = verifier->Verify(ctx, target->Origin, *token);
  if (!identity) return mapVerifyError(identity.error());
  // The store's own error is dropped (but for one the user can act on): the command layer names
  // the selected store instead.
  if (Status failed = store->set(credentialKey(target->Origin, target->Profile), *token)) {
    return storeWriteError(failed);
  }
  return LoginResult{std::move(*identity), std::move(target->Profile), std::move(target->Origin)};
}

}  // namespace vantrel::auth
