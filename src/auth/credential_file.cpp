#include "auth/credential_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "auth/error.h"
#include "platform/json_fields.h"
#include "platform/system_error.h"

namespace vantrel::auth {

namespace {

constexpr const char* kNotRealDirectory = "credential directory must be a real directory, not a symlink";
constexpr const char* kNotPrivateFile = "credential file must be a regular 0600 file";
constexpr const char* kNotOwnDirectory = "credential directory must be owned by the current user";
constexpr std::string_view kTempPrefix = ".credentials-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempHexDigits = 16;

// A second hard link counts like a symbolic link: a token removed from this name would stay
// readable through the other one.
Status validateCredentialFile(const struct stat& st) {
  if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode) || platform::openToOthers(st.st_mode) || st.st_nlink > 1) {
    return makeError(kNotPrivateFile);
  }
  return nullptr;
}

Result<std::string> nextTempName() {
  auto bytes = platform::randomBytes(8);
  if (!bytes) return bytes.error();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name(kTempPrefix);
  for (unsigned char c : *bytes) {
    name += kHex[c >> 4];
    name += kHex[c & 0x0f];
  }
  return name + std::string(kTempSuffix);
}

}  // namespace

bool isCredentialTempName(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kTempHexDigits + kTempSuffix.size()) return false;
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return false;
  const std::string_view digits = name.substr(kTempPrefix.size(), kTempHexDigits);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

namespace {

struct CredentialFileDoc {
  std::int64_t schemaVersion = 0;  // missing reads as 0
  CredentialMap credentials;
};

// Exactly these members, in this order; keys match in any letter case.
constexpr auto kCredentialFileFields = json::fields<CredentialFileDoc>(
    json::field("schema_version", &CredentialFileDoc::schemaVersion, json::Key::AnyCase, json::Read::OrZero),
    json::field("credentials", &CredentialFileDoc::credentials, json::Key::AnyCase, json::Read::OrZero));

}  // namespace

Result<CredentialMap> decodeCredentialFile(std::string_view bytes) {
  auto invalid = [] { return makeError("credential file is invalid"); };
  auto parsed = json::parseExactText(bytes);
  if (!parsed) return invalid();
  CredentialFileDoc doc;
  if (!parsed->root().isNull() && !json::decodeRecord(parsed->root(), kCredentialFileFields, doc, json::kFilePolicy)) {
    return invalid();
  }
  if (doc.schemaVersion != 1) return makeError("credential file schema is unsupported");
  return std::move(doc.credentials);
}

std::string encodeCredentialFile(const CredentialMap& tokens) {
  return json::encodeRecord(CredentialFileDoc{1, tokens}, kCredentialFileFields, json::Writer::Escape::Html) + "\n";
}

Result<platform::UniqueFd> openCredentialDir(const std::string& filePath, bool create) {
  std::filesystem::path dir = std::filesystem::path(filePath).parent_path();
  std::string name = dir.filename().string();
  std::string parent = dir.parent_path().string();
  if (name.empty()) {  // the credential directory is the root itself
    return platform::openDirectory(AT_FDCWD, dir.string(), true);
  }
  if (create) {
    if (auto err = platform::makeDirs(parent, 0700)) return err;
  }
  auto parentFd = platform::openDirectory(AT_FDCWD, parent, true);
  if (!parentFd) return parentFd.error();

  // Opened without following a link, then checked: what was opened is what is used.
  auto dirFd = platform::openDirectory(parentFd->get(), name, false);
  if (!dirFd && create && platform::isNotExist(dirFd.error())) {
    if (::mkdirat(parentFd->get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
      return platform::systemError("mkdir " + dir.string(), errno);
    }
    dirFd = platform::openDirectory(parentFd->get(), name, false);
  }
  if (!dirFd) {
    if (platform::isNotExist(dirFd.error())) return dirFd.error();
    // A link (ELOOP) or something other than a directory (ENOTDIR).
    if (platform::hasErrno(dirFd.error(), ELOOP) || platform::hasErrno(dirFd.error(), ENOTDIR)) {
      return makeError(kNotRealDirectory);
    }
    return dirFd.error();
  }
  struct stat st {};
  if (::fstat(dirFd->get(), &st) != 0 || !S_ISDIR(st.st_mode)) return makeError(kNotRealDirectory);
  if (st.st_uid != ::geteuid()) return makeError(kNotOwnDirectory);
  if (create && (st.st_mode & 0777) != 0700 && ::fchmod(dirFd->get(), 0700) != 0) {
    return platform::systemError("chmod " + dir.string(), errno);
  }
  return dirFd;
}

Result<CredentialMap> loadCredentials(int dirFd, const std::string& fileName) {
  // Opened first and then checked, so a write that replaces the file meanwhile shows the old
  // file or the new one. A file without links was replaced after it was opened: it is the old
  // file, whole, and reads as such.
  int fd = ::openat(dirFd, fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return CredentialMap{};
    if (errno == ELOOP) return makeError(kNotPrivateFile);
    const int failure = errno;
    if (auto seen = platform::statNoFollow(dirFd, fileName)) {
      if (auto err = validateCredentialFile(*seen)) return err;
    }
    return platform::systemError("open " + fileName, failure);
  }
  platform::UniqueFd file(fd);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return makeError(kNotPrivateFile);
  if (auto err = validateCredentialFile(st)) return err;
  auto bytes = platform::readAtMost(file.get(), kMaxCredentialFileSize);
  if (!bytes) return bytes.error();
  if (bytes->size() > kMaxCredentialFileSize) return makeError("credential file is too large");
  return decodeCredentialFile(*bytes);
}

Result<platform::TempFile> createCredentialTemp(int dirFd) {
  return platform::createPrivateTemp(dirFd, nextTempName, 10);
}

Status saveCredentials(int dirFd, const std::string& fileName, const CredentialMap& tokens) {
  std::string bytes = encodeCredentialFile(tokens);
  // A file the reader would refuse must never replace a good one.
  if (bytes.size() > kMaxCredentialFileSize) return credentialFileTooLargeError(kMaxCredentialFileSize);
  auto temp = createCredentialTemp(dirFd);
  if (!temp) return temp.error();
  if (auto err = temp->writeSyncClose(bytes)) return err;
  auto existing = platform::statNoFollow(dirFd, fileName);
  if (existing) {
    if (auto err = validateCredentialFile(*existing)) return err;
  } else if (!platform::isNotExist(existing.error())) {
    return existing.error();
  }
  if (::renameat(dirFd, temp->name().c_str(), dirFd, fileName.c_str()) != 0) {
    return platform::systemError("rename " + temp->name(), errno);
  }
  temp->keep();
  return platform::syncDirectory(dirFd);
}

}  // namespace vantrel::auth
