/*
 * Translates store kinds to and from their names and supplies the fixed message and hint for a
 * store that cannot be used. The returned views point at constant text, so they stay valid for the
 * whole run.
 */
#include "auth/store_kind.h"

namespace vantrel::auth {

// Neither case nor white space is adjusted: "File" and " file" both give nullopt.
std::optional<StoreKind> parseStoreKind(std::string_view text) {
  if (text == kKeyringStoreKind) return StoreKind::Keyring;
  if (text == kFileStoreKind) return StoreKind::File;
  return std::nullopt;
}

// File is the tested case here and in both texts below, so a further enumerator would get the
// keyring's name and texts until these functions are extended.
std::string_view storeKindName(StoreKind kind) { return kind == StoreKind::File ? kFileStoreKind : kKeyringStoreKind; }

std::string_view storeUnusableMessage(StoreKind kind) {
  if (kind == StoreKind::File) {
    return "file credential store is unusable; its directory must be writable and private and the "
           "file a regular 0600 file";
  }
  return "no usable system keyring (Secret Service) is available; use --credential-store file, "
         "VANTREL_TOKEN or --token-env NAME";
}

std::string_view storeUnusableHint(StoreKind kind) {
  if (kind == StoreKind::File) {
    return "Make sure the directory is a writable, non-symlinked directory you own, and the file is a "
           "regular file; run chmod 600 on the file, or remove it and log in again. If it was "
           "readable by others, revoke the token.";
  }
  return "Pass --credential-store file (or set VANTREL_CREDENTIAL_STORE=file) to store the PAT in a "
         "0600 file, or provide a PAT through VANTREL_TOKEN or --token-env NAME.";
}

}  // namespace vantrel::auth
