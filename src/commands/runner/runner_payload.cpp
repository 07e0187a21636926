/*
 * Renders runner records as JSON, JSON Lines and human text by two routes. RunnerPayload keeps a
 * generic map and swaps in watchdog summaries while it is rendered. The list and one-runner
 * payloads write typed records straight out through a writeData template, which JSON and human
 * output share with a different writer and field order. Because value() and writeData describe the
 * same data separately, a member added to one must be added to the other. Both routes build the
 * watchdog text in watchdogSummary, so the wording stays the same.
 */
#include "commands/runner/runner_payload.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "output/human.h"
#include "output/json_text.h"
#include "output/jsonl.h"
#include "platform/json_writer.h"

namespace vantrel::commands::runner {

namespace {

// A missing key gives a shared null, so callers test only the type. The result is a reference into
// `object` and must not outlive it.
const json::Value& member(const json::Value& object, const char* key) {
  static const json::Value kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

// A code word as a phrase: "RESUME_FAILED" gives "resume failed".
std::string phrase(const std::string& code) {
  // Only ASCII capitals are lowered, whatever the locale: 'A' is 65, and 65 + 32 is 'a'. Other
  // bytes pass unchanged.
  std::string out = code;
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    if (c == '_') return ' ';
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  });
  return out;
}

// The type test must come first, since get_ref throws on a value that is not a string.
bool nonEmptyText(const json::Value& v) { return v.is_string() && !v.get_ref<const std::string&>().empty(); }

// "on (15 min), 1 restart, last <at> (<result>)" and why it was switched off; `result` and
// `reason` are empty when not given.
std::string watchdogSummary(bool enabled, const std::string& timeout, const std::string& restarts,
                            const std::string* at, std::string_view result, std::string_view reason) {
  // For example, false, "15", "3", no time and reason "RESTART_LIMIT" give "off (15 min), 3
  // restarts; switched off after too many restarts, enable it again with --watchdog on".
  std::string out = enabled ? "on" : "off";
  out += " (" + timeout + " min), " + restarts;
  // The count arrives as text from both callers, so the singular is chosen by comparing with "1";
  // "0" takes the plural.
  out += restarts == "1" ? " restart" : " restarts";
  if (at != nullptr) {
    out += ", last " + *at + " (";
    // A restart with a time but no result yet counts as still running. Without a time the result
    // is not shown at all.
    out += result.empty() ? "in progress" : phrase(std::string(result));
    out += ")";
  }
  if (reason == "RESTART_LIMIT") {
    out += "; switched off after too many restarts, enable it again with --watchdog on";
  } else if (!reason.empty()) {
    out += "; switched off: " + phrase(std::string(reason));
  }
  return out;
}

// The human form of runner records, with the watchdog as its summary.
class RunnerHumanWriter final : public output::HumanWriter {
 public:
  using HumanWriter::HumanWriter;
  std::string text(const RunnerWatchdog& watchdog) const { return describeWatchdog(watchdog); }
};

// The summary is keyed by the address of the watchdog value, so the map must not be changed or
// moved until rendering is done. A runner whose watchdog is missing or not an object gets no
// entry.
void summarize(const json::Value& runner, output::ShownAsText& shownAs) {
  if (!runner.is_object()) return;
  auto it = runner.find("watchdog");
  if (it != runner.end() && it->is_object()) shownAs.emplace(&*it, describeWatchdog(*it));
}

}  // namespace

void RunnerPayload::appendHuman(io::PieceBuffer& out) const {
  // The summaries stand in for the maps while the data is rendered; the data itself stays as the
  // JSON forms write it, and a large list is not copied.
  const json::Value& data = value();
  output::ShownAsText shownAs;
  if (data.is_object()) {
    auto runners = data.find("runners");
    if (runners != data.end() && runners->is_array()) {
      for (const json::Value& runner : *runners) summarize(runner, shownAs);
    }
    auto runner = data.find("runner");
    if (runner != data.end()) summarize(*runner, shownAs);
  }
  output::appendHumanValue(out, data, "", &shownAs);
}

json::Value RunnerListPayload::value() const {
  json::Value data = json::sortedObject({{"profile", profile_}, {"origin", origin_}});
  json::Value list = json::Value::array();
  list.get_ref<json::Value::array_t&>().reserve(runners_.size());
  for (const SafeRunner& r : runners_) list.push_back(toJson(r));
  // The members are inserted at their sorted place, which is the order writeData writes by hand.
  json::insertSorted(data, "runners", std::move(list));
  if (externalRunners_) json::insertSorted(data, "externalRunners", *externalRunners_);
  return data;
}

