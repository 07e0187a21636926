/*
 * Exercises the profile repository against real files in a temporary directory, checking both what
 * its methods return and the exact bytes, modes and names left on disk. Reads (show and list) take
 * no lock and create nothing. Changes (setAPI, use and setOrganization) check their arguments,
 * wait for a lock file beside the config, and replace the file so that a reader meets the old or
 * the new text. Files written by hand reach the loader with contents the setters would not
 * produce. Later tests bring in threads, a held lock and interrupted writes to show that no change
 * is lost and no half-written file appears.
 */
#include "config/repository.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config/defaults.h"
#include "config/error.h"
#include "support/file_replacer.h"
#include "support/temp_dir.h"
#include "support/write_fault.h"

namespace vantrel::config {
namespace {

namespace fs = std::filesystem;
using vantrel::testing::readFile;
using vantrel::testing::writeFile;

using vantrel::testing::messageOf;
using vantrel::testing::modeOf;

// The config file sits one level below the temporary directory, in a folder that does not exist at
// first. That lets a test see whether a call created anything.
class RepositoryTest : public ::testing::Test {
 protected:
  fs::path dir() const { return tmp_.path() / "vantrel"; }
  fs::path file() const { return dir() / "config.json"; }

  // Returns null after recording a failure, because the fatal ASSERT macros cannot be used in a
  // function that returns a value. A caller that may meet a refused path should test the pointer
  // before using it.
  std::shared_ptr<Repository> open(bool allowLoopback = true) {
    auto repo = newRepository(file().string(), allowLoopback);
    EXPECT_TRUE(repo.ok()) << messageOf(repo.error());
    return repo.ok() ? *repo : nullptr;
  }

  // Writes config.json by hand, private as the repository wants it.
  void writeConfig(const std::string& text, mode_t mode = 0600) {
    // Does nothing when the directory exists, so tests can call this repeatedly. The mode is set
    // by chmod after writing, which makes it exact whatever the umask or the mode of an earlier
    // file.
    fs::create_directories(dir());
    writeFile(file(), text);
    ::chmod(file().c_str(), mode);
  }

  // What the directory holds besides the file and its lock file.
  std::vector<std::string> strayFiles() const {
    std::vector<std::string> names;
    // Throws when the directory is missing, so call this after something has been written.
    for (const auto& entry : fs::directory_iterator(dir())) {
      std::string name = entry.path().filename();
      if (name != "config.json" && name != ".config.lock") names.push_back(name);
    }
    return names;
  }

