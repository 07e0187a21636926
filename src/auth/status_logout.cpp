/*
 * Tells whether a profile's stored token still works, and forgets it on logout. Both paths
 * normalize profile and origin first and build the store key from the results, so they reach the
 * same entry that login wrote. Status then loads the token and hands it to the verifier; logout
 * can first have the service revoke the token, and then deletes the local entry.
 */
#include "auth/status_logout.h"

#include "auth/error.h"
#include "auth/token_form.h"
#include "platform/exit_code.h"
#include "platform/trim.h"

namespace vantrel::auth {

namespace {

ErrorPtr credentialNotFound() { return authenticationError("credential not found"); }

ErrorPtr revocationUnconfirmed() {
  return std::make_shared<Error>("remote", "REVOCATION_UNCONFIRMED",
                                 "remote revocation was not confirmed; local credential retained", exitcode::Partial);
}

ErrorPtr localRemovalFailed() {
  return std::make_shared<Error>("partial", "LOCAL_REMOVAL_FAILED",
                                 "remote credential revoked but local removal failed", exitcode::Partial);
}

// The stored token, with "nothing stored" as credential not found.
Result<std::string> storedToken(CredentialLoader& loader, const std::string& key) {
  auto token = loader.get(key);
  if (token) return token;
  // The store's own error is dropped here; callers see either a missing credential or the general
  // store kind.
  return isNotExist(token.error()) ? credentialNotFound() : storeError();
}

}  // namespace

Result<StatusResult> CredentialStatus(const Context& ctx, const StatusRequest& req) {
  if (req.Loader == nullptr || req.Verifier == nullptr) return usageError("status input is incomplete");
  auto target = normalizeProfileOrigin(req.Profile, req.Origin);
  if (!target) return target.error();
  auto token = storedToken(*req.Loader, credentialKey(target->Origin, target->Profile));
  if (!token) return token.error();
  // A blank entry ends here, so no request is sent for it. The test does not trim the token that
  // is passed on.
  if (platform::isBlank(*token)) return credentialNotFound();
  auto identity = req.Verifier->Verify(ctx, target->Origin, *token);
  if (!identity) return mapVerifyError(identity.error());
  return StatusResult{std::move(*identity), std::move(target->Profile), std::move(target->Origin)};
}

Result<ProfileOrigin> Logout(const Context& ctx, const LogoutRequest& req) {
  if (req.Deleter == nullptr) return usageError("logout input is incomplete");
  auto target = normalizeProfileOrigin(req.Profile, req.Origin);
  if (!target) return target.error();
  const std::string key = credentialKey(target->Origin, target->Profile);
  if (req.Revoke) {
    if (req.Loader == nullptr || req.Revoker == nullptr) return usageError("revocation input is incomplete");
    auto token = storedToken(*req.Loader, key);
    if (!token) return token.error();
    // The selector comes from the token's own text. A token of another form is refused before any
    // request is made and stays stored.
    auto selector = revocableSelector(*token);
    if (!selector) return compatibilityError();
    // Whatever went wrong (a refusal, an unknown token, the network, the deadline), the token
    // stays stored so the user can try again.
    if (req.Revoker->Revoke(ctx, target->Origin, *token, *selector)) return revocationUnconfirmed();
  }
  // A Status tests true when it holds an error. An entry that is already gone counts as removed,
  // so a local logout can be repeated. With Revoke set, this line is reached only after a
  // confirmed revocation, which is why the failure then gets the partial error instead of the
  // plain store error.
  if (Status removed = req.Deleter->remove(key); removed && !isNotExist(removed)) {
    return req.Revoke ? localRemovalFailed() : storeError();
  }
  return std::move(*target);
}

}  // namespace vantrel::auth