// The data map's members in the byte order of its keys; the runners in `order`.
template <class W>
void RunnerListPayload::writeData(W& w, json::Order order) const {
  // The key order is kept by hand: externalRunners, origin, profile, runners. A new key has to go
  // at its sorted place, or the output no longer matches value().
  w.beginObject();
  if (externalRunners_) {
    w.key("externalRunners");
    w.value(*externalRunners_);
  }
  w.key("origin");
  w.string(origin_);
  w.key("profile");
  w.string(profile_);
  w.key("runners");
  w.beginArray(runners_.size());
  for (const SafeRunner& r : runners_) json::writeRecord(w, r, kSafeRunnerFields, order);
  w.endArray();
  w.endObject();
}

void RunnerListPayload::appendJson(io::PieceBuffer& out) const {
  json::Writer w(out);
  writeData(w, json::Order::Fields);
}

void RunnerListPayload::appendJsonl(io::PieceBuffer& out) const {
  // The lines of any list under "runners": each runner with its keys sorted, then the external
  // runners.
  for (const SafeRunner& r : runners_) {
    json::Writer w(out);
    // A new writer for each runner, since each line is a JSON document of its own.
    json::writeRecord(w, r, kSafeRunnerFields, json::Order::Sorted);
    out.text().push_back('\n');
    out.cut();
  }
  if (externalRunners_) output::appendJsonlElements(out, *externalRunners_);
}

void RunnerListPayload::appendHuman(io::PieceBuffer& out) const {
  // The same walk as for JSON, but this writer turns each watchdog into its summary.
  RunnerHumanWriter w(out);
  writeData(w, json::Order::Sorted);
}

json::Value OneRunnerPayload::value() const {
  json::Value data = rest_;
  json::insertSorted(data, "runner", toJson(runner_));
  return data;
}

// Merges the runner into the members of `rest_` at its sorted place. With origin, profile and
// warnings it is written just before warnings; with only origin and profile it follows the loop.
// This relies on `rest_` being in key order and holding no "runner" of its own, because an equal
// key would not stop either from being written.
template <class W>
void OneRunnerPayload::writeData(W& w, json::Order order) const {
  w.beginObject();
  bool written = false;
  auto runner = [&] {
    w.key("runner");
    json::writeRecord(w, runner_, kSafeRunnerFields, order);
    written = true;
  };
  for (const auto& [key, v] : rest_.items()) {
    if (!written && std::string_view(key).compare("runner") > 0) runner();
    w.key(key);
    w.value(v);
  }
  if (!written) runner();
  w.endObject();
}

void OneRunnerPayload::appendJson(io::PieceBuffer& out) const {
  json::Writer w(out);
  writeData(w, json::Order::Fields);
}

// A list in `rest_` sends the whole data map through the generic line writer, at the price of
// building value(). Otherwise the record is written directly, with its fields in table order.
void OneRunnerPayload::appendJsonl(io::PieceBuffer& out) const {
  // No list among the members: the data is its one line, as it is written in JSON.
  if (output::hasJsonlList(rest_)) return output::appendJsonlLines(out, value());
  appendJson(out);
  out.text().push_back('\n');
}

void OneRunnerPayload::appendHuman(io::PieceBuffer& out) const {
  RunnerHumanWriter w(out);
  writeData(w, json::Order::Sorted);
}

output::Data runnerData(json::Value data) { return output::Data(std::make_shared<RunnerPayload>(std::move(data))); }

output::Data runnerData(json::Value rest, SafeRunner runner) {
  return output::Data(std::make_shared<OneRunnerPayload>(std::move(rest), std::move(runner)));
}

// Reads the map leniently: `enabled` counts as on only when it is the boolean true, and a time,
// result or reason of another type is treated as not given.
std::string describeWatchdog(const json::Value& watchdog) {
  const json::Value& enabled = member(watchdog, "enabled");
  const json::Value& at = member(watchdog, "lastRestartAt");
  const json::Value& result = member(watchdog, "lastRestartResult");
  const json::Value& reason = member(watchdog, "disabledReason");
  return watchdogSummary(
      enabled.is_boolean() && enabled.get<bool>(), output::scalarText(member(watchdog, "timeoutMinutes")),
      output::scalarText(member(watchdog, "restarts")), at.is_string() ? &at.get_ref<const std::string&>() : nullptr,
      nonEmptyText(result) ? result.get_ref<const std::string&>() : std::string_view(),
      nonEmptyText(reason) ? reason.get_ref<const std::string&>() : std::string_view());
}

// The empty strings made by value_or are temporaries that last until the call returns, which is
// long enough for the string_view parameters. Storing them in string_view locals first would leave
// those dangling.
std::string describeWatchdog(const RunnerWatchdog& watchdog) {
  return watchdogSummary(watchdog.Enabled, std::to_string(watchdog.TimeoutMinutes), std::to_string(watchdog.Restarts),
                         watchdog.LastRestartAt ? &*watchdog.LastRestartAt : nullptr,
                         watchdog.LastRestartResult.value_or(std::string()),
                         watchdog.DisabledReason.value_or(std::string()));
}

}  // namespace vantrel::commands::runner