  vantrel::testing::TempDir tmp_;
};

TEST_F(RepositoryTest, MissingFileStandsForTheBuiltInDefault) {
  auto repo = open();
  auto active = repo->show();
  ASSERT_TRUE(active.ok()) << messageOf(active.error());
  // The values stand for name, origin, active flag and organization id; an empty id means none is
  // set.
  EXPECT_EQ(*active, (Profile{"default", kDefaultAPIOrigin, true, ""}));
  auto all = repo->list();
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, (std::vector<Profile>{{"default", kDefaultAPIOrigin, true, ""}}));
  EXPECT_FALSE(fs::exists(dir())) << "reading must create nothing";
}

TEST_F(RepositoryTest, ChangesRoundTripThroughAPrivateFile) {
  auto repo = open();
  ASSERT_EQ(repo->setAPI("work", "HTTPS://Work.Example.com:443/api/"), nullptr);
  // The blanks around the name are trimmed before it is stored, as the file text below shows.
  ASSERT_EQ(repo->setAPI(" home ", "http://localhost:8080"), nullptr);
  ASSERT_EQ(repo->use("work"), nullptr);
  ASSERT_EQ(repo->setOrganization("work", "0042"), nullptr);

  // The whole text is compared, so key order counts. Profiles are sorted by name: "home" comes
  // first although "work" was set earlier. The organization id is a string, which keeps the
  // leading zeros of "0042".
  EXPECT_EQ(readFile(file()),
            "{\"schema_version\":1,\"active_profile\":\"work\",\"profiles\":{\"home\":\"http://localhost:8080\","
            "\"work\":\"https://work.example.com\"},\"organizations\":{\"work\":\"0042\"}}\n");
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_EQ(modeOf(dir()), 0700u);

  auto active = repo->show();
  ASSERT_TRUE(active.ok());
  EXPECT_EQ(*active, (Profile{"work", "https://work.example.com", true, "0042"}));
  auto all = repo->list();
  ASSERT_TRUE(all.ok());
  // "default" is listed with its built-in origin although the file has no entry for it, and it is
  // inactive because "work" was chosen.
  EXPECT_EQ(*all, (std::vector<Profile>{{"default", kDefaultAPIOrigin, false, ""},
                                        {"home", "http://localhost:8080", false, ""},
                                        {"work", "https://work.example.com", true, "0042"}}));

  // An empty id removes the entry. It was the last one, so the whole "organizations" key
  // disappears instead of staying as an empty object.
  ASSERT_EQ(repo->setOrganization("work", ""), nullptr);
  EXPECT_EQ(readFile(file()).find("organizations"), std::string::npos);
  EXPECT_EQ(strayFiles(), std::vector<std::string>()) << "a temporary file was left behind";
}

TEST_F(RepositoryTest, DefaultNeedsNoListingAndCanBeOverridden) {
  auto repo = open();
  // The built-in profile can be selected with no file present, and selecting it does not copy its
  // origin into "profiles".
  ASSERT_EQ(repo->use("default"), nullptr);
  EXPECT_EQ(readFile(file()), "{\"schema_version\":1,\"active_profile\":\"default\",\"profiles\":{}}\n");
  ASSERT_EQ(repo->setOrganization("default", "7"), nullptr);
  ASSERT_EQ(repo->setAPI("default", "https://eu.example.com"), nullptr);
  auto all = repo->list();
  ASSERT_TRUE(all.ok());
  // The stored origin takes the place of the built-in one, so there is one "default" row and not
  // two. The organization set before the override is kept.
  EXPECT_EQ(*all, (std::vector<Profile>{{"default", "https://eu.example.com", true, "7"}}));
}

TEST_F(RepositoryTest, SaveResetsTheDirectoryModeAndEscapesMarkup) {
  // An origin written by hand is kept as written; rewriting the file escapes "<", ">" and "&".
  writeConfig(R"({"schema_version":1,"profiles":{"odd":"https://x.example/<a&b>"}})");
  ::chmod(dir().c_str(), 0755);
  auto repo = open();
  // Selecting a profile rewrites the file but does not normalize origins already in it. setAPI
  // would have cut the path "/<a&b>".
  ASSERT_EQ(repo->use("odd"), nullptr);
  EXPECT_EQ(modeOf(dir()), 0700u);
  EXPECT_NE(readFile(file()).find(R"("https://x.example/\u003ca\u0026b\u003e")"), std::string::npos);
  auto active = repo->show();
  ASSERT_TRUE(active.ok());
  // The escapes belong to the JSON text alone; reading turns them back into the same characters.
  EXPECT_EQ(active->Origin, "https://x.example/<a&b>");
}

TEST_F(RepositoryTest, FileContents) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // nullptr: the file loads
  };
  const Case cases[] = {
      {"complete",
       R"({"schema_version":1,"active_profile":"a","profiles":{"a":"https://a.example"},"organizations":{"a":"1"}})",
       nullptr},
      {"keys in any letter case", R"({"Schema_Version":1,"PROFILES":{"a":"https://a.example"}})", nullptr},
      {"nulls read as empty", R"({"schema_version":1,"active_profile":null,"profiles":null,"organizations":null})",
       nullptr},
      {"trailing blanks and line feeds", "{\"schema_version\":1}\n \n\t", nullptr},
      {"organization of unlisted default", R"({"schema_version":1,"organizations":{"default":"9"}})", nullptr},
      {"unknown key", R"({"schema_version":1,"extra":true})", "config file is invalid"},
      {"second value", R"({"schema_version":1} {})", "config file is invalid"},
      {"not JSON", "schema_version=1", "config file is invalid"},
      {"not an object", "[]", "config file is invalid"},
      {"repeated key", R"({"schema_version":1,"schema_version":1})", "config file is invalid"},
      {"repeated key in other case", R"({"schema_version":1,"SCHEMA_VERSION":1})", "config file is invalid"},
      {"repeated profile", R"({"schema_version":1,"profiles":{"a":"https://a","a":"https://b"}})",
       "config file is invalid"},
      {"names equal after trimming", R"({"schema_version":1,"profiles":{"a":"https://a"," a":"https://b"}})",
       "config file is invalid"},
      {"schema as text", R"({"schema_version":"1"})", "config file is invalid"},
      {"schema with fraction", R"({"schema_version":1.0})", "config file is invalid"},
      {"profiles not an object", R"({"schema_version":1,"profiles":["a"]})", "config file is invalid"},
      {"origin not a string", R"({"schema_version":1,"profiles":{"a":1}})", "config file is invalid"},
      {"blank origin", R"({"schema_version":1,"profiles":{"a":"  "}})", "config file is invalid"},
      {"origin with user and password", R"({"schema_version":1,"profiles":{"a":"http://u:p@127.0.0.1:8080"}})",
       "config file is invalid"},
      {"origin with a user", R"({"schema_version":1,"profiles":{"a":" https://ops@a.example/x"}})",
       "config file is invalid"},
      {"user information not otherwise valid", R"({"schema_version":1,"profiles":{"a":"https://u p@a.example"}})",
       "config file is invalid"},
      {"port above 65535", R"({"schema_version":1,"profiles":{"a":"http://127.0.0.1:65536"}})",
       "config file is invalid"},
      {"port above 65535 before a path", R"({"schema_version":1,"profiles":{"a":"https://a.example:99999/x"}})",
       "config file is invalid"},
      {"ipv6 literal with a port above 65535", R"({"schema_version":1,"profiles":{"a":"http://[::1]:70000"}})",
       "config file is invalid"},
      {"port beyond 64 bits", R"({"schema_version":1,"profiles":{"a":"https://a:184467440737095516160443"}})",
       "config file is invalid"},
      {"port 65535 and ipv6 literals load",
       R"({"schema_version":1,"profiles":{"a":"http://127.0.0.1:65535/","b":"http://[::1]","c":"https://[2001:db8::1]:8443"}})",
       nullptr},
      {"digits after a colon in the path", R"({"schema_version":1,"profiles":{"a":"https://a.example/x:99999"}})",
       nullptr},
      {"at sign after the host", R"({"schema_version":1,"profiles":{"a":"https://a.example/@x?y=@#@"}})", nullptr},
      {"bad profile name", R"({"schema_version":1,"profiles":{"1a":"https://a"}})", "config file is invalid"},
      {"bad active profile", R"({"schema_version":1,"active_profile":"no way"})", "config file is invalid"},
      {"organization of unlisted profile", R"({"schema_version":1,"organizations":{"b":"1"}})",
       "config file is invalid"},
      {"organization id with a letter",
       R"({"schema_version":1,"profiles":{"a":"https://a"},"organizations":{"a":"12x"}})", "config file is invalid"},
      {"schema 2", R"({"schema_version":2,"extra_in_v2":1})", "config file is invalid"},
      {"schema 2 alone", R"({"schema_version":2})", "config schema is unsupported"},
      {"schema missing", R"({"profiles":{}})", "config schema is unsupported"},
      {"null document", "null", "config schema is unsupported"},
      {"byte order mark", "\xEF\xBB\xBF{\"schema_version\":1}", nullptr},
      {"invalid UTF-8 in an origin", "{\"schema_version\":1,\"profiles\":{\"a\":\"https://a\xFF\"}}",
       "config file is invalid"},
      {"lone surrogate in a key", R"({"schema_version":1,"profiles":{"\udc00":"https://a"}})",
       "config file is invalid"},
      {"repeated key in an unknown member", R"({"schema_version":1,"x":{"k":1,"k":2}})", "config file is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeConfig(c.text);
    // Opened after the file is written, so construction must accept bad contents too; the error is
    // expected from list().
    auto repo = open();
    ASSERT_NE(repo, nullptr);
    auto all = repo->list();
    if (c.error == nullptr) {
      EXPECT_TRUE(all.ok()) << messageOf(all.error());
    } else {
      ASSERT_FALSE(all.ok());
      EXPECT_EQ(all.error()->message(), c.error);
      EXPECT_NE(findInChain<Error>(all.error()), nullptr);
    }
  }
}

TEST_F(RepositoryTest, ActiveProfileThatIsNotListed) {
  // "gone" is a valid name, so the file itself loads. show() fails instead of falling back to
  // "default", while list() still works and marks no row active. The user can therefore see the
  // profiles and pick another.
  writeConfig(R"({"schema_version":1,"active_profile":"gone","profiles":{"a":"https://a.example"}})");
  auto repo = open();
  auto active = repo->show();
  ASSERT_FALSE(active.ok());
  EXPECT_EQ(active.error()->message(), "active profile is missing");
  auto all = repo->list();
  ASSERT_TRUE(all.ok());
  for (const auto& p : *all) EXPECT_FALSE(p.Active) << p.Name;
}

TEST_F(RepositoryTest, SizeCap) {
  std::string doc = R"({"schema_version":1})";
  // Trailing blanks are allowed, so the padding changes nothing but the size: 65536 bytes load,
  // and one more byte is refused for its length.
  writeConfig(doc + std::string(65536 - doc.size(), ' '));
  EXPECT_TRUE(open()->list().ok());
  writeConfig(doc + std::string(65537 - doc.size(), ' '));
  auto all = open()->list();
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error()->message(), "config file is too large");
}

TEST_F(RepositoryTest, ASaveTheReaderWouldRefuseLeavesTheOldFileWhole) {
  auto repo = open();
  ASSERT_EQ(repo->setAPI("a", "https://a.example"), nullptr);
  const std::string before = readFile(file());
  // The origin alone is longer than the whole file may be, so the save must fail whatever else the
  // file holds.
  const std::string huge = "https://" + std::string(70000, 'a') + ".example";
  for (const char* name : {"big", "a"}) {  // a new profile, and a change of a listed one
    SCOPED_TRACE(name);
    auto err = repo->setAPI(name, huge);
    EXPECT_EQ(messageOf(err), "config file would exceed 65536 bytes");
    EXPECT_NE(findInChain<Error>(err), nullptr);
    // The limit is enforced before the old file is replaced. Otherwise the repository would write
    // a file that its own reader then rejects.
    EXPECT_EQ(readFile(file()), before);
    EXPECT_EQ(strayFiles(), std::vector<std::string>()) << "a temporary file was left behind";
  }
  // Just below the limit is still written and read back.
  const std::string wrapper =
      R"({"schema_version":1,"active_profile":"default","profiles":{"a":"https://a.example","b":""}})";
  const std::string longest = "https://" + std::string(65536 - wrapper.size() - 1 - 16, 'b') + ".example";
  ASSERT_EQ(repo->setAPI("b", longest), nullptr);
  EXPECT_EQ(fs::file_size(file()), 65536u);
  EXPECT_TRUE(open()->list().ok());
}

TEST_F(RepositoryTest, UnsafePathsAreRefusedAtConstructionAndLoad) {
  fs::create_directories(dir());
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* error;
  };
  // "{}" would also fail for its missing schema, so the permission message shows that the mode is
  // checked before the contents. The link points to a private, valid file, which leaves the link
  // itself as the reason for refusal. An ordinary blocking open of the pipe for reading would wait
  // for a writer, so the file type has to be settled without one.
  const Case cases[] = {
      {"open to others", [&] { writeConfig("{}", 0644); }, "config file permissions are too open"},
      {"open to group", [&] { writeConfig("{}", 0660); }, "config file permissions are too open"},
      {"symbolic link",
       [&] {
         writeFile(tmp_.path() / "elsewhere.json", R"({"schema_version":1})");
         ::chmod((tmp_.path() / "elsewhere.json").c_str(), 0600);
         fs::create_symlink(tmp_.path() / "elsewhere.json", file());
       },
       "config path must not be a symlink"},
      {"directory", [&] { fs::create_directory(file()); }, "config path must be a regular file"},
      {"pipe", [&] { ::mkfifo(file().c_str(), 0600); }, "config path must be a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's entry, whatever its type, since the early repository needs an
    // acceptable path. A symbolic link is removed itself, not its target.
    fs::remove_all(file());
    auto early = newRepository(file().string(), true);  // a repository made while the path was fine
    ASSERT_TRUE(early.ok());
    c.make();
    auto repo = newRepository(file().string(), true);
    ASSERT_FALSE(repo.ok());
    EXPECT_EQ(repo.error()->message(), c.error);
    // The path is checked again at each use, so passing at construction does not help once the
    // file has changed underneath. Reading and changing must give the same message as
    // construction.
    auto shown = (*early)->show();
    ASSERT_FALSE(shown.ok());
    EXPECT_EQ(shown.error()->message(), c.error);
    EXPECT_EQ(messageOf((*early)->use("default")), c.error);
  }
}

TEST_F(RepositoryTest, ArgumentErrorsComeBeforeAnyFileAccess) {
  auto repo = open();
  // Uses the same file as repo and differs in the loopback flag, so the refusal of localhost comes
  // from that flag alone.
  auto noLoopback = open(false);
  struct Case {
    const char* name;
    std::function<Status()> call;
    const char* error;
  };
  // Some calls carry two mistakes to fix the order: "bad name" with an ftp origin reports the
  // name, and an unknown profile with id "x" reports the profile. The long name has 65 characters,
  // one over the limit, and the long id has 21 digits. Ids are not trimmed, unlike profile names,
  // so " 1" is refused.
  const Case cases[] = {
      {"name before origin", [&] { return repo->setAPI("bad name", "ftp://x"); }, "profile name is invalid"},
      {"long name", [&] { return repo->setAPI("a" + std::string(64, 'b'), "https://x"); }, "profile name is invalid"},
      {"plain http to a public host", [&] { return repo->setAPI("a", "http://example.com"); },
       "HTTPS origin is required"},
      {"loopback not allowed", [&] { return noLoopback->setAPI("a", "http://localhost"); }, "HTTPS origin is required"},
      {"origin with query", [&] { return repo->setAPI("a", "https://x?y"); },
       "origin must not include query or fragment"},
      {"use unknown", [&] { return repo->use("nope"); }, "profile does not exist"},
      {"organization of unknown before id", [&] { return repo->setOrganization("nope", "x"); },
       "profile does not exist"},
      {"organization id with letter", [&] { return repo->setOrganization("default", "12a"); },
       "organization id is invalid"},
      {"organization id too long", [&] { return repo->setOrganization("default", std::string(21, '1')); },
       "organization id is invalid"},
      {"organization id untrimmed", [&] { return repo->setOrganization("default", " 1"); },
       "organization id is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto err = c.call();
    EXPECT_EQ(messageOf(err), c.error);
    EXPECT_NE(findInChain<Error>(err), nullptr);
  }
  // Also covers the lock file, which would need this directory.
  EXPECT_FALSE(fs::exists(dir()));
}

TEST(NewRepository, Paths) {
  EXPECT_EQ(messageOf(newRepository("  ", true).error()), "config path is required");
  vantrel::testing::TempDir tmp;
  auto cwd = fs::current_path();
  // The working directory belongs to the whole process. It is changed just for the construction
  // and restored before the assertion, so a failure cannot leave later tests in the temporary
  // directory.
  fs::current_path(tmp.path());
  auto repo = newRepository("sub/../config.json", true);
  fs::current_path(cwd);
  ASSERT_TRUE(repo.ok());
  // The relative path was made absolute at construction, so moving back did not change it. "sub"
  // does not exist, so "sub/.." must be removed from the text and not looked up on disk. The
  // expected side is canonical because the temporary directory may be reached through a symbolic
  // link.
  EXPECT_EQ((*repo)->path(), (fs::canonical(tmp.path()) / "config.json").string());
  fs::create_directories(tmp.path() / "locked");
  ::chmod((tmp.path() / "locked").c_str(), 0);
  // Mode 0 denies looking up names inside the directory, but root passes such permission checks,
  // so the case is skipped for root.
  if (::geteuid() != 0) {
    EXPECT_EQ(messageOf(newRepository((tmp.path() / "locked" / "config.json").string(), true).error()),
              "config path is inaccessible");
  }
}

TEST_F(RepositoryTest, ConcurrentChangesInOneProcessAreNotLost) {
  auto repo = open();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Each call reads the whole file, adds one profile and writes everything back. If two threads
    // started from the same text, the later save would drop the other's profile. i is captured by
    // value because the loop goes on changing it.
    threads.emplace_back([&, i] { EXPECT_EQ(repo->setAPI("p" + std::to_string(i), "https://x.example"), nullptr); });
  }
  for (auto& t : threads) t.join();
  auto all = repo->list();
  ASSERT_TRUE(all.ok());
  // Eight new profiles plus the built-in "default".
  EXPECT_EQ(all->size(), 9u);
}

TEST_F(RepositoryTest, ChangesWaitForTheLockAndGiveUpAfterTheWait) {
  auto repo = open();
  ASSERT_EQ(repo->setAPI("a", "https://a.example"), nullptr);
  // The first change created the lock file and leaves it in place, which is why the open below
  // needs no O_CREAT.
  EXPECT_EQ(modeOf(dir() / ".config.lock"), 0600u);
  const std::string before = readFile(file());
  // Gives up after 300 milliseconds, which keeps the test short and makes the total wait below
  // predictable.
  auto waiting = newRepository(file().string(), true, {std::chrono::milliseconds(300), std::chrono::milliseconds(20)});
  ASSERT_TRUE(waiting.ok());

  // Another writer holds the lock (a second open file description excludes this one as another
  // process would).
  int held = ::open((dir() / ".config.lock").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  // All three kinds of change must respect the lock, and each runs into its own full wait.
  for (auto change : std::vector<std::function<Status()>>{[&] { return (*waiting)->setAPI("b", "https://b.example"); },
                                                          [&] { return (*waiting)->use("a"); },
                                                          [&] { return (*waiting)->setOrganization("a", "7"); }}) {
    EXPECT_EQ(messageOf(change()), "config file is locked by another process");
  }
  // Three waits of 300 milliseconds make at least 900. There is no upper bound, so a slow machine
  // does not fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(readFile(file()), before);
  EXPECT_TRUE((*waiting)->list().ok()) << "readers take no lock";

  // Released while a writer waits: the writer goes on.
  std::thread release([&] {
    // 100 milliseconds is well inside the 300 millisecond wait. Closing the descriptor drops the
    // flock, as no other descriptor shares this open file.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(held);
  });
  EXPECT_EQ((*waiting)->setAPI("b", "https://b.example"), nullptr);
  release.join();
  // "default", "a" and "b": the change that had to wait was saved in full.
  EXPECT_EQ((*waiting)->list()->size(), 3u);
}

TEST_F(RepositoryTest, StaleTemporaryFilesGoAtTheNextChange) {
  auto repo = open();
  ASSERT_EQ(repo->setAPI("a", "https://a.example"), nullptr);
  // A name counts as a leftover when it is ".config-", digits and ".tmp" with nothing after it.
  // The ten digits of 4294967295 still match, while an empty number, eleven digits, a letter or a
  // missing leading dot leave the file alone. Loosening the pattern would delete files the
  // repository did not create.
  const std::pair<const char*, bool> entries[] = {
      // name, removed
      {".config-1.tmp", true},      {".config-4294967295.tmp", true},
      {".config-.tmp", false},      {".config-12345678901.tmp", false},
      {".config-12a.tmp", false},   {"config-1.tmp", false},
      {".config-1.tmp.bak", false},
  };
  for (const auto& [name, removed] : entries) writeFile(dir() / name, "{}");
  // Reading comes first because a reader holds no lock, so a temporary file it sees may belong to
  // a writer still at work.
  ASSERT_TRUE(repo->list().ok());
  for (const auto& [name, removed] : entries) EXPECT_TRUE(fs::exists(dir() / name)) << "a reader removed " << name;
  // Even a change that selects the already listed profile "a" takes the writing path and so does
  // the clean-up.
  ASSERT_EQ(repo->use("a"), nullptr);
  for (const auto& [name, removed] : entries) EXPECT_EQ(fs::exists(dir() / name), !removed) << name;
}

TEST_F(RepositoryTest, ReadersSeeTheOldOrTheNewFileWhileItIsReplaced) {
  auto repo = open();
  ASSERT_EQ(repo->setAPI("a", "https://a.example"), nullptr);
  // The two texts differ in their number of profiles, so a successful read can be matched to one
  // of them: 2 rows with "default" and "a", or 3 with "b" added. A missing or half-written file
  // would make list() or show() fail and be counted. In both texts the active profile is listed,
  // so show() has no reason of its own to fail.
  const int failures = vantrel::testing::failedReadsWhileReplaced(
      file(),
      {R"({"schema_version":1,"active_profile":"a","profiles":{"a":"https://a.example"}})",
       R"({"schema_version":1,"active_profile":"b","profiles":{"a":"https://a.example","b":"https://b.example"}})"},
      [&] {
        auto all = repo->list();
        return all.ok() && (all->size() == 2 || all->size() == 3) && repo->show().ok();
      });
  EXPECT_EQ(failures, 0);
}

TEST_F(RepositoryTest, InterruptedSaveLeavesTheOldFileWhole) {
  auto repo = open();
  ASSERT_EQ(repo->setAPI("a", "https://a.example"), nullptr);
  const std::string before = readFile(file());
  // 64 characters is the longest name accepted, so the call passes the argument checks and fails
  // at the write.
  std::string longName = "b" + std::string(63, 'x');

  // The order matters. The killed run leaves a temporary file behind, and the second run must end
  // with none, so the clean-up has to happen even in a change whose own write then fails.
  for (bool crash : {true, false}) {
    SCOPED_TRACE(crash ? "killed while writing" : "write fails");
    // The document is longer than 16 bytes, so writing stops partway. The lambda gives 0 when
    // setAPI reports the expected message, and that value is read back as the exit code.
    auto outcome = vantrel::testing::runWithWriteLimit(16, crash, [&] {
      Status err = repo->setAPI(longName, "https://b.example");
      return err && err->message() == "config could not be written" ? 0 : 1;
    });
    if (crash) {
      EXPECT_TRUE(outcome.killed);
      // A killed process cannot clean up; its private temporary file goes at the next change.
      EXPECT_EQ(strayFiles().size(), 1u);
    } else {
      EXPECT_EQ(outcome.exit, 0) << "the failed write must be reported as such";
      EXPECT_EQ(strayFiles(), std::vector<std::string>()) << "a temporary file was left behind";
    }
    // The partial bytes went to the temporary file, so the config itself is unchanged in both
    // runs.
    EXPECT_EQ(readFile(file()), before);
    auto all = repo->list();
    ASSERT_TRUE(all.ok()) << messageOf(all.error());
    // "default" and "a"; the long-named profile must not have been added by either run.
    EXPECT_EQ(all->size(), 2u);
  }
}

}  // namespace
}  // namespace vantrel::config
