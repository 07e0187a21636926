#pragma once
// Whether a profile's stored credential still works, and forgetting it. Revocation is remote
// first, local second: a token whose revocation the service did not confirm stays stored.
#include <memory>
#include <string>

#include "auth/credential_store.h"
#include "auth/revoker.h"
#include "auth/token_import.h"
#include "auth/verifier.h"
#include "platform/context.h"
#include "platform/result.h"

namespace vantrel::auth {

struct StatusRequest {
  std::string Origin;
  std::string Profile;
  CredentialLoader* Loader = nullptr;  // a store, or the environment's token
  auth::Verifier* Verifier = nullptr;
};

struct StatusResult {
  SafeIdentity Identity;
  std::string Profile;  // trimmed
  std::string Origin;   // normalized
};

// Reads the token under the profile's key and verifies it as read. Nothing stored, or only white
// space, is "credential not found" (exit 3); verification failures pass through mapVerifyError.
Result<StatusResult> CredentialStatus(const Context& ctx, const StatusRequest& request);

struct LogoutRequest {
  std::string Origin;
  std::string Profile;
  CredentialDeleter* Deleter = nullptr;
  CredentialLoader* Loader = nullptr;  // needed only with Revoke
  bool Revoke = false;
  TokenRevoker* Revoker = nullptr;  // needed only with Revoke
};

// Removes the stored token, with Revoke after the service confirmed its revocation. Nothing
// stored is no error without Revoke. An unconfirmed revocation (exit 11, REVOCATION_UNCONFIRMED)
// keeps the token; a confirmed one whose removal fails is exit 11, LOCAL_REMOVAL_FAILED.
Result<ProfileOrigin> Logout(const Context& ctx, const LogoutRequest& request);

}  // namespace vantrel::auth
