/*
 * Stores secrets as generic credentials in the Windows Credential Manager, each under a target
 * name joined from service and account. The name and size rules compile everywhere, the keyring
 * class only where _WIN32 is defined. In that class set checks sizes before it writes, remove goes
 * through get, and failed API calls pass through lastError, which maps Windows' not-found code to
 * the not-exist condition.
 */
#include "platform/windows_credentials.h"

#include "platform/system_error.h"

#ifdef _WIN32
#include <windows.h>
#include <wincred.h>
#endif

namespace vantrel::platform {

std::string credentialTarget(std::string_view service, std::string_view account) {
  std::string target(service);
  target.push_back(':');
  target.append(account);
  return target;
}

Status checkCredentialSize(std::string_view service, std::string_view secret) {
  // The limits differ at the edge: a secret of exactly 2,560 bytes passes, while a service name of
  // 512 bytes is already refused.
  if (secret.size() > kMaxCredentialBlob || service.size() >= kMaxTargetName)
    return makeError("data passed to Set was too big");
  return nullptr;
}

ErrorPtr credentialNotFound() { return notExistError("secret not found in keyring"); }

std::string_view startedWithoutConsoleText() {
  return "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";
}

#ifdef _WIN32
namespace {

std::wstring widen(std::string_view text) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return {};
  // The call without a buffer only counts the wide characters. As the length is passed explicitly,
  // no terminator is counted; std::wstring adds its own.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

ErrorPtr lastError(const char* what) {
  // Read first, because a later system call could replace the thread's error code.
  DWORD code = GetLastError();
  if (code == ERROR_NOT_FOUND) return credentialNotFound();
  return makeError(std::string(what) + " failed with Windows error " + std::to_string(code));
}

class WindowsCredentialKeyring final : public Keyring {
 public:
  Status set(const std::string& service, const std::string& account, const std::string& secret) override {
    if (Status err = checkCredentialSize(service, secret)) return err;
    std::wstring target = widen(credentialTarget(service, account));
    std::wstring user = widen(account);
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    // The structure holds bare pointers, so `target` and `user` are named locals that stay alive
    // until CredWriteW returns.
    cred.TargetName = target.data();
    cred.UserName = user.data();
    // The secret is stored as raw bytes with a length and no terminator, and get rebuilds it from
    // the same pair.
    cred.CredentialBlobSize = static_cast<DWORD>(secret.size());
    cred.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&cred, 0)) return lastError("CredWrite");
    return nullptr;
  }

  Result<std::string> get(const std::string& service, const std::string& account) override {
    std::wstring target = widen(credentialTarget(service, account));
    PCREDENTIALW cred = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred)) return lastError("CredRead");
    std::string secret(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize);
    // The order matters: the secret is copied out, then the API's buffer is wiped, then freed.
    // SecureZeroMemory is used because the compiler may not drop it as a dead write.
    SecureZeroMemory(cred->CredentialBlob, cred->CredentialBlobSize);
    CredFree(cred);
    return secret;
  }

  Status remove(const std::string& service, const std::string& account) override {
    // The entry is read first, so a missing one is reported as not found.
    auto existing = get(service, account);
    // Any other failure to read ends here too, before anything is deleted.
    if (!existing) return existing.error();
    std::wstring target = widen(credentialTarget(service, account));
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return lastError("CredDelete");
    return nullptr;
  }

  bool isSystemKeyring() const override { return true; }
};

}  // namespace

std::shared_ptr<Keyring> newWindowsCredentialKeyring() { return std::make_shared<WindowsCredentialKeyring>(); }
#endif

}  // namespace vantrel::platform
