#include "auth/file_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/credential_file.h"
#include "auth/error.h"
#include "support/file_replacer.h"
#include "support/temp_dir.h"

namespace vantrel::auth {
namespace {

namespace fs = std::filesystem;
using vantrel::testing::readFile;
using vantrel::testing::writeFile;

using vantrel::testing::messageOf;
using vantrel::testing::modeOf;

class FileStoreTest : public ::testing::Test {
 protected:
  fs::path configDir() const { return tmp_.path() / "config"; }
  fs::path dir() const { return configDir() / "vantrel"; }
  fs::path file() const { return dir() / "credentials.json"; }

  std::shared_ptr<FileStore> store(FileLockTiming timing = {}) {
    auto s = newFileStore(file().string(), timing);
    EXPECT_TRUE(s.ok());
    return *s;
  }

  void writeCredentials(const std::string& text, mode_t mode = 0600) {
    fs::create_directories(dir());
    ::chmod(dir().c_str(), 0700);
    writeFile(file(), text);
    ::chmod(file().c_str(), mode);
  }

  vantrel::testing::TempDir tmp_;
};

TEST_F(FileStoreTest, GetWithoutAnyDirectoryIsNotExistAndCreatesNothing) {
  auto got = store()->get("https://api.vantrel.dev|default");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(isNotExist(got.error()));
  EXPECT_FALSE(fs::exists(configDir()));
}

TEST_F(FileStoreTest, SetCreatesPrivateDirectoryLockAndFile) {
  auto s = store();
  ASSERT_EQ(s->set("https://a.example|default", "tok<&>1"), nullptr);
  EXPECT_EQ(modeOf(dir()), 0700u);
  EXPECT_EQ(modeOf(configDir()), 0700u);
  EXPECT_EQ(modeOf(dir() / ".credentials.lock"), 0600u);
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_EQ(readFile(file()),
            "{\"schema_version\":1,\"credentials\":{\"https://a.example|default\":\"tok\\u003c\\u0026\\u003e1\"}}\n");
  auto got = s->get("https://a.example|default");
  ASSERT_TRUE(got.ok()) << messageOf(got.error());
  EXPECT_EQ(*got, "tok<&>1");
}

TEST_F(FileStoreTest, SetKeepsOtherKeysAndDeleteRemovesOnlyItsOwn) {
  auto s = store();
  ASSERT_EQ(s->set("k|b", "2"), nullptr);
  ASSERT_EQ(s->set("k|a", "1"), nullptr);
  ASSERT_EQ(s->set("k|b", "3"), nullptr);
  EXPECT_EQ(readFile(file()), "{\"schema_version\":1,\"credentials\":{\"k|a\":\"1\",\"k|b\":\"3\"}}\n");

  ASSERT_EQ(s->remove("k|a"), nullptr);
  ASSERT_EQ(s->remove("k|b"), nullptr);
  EXPECT_EQ(readFile(file()), "{\"schema_version\":1,\"credentials\":{}}\n");

  // A missing key is reported and the file is not rewritten.
  struct stat before {};
  ::stat(file().c_str(), &before);
  Status missing = s->remove("k|a");
  EXPECT_TRUE(isNotExist(missing)) << messageOf(missing);
  struct stat after {};
  ::stat(file().c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_TRUE(isNotExist(s->get("k|a").error()));
  for (const auto& entry : fs::directory_iterator(dir())) {
    std::string name = entry.path().filename();
    EXPECT_TRUE(name == "credentials.json" || name == ".credentials.lock") << name << " left behind";
  }
}

TEST_F(FileStoreTest, AWriteTheReaderWouldRefuseLeavesTheOldFileWhole) {
  auto s = store();
  ASSERT_EQ(s->set("k|a", "1"), nullptr);
  const std::string before = readFile(file());
  Status err = s->set("k|big", std::string(kMaxCredentialFileSize, 'x'));
  ASSERT_NE(err, nullptr);
  const auto* own = findInChain<Error>(err);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->code(), "CREDENTIAL_FILE_TOO_LARGE");
  EXPECT_EQ(own->exitCode(), 12);
  EXPECT_EQ(err->message(),
            "credential file would exceed 1048576 bytes; log out of profiles you no longer use to make room");
  EXPECT_EQ(readFile(file()), before);
  for (const auto& entry : fs::directory_iterator(dir())) {
    std::string name = entry.path().filename();
    EXPECT_TRUE(name == "credentials.json" || name == ".credentials.lock") << name << " left behind";
  }
  // A file of exactly the limit is written and read back.
  const std::size_t room = kMaxCredentialFileSize - before.size() - std::string(R"(,"k|b":"")").size();
  ASSERT_EQ(s->set("k|b", std::string(room, 'y')), nullptr);
  EXPECT_EQ(fs::file_size(file()), kMaxCredentialFileSize);
  EXPECT_TRUE(s->get("k|b").ok());
}

TEST_F(FileStoreTest, ReadersSeeTheOldOrTheNewFileWhileItIsReplaced) {
  auto s = store();
  ASSERT_EQ(s->set("k|a", "1"), nullptr);
  const int failures =
      vantrel::testing::failedReadsWhileReplaced(file(),
                                                 {R"({"schema_version":1,"credentials":{"k|a":"1"}})",
                                                  R"({"schema_version":1,"credentials":{"k|a":"2","k|b":"3"}})"},
                                                 [&] {
                                                   auto got = s->get("k|a");
                                                   return got.ok() && (*got == "1" || *got == "2");
                                                 });
  EXPECT_EQ(failures, 0);
}

TEST_F(FileStoreTest, KeysAreComparedByteForByte) {
  auto s = store();
  ASSERT_EQ(s->set("https://a.example|Work", "1"), nullptr);
  EXPECT_TRUE(isNotExist(s->get("https://a.example|work").error()));
}

TEST_F(FileStoreTest, DamagedOrUnsafeFilesAreRefusedByEveryOperation) {
  std::string valid = R"({"schema_version":1,"credentials":{"k|a":"1"}})";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* error;
  };
  const Case cases[] = {
      {"open to others", [&] { writeCredentials(valid, 0644); }, "credential file must be a regular 0600 file"},
      {"open to group", [&] { writeCredentials(valid, 0640); }, "credential file must be a regular 0600 file"},
      {"symbolic link",
       [&] {
         writeCredentials(valid);
         fs::rename(file(), tmp_.path() / "real.json");
         fs::create_symlink(tmp_.path() / "real.json", file());
       },
       "credential file must be a regular 0600 file"},
      {"directory",
       [&] {
         writeCredentials(valid);
         fs::remove(file());
         fs::create_directory(file());
       },
       "credential file must be a regular 0600 file"},
      {"second hard link",
       [&] {
         writeCredentials(valid);
         fs::remove(tmp_.path() / "copy.json");
         fs::create_hard_link(file(), tmp_.path() / "copy.json");
       },
       "credential file must be a regular 0600 file"},
      {"second value", [&] { writeCredentials(valid + " {}"); }, "credential file is invalid"},
      {"unknown key", [&] { writeCredentials(R"({"schema_version":1,"tokens":{}})"); }, "credential file is invalid"},
      {"repeated key", [&] { writeCredentials(R"({"schema_version":1,"credentials":{"k":"1","k":"2"}})"); },
       "credential file is invalid"},
      {"token not a string", [&] { writeCredentials(R"({"schema_version":1,"credentials":{"k":1}})"); },
       "credential file is invalid"},
      {"schema 2", [&] { writeCredentials(R"({"schema_version":2})"); }, "credential file schema is unsupported"},
      {"too large", [&] { writeCredentials(valid + std::string(1048577 - valid.size(), ' ')); },
       "credential file is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    c.make();
    auto s = store();
    EXPECT_EQ(messageOf(s->get("k|a").error()), c.error);
    EXPECT_EQ(messageOf(s->set("k|a", "2")), c.error);
    EXPECT_EQ(messageOf(s->remove("k|a")), c.error);
    EXPECT_EQ(messageOf(s->check()), c.error);
  }
}

TEST_F(FileStoreTest, StaleTemporaryFilesGoAtTheNextWriteRemovalOrProbe) {
  struct Entry {
    const char* name;
    bool directory;
    bool removed;
  };
  const Entry entries[] = {
      {".credentials-0123456789abcdef.tmp", false, true},
      {".credentials-ffffffffffffffff.tmp", false, true},
      {".credentials-0123456789ABCDEF.tmp", false, false},  // not the program's own form
      {".credentials-0123456789abcde.tmp", false, false},
      {".credentials-0123456789abcdef.tmp.bak", false, false},
      {"credentials-0123456789abcdef.tmp", false, false},
      {".credentials-fedcba9876543210.tmp", true, false},  // not a regular file
  };
  auto s = store();
  ASSERT_EQ(s->set("k|a", "1"), nullptr);
  const std::vector<std::pair<const char*, std::function<Status()>>> operations = {
      {"get", [&] { return s->get("k|a").ok() ? nullptr : makeError("get failed"); }},
      {"removal of a missing key", [&] { return isNotExist(s->remove("k|gone")) ? nullptr : makeError("remove"); }},
      {"set", [&] { return s->set("k|b", "2"); }},
      {"check", [&] { return s->check(); }},
  };
  for (const auto& [what, operation] : operations) {
    SCOPED_TRACE(what);
    for (const Entry& e : entries) {
      fs::remove_all(dir() / e.name);
      if (e.directory) {
        fs::create_directory(dir() / e.name);
      } else {
        writeFile(dir() / e.name, "vtrl-left-over-token");
      }
    }
    ASSERT_EQ(operation(), nullptr);
    const bool takesTheLock = std::string_view(what) != "get";
    for (const Entry& e : entries) {
      EXPECT_EQ(fs::exists(dir() / e.name), !(e.removed && takesTheLock)) << e.name;
    }
  }
  EXPECT_EQ(*s->get("k|a"), "1");
}

TEST_F(FileStoreTest, CredentialDirectoryMustBeOwnedByTheUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give the directory to another user";
  fs::create_directories(dir());
  ::chmod(dir().c_str(), 0700);
  writeFile(file(), R"({"schema_version":1,"credentials":{"k|a":"1"}})");
  ::chmod(file().c_str(), 0600);
  ASSERT_EQ(::chown(dir().c_str(), 65534, 65534), 0);
  auto s = store();
  const char* want = "credential directory must be owned by the current user";
  EXPECT_EQ(messageOf(s->get("k|a").error()), want);
  EXPECT_EQ(messageOf(s->set("k|a", "2")), want);
  EXPECT_EQ(messageOf(s->remove("k|a")), want);
  EXPECT_EQ(readFile(file()), R"({"schema_version":1,"credentials":{"k|a":"1"}})");
}

TEST_F(FileStoreTest, AcceptedFileForms) {
  auto s = store();
  writeCredentials(std::string(R"({"Schema_Version":1,"CREDENTIALS":{"k|a":"1"}})") + "\n\n");
  EXPECT_EQ(*s->get("k|a"), "1");
  writeCredentials(R"({"schema_version":1,"credentials":null})");
  EXPECT_TRUE(isNotExist(s->get("k|a").error()));
  std::string doc = R"({"schema_version":1,"credentials":{"k|a":"1"}})";
  writeCredentials(doc + std::string(1048576 - doc.size(), ' '));
  EXPECT_TRUE(s->get("k|a").ok());
}

TEST_F(FileStoreTest, CredentialDirectoryMustBeReal) {
  fs::create_directories(configDir());
  fs::create_directories(tmp_.path() / "other");
  fs::create_directory_symlink(tmp_.path() / "other", dir());
  auto s = store();
  const char* want = "credential directory must be a real directory, not a symlink";
  EXPECT_EQ(messageOf(s->get("k").error()), want);
  EXPECT_EQ(messageOf(s->set("k", "v")), want);
  EXPECT_FALSE(fs::exists(tmp_.path() / "other" / "credentials.json"));

  fs::remove(dir());
  writeFile(dir(), "not a directory");
  EXPECT_EQ(messageOf(s->set("k", "v")), want);
}

TEST_F(FileStoreTest, WriteResetsAnOpenDirectoryTo0700) {
  fs::create_directories(dir());
  ::chmod(dir().c_str(), 0755);
  ASSERT_EQ(store()->set("k", "v"), nullptr);
  EXPECT_EQ(modeOf(dir()), 0700u);
}

TEST_F(FileStoreTest, CheckProvesAWriteWithoutWriting) {
  auto s = store();
  ASSERT_EQ(s->check(), nullptr);
  EXPECT_FALSE(fs::exists(file()));
  for (const auto& entry : fs::directory_iterator(dir())) {
    EXPECT_EQ(entry.path().filename(), ".credentials.lock");
  }
  if (::geteuid() != 0) {  // root writes into a read-only directory anyway
    ::chmod(dir().c_str(), 0500);
    EXPECT_NE(s->check(), nullptr);
    ::chmod(dir().c_str(), 0700);
  }
}

TEST_F(FileStoreTest, WriterGivesUpWhileAnotherHoldsTheLock) {
  auto s = store(FileLockTiming{std::chrono::milliseconds(300), std::chrono::milliseconds(20)});
  ASSERT_EQ(s->set("k", "1"), nullptr);
  // flock conflicts between separate opens even inside one process, as with another process.
  int holder = ::open((dir() / ".credentials.lock").c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(messageOf(s->set("k", "2")), "credential file is locked by another process");
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::seconds(3));
  EXPECT_EQ(messageOf(s->remove("k")), "credential file is locked by another process");
  EXPECT_EQ(*s->get("k"), "1") << "readers take no lock";

  ::close(holder);
  EXPECT_EQ(s->set("k", "2"), nullptr);
}

TEST(NewFileStore, Paths) {
  struct Case {
    const char* name;
    std::string path;
    bool ok;
  };
  for (const Case& c : {Case{"blank", " \t", false}, Case{"empty", "", false}, Case{"root", "/", false},
                        Case{"absolute", "/x/y/credentials.json", true}}) {
    SCOPED_TRACE(c.name);
    auto s = newFileStore(c.path);
    ASSERT_EQ(s.ok(), c.ok);
    if (!c.ok) {
      auto* err = findInChain<Error>(s.error());
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->type(), "store");
      EXPECT_EQ(err->code(), "CREDENTIAL_STORE");
      EXPECT_EQ(err->message(), "credential store failed");
      EXPECT_EQ(err->exitCode(), 12);
    }
  }
  vantrel::testing::TempDir tmp;
  auto cwd = fs::current_path();
  fs::current_path(tmp.path());
  auto s = newFileStore("a/./b/../credentials.json");
  fs::current_path(cwd);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ((*s)->path(), (fs::canonical(tmp.path()) / "a" / "credentials.json").string());
  EXPECT_EQ((*s)->toString(), "file:" + (*s)->path());
}

}  // namespace
}  // namespace vantrel::auth
