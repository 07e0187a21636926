/*
 * Lets a test run a whole runner command line without a network, by putting scripted fakes into
 * the adapter slots of the Invocation. A test first loads a fake's script, then runs the command,
 * then checks the output and the fake's calls. Each fake notes its call before it takes the next
 * answer, so calls that end in an error are recorded too. A script repeats its last result, which
 * suits polling, but a test that plays a second scenario on the same fixture has to reset it
 * first.
 */
#pragma once
// Shared pieces of the runner read command tests: scripted runner adapters that record their
// calls, a runner record, and an Invocation with a token and a fake clock.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "api/scope.h"
#include "commands/core/session_fixture.h"
#include "commands/runner/http_runner.h"
#include "version/version.h"

namespace vantrel::commands::testing {

// One adapter call as the command made it.
struct AdapterCall {
  std::string origin;
  std::string token;
  std::string organization;  // the scope's id, empty without one
  std::string argument;      // runner id or range
};

// Copies the values out of the context, so a record stays valid after the command and its context
// are gone. A context without a scope gives an empty organization.
inline AdapterCall callOf(const Context& ctx, const std::string& origin, const std::string& token,
                          const std::string& argument = "") {
  return {origin, token, ctx.scope() ? ctx.scope()->id : "", argument};
}

// Answers every call with the next scripted result; the last one repeats.
template <class T>
class Script {
 public:
  // Values and errors go into the same queue, so a test can script a success followed by a failure
  // in the order of the pushes.
  void push(T value) { results_.emplace_back(std::move(value)); }
  void fail(ErrorPtr err) { results_.emplace_back(std::move(err)); }
  Result<T> next() {
    // An unexpected call gets an ordinary error and not a crash; the text then helps to spot a
    // test that forgot its script.
    if (results_.empty()) return makeError("nothing scripted");
    // Has to be a copy, since pop_front destroys the element it came from.
    auto r = results_.front();
    // Keeps the last entry in place. After pushing A and B the answers are A, B, B and so on.
    if (results_.size() > 1) results_.pop_front();
    if (auto* e = std::get_if<ErrorPtr>(&r)) return *e;
    return std::get<T>(r);
  }

 private:
  std::deque<std::variant<T, ErrorPtr>> results_;
};

class FakeRunnerLister final : public runner::RunnerLister {
 public:
  Result<std::vector<runner::SafeRunner>> List(const Context& ctx, const std::string& origin,
                                               const std::string& token) override {
    calls.push_back(callOf(ctx, origin, token));
    return script.next();
  }
  Script<std::vector<runner::SafeRunner>> script;
  std::vector<AdapterCall> calls;
};

// Besides the plain reads this fake serves the --wait polls, where each poll is one more entry in
// calls.
class FakeRunnerGetter final : public runner::RunnerGetter {
 public:
  Result<runner::SafeRunner> Get(const Context& ctx, const std::string& origin, const std::string& token,
                                 const std::string& runnerId) override {
    calls.push_back(callOf(ctx, origin, token, runnerId));
    // Runs after the call is recorded and before the script is read, so a hook that changes the
    // script already affects this very answer.
    if (onGet) onGet(ctx);
    return script.next();
  }
  Script<runner::SafeRunner> script;
  std::function<void(const Context&)> onGet;  // runs before the answer
  std::vector<AdapterCall> calls;
};

class FakeSSHKeyLister final : public runner::RunnerSSHKeyLister {
 public:
  Result<std::vector<runner::SafeSSHKey>> List(const Context& ctx, const std::string& origin, const std::string& token,
                                               const std::string& runnerId) override {
    calls.push_back(callOf(ctx, origin, token, runnerId));
    return script.next();
  }
  Script<std::vector<runner::SafeSSHKey>> script;
  std::vector<AdapterCall> calls;
};

class FakeMonitoringReader final : public runner::RunnerMonitoringReader {
 public:
  Result<runner::RunnerMonitoringBatch> Batch(const Context& ctx, const std::string& origin, const std::string& token,
                                              const std::string& range) override {
    // The argument field holds the time range here, not a runner id.
    calls.push_back(callOf(ctx, origin, token, range));
    return script.next();
  }
  Script<runner::RunnerMonitoringBatch> script;
  std::vector<AdapterCall> calls;
};

// A small, valid managed runner.
inline runner::SafeRunner sampleRunner(const std::string& id, const std::string& name,
                                       const std::string& state = "READY") {
  // The state is a parameter so that a wait test can script the same runner first as STARTING and
  // then as READY. Members not set below keep the defaults of the type.
  runner::SafeRunner r;
  r.RunnerID = id;
  r.ProductID = "7";
  r.Name = name;
  r.CPUs = 2;
  r.Memory = 4096;
  r.Disk = 40;
  r.Concurrency = 2;
  r.Executor = "docker";
  r.State = state;
  r.CPUArchitecture = "x86";
  r.MonitoringEnabled = true;
  return r;
}

// Unlike the change failures, a read error brings its own type, code and message, and tests expect
// them unchanged in the output. The exit code goes first in the initialiser although it is the
// last parameter.
inline ErrorPtr readError(const char* typ, const char* code, const char* message, int exit) {
  return core::serviceError(runner::kRunnerReadErrors, {exit, typ, code, message});
}

// The default profile (no configuration file: https://api.vantrel.dev) with VANTREL_TOKEN set.
class RunnerCommandFixture : public SessionFixture {
 protected:
  // Runs before the constructor of a derived fixture, which can therefore add slots or replace any
  // set here.
  RunnerCommandFixture() {
    (*inv.Env)["VANTREL_TOKEN"] = "tok";
    // The fixture and the Invocation share each fake, so a script loaded through the member is
    // what the command meets.
    inv.RunnerLister = lister;
    inv.RunnerGetter = getter;
    inv.RunnerSSHKeyLister = keys;
    inv.RunnerMonitoringReader = reader;
    inv.OrganizationLister = organizations;
    organizations->memberships = {{"10", "Acme", "owner", true}};
  }

  // Runs the command line exactly as given (run() adds --json).
  CommandRun runAsGiven(std::vector<std::string> args) { return runCommand(inv, std::move(args)); }

  std::shared_ptr<FakeRunnerLister> lister = std::make_shared<FakeRunnerLister>();
  std::shared_ptr<FakeRunnerGetter> getter = std::make_shared<FakeRunnerGetter>();
  std::shared_ptr<FakeSSHKeyLister> keys = std::make_shared<FakeSSHKeyLister>();
  std::shared_ptr<FakeMonitoringReader> reader = std::make_shared<FakeMonitoringReader>();
  std::shared_ptr<FakeOrganizationLister> organizations = std::make_shared<FakeOrganizationLister>();
};

inline constexpr const char* kDefaultOrigin = "https://api.vantrel.dev";

// `{"ok":true,"command":...,"data":DATA,"meta":{...},"warnings":WARNINGS}` plus a line feed.
inline std::string successLine(const std::string& command, const std::string& data,
                               const std::string& warnings = "[]") {
  // Data and warnings are pasted in as they are, so they have to be compact JSON with the keys in
  // the order the command writes them. The client version comes from the running build, so a new
  // release does not break the expected lines.
  return R"({"ok":true,"command":")" + command + R"(","data":)" + data +
         R"(,"meta":{"schema_version":"1","cli_version":")" + version::Current().Version +
         R"(","api_version":"1"},"warnings":)" + warnings + "}\n";
}

}  // namespace vantrel::commands::testing
