#pragma once
// The two kinds of credential store a command can select, and the texts that replace a failed
// store's generic error so the user learns why the selected store is unusable.
#include <optional>
#include <string_view>

namespace vantrel::auth {

enum class StoreKind { Keyring, File };

inline constexpr std::string_view kKeyringStoreKind = "keyring";
inline constexpr std::string_view kFileStoreKind = "file";
// Stands in for the file store's path when no path can be named.
inline constexpr std::string_view kCredentialFileFallback = "the credential file";

// "keyring" or "file", exactly; anything else is no kind.
std::optional<StoreKind> parseStoreKind(std::string_view text);
std::string_view storeKindName(StoreKind kind);

// The message and the hint of an unusable store of this kind.
std::string_view storeUnusableMessage(StoreKind kind);
std::string_view storeUnusableHint(StoreKind kind);

}  // namespace vantrel::auth
