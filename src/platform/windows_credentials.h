#pragma once
// The Windows Credential Manager as the operating system's credential store. Its rules are plain
// functions so they are tested on every platform; the store itself exists only on Windows.
#include <memory>
#include <string>
#include <string_view>

#include "platform/keyring.h"
#include "platform/result.h"

namespace vantrel::platform {

// Limits of a generic credential.
inline constexpr std::size_t kMaxCredentialBlob = 2560;
inline constexpr std::size_t kMaxTargetName = 512;

// The target name of an entry: the service name, a colon and the account name.
std::string credentialTarget(std::string_view service, std::string_view account);

// Refuses what the Credential Manager cannot hold: a secret of more than 2,560 bytes, or a
// service name of 512 bytes or more ("data passed to Set was too big").
Status checkCredentialSize(std::string_view service, std::string_view secret);

// The Credential Manager's "not found", which the store above turns into the not-exist condition.
ErrorPtr credentialNotFound();

#ifdef _WIN32
// Generic credentials persisted on the local machine, user name = the account name.
std::shared_ptr<Keyring> newWindowsCredentialKeyring();
#endif

// What a console program started from the graphical shell prints before it waits and ends with
// exit 1: it needs a console to be useful.
std::string_view startedWithoutConsoleText();

}  // namespace vantrel::platform
