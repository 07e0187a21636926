#pragma once
// The credential file and its directory, reached only through directory handles so that no
// access can be led elsewhere by a link. Used by FileStore.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/secure_file.h"

namespace vantrel::auth {

// Credential key -> token, in byte order of the keys.
using CredentialMap = std::map<std::string, std::string>;

inline constexpr std::size_t kMaxCredentialFileSize = 1048576;
inline constexpr const char* kCredentialLockName = ".credentials.lock";

// The tokens of a credential file, or "credential file is invalid" / "... schema is unsupported".
Result<CredentialMap> decodeCredentialFile(std::string_view bytes);
// One compact line: schema_version 1 and the tokens, "<", ">" and "&" escaped, a line feed.
std::string encodeCredentialFile(const CredentialMap& tokens);

// The handle of the credential directory (the directory of `filePath`), which must be a real
// directory owned by the user. When `create` is set, missing directories are made with mode 0700
// and the credential directory is set to 0700; otherwise a missing one is the not-exist condition.
Result<platform::UniqueFd> openCredentialDir(const std::string& filePath, bool create);

// The stored tokens; a missing file holds none.
Result<CredentialMap> loadCredentials(int dirFd, const std::string& fileName);
// Replaces the file with these tokens through a private temporary file and one rename.
Status saveCredentials(int dirFd, const std::string& fileName, const CredentialMap& tokens);
// A new ".credentials-<16 hex digits>.tmp" in the directory, mode 0600.
Result<platform::TempFile> createCredentialTemp(int dirFd);
// Whether a name has that form exactly.
bool isCredentialTempName(std::string_view name);

}  // namespace vantrel::auth
