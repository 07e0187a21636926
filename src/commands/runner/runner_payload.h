#pragma once
// The data of the commands that show runner records (`runner list`, `get`, `watch`, `wait`): a
// data map whose human form shows each runner's watchdog map as a one-line summary.
#include <optional>
#include <string>
#include <vector>

#include "commands/runner/runner_records.h"
#include "output/payload.h"
#include "platform/json.h"
#include "platform/json_fields.h"

namespace vantrel::commands::runner {

// JSON and JSON Lines write the map as any data map. The human form summarizes the `watchdog`
// map of each element of `runners` and of `runner`; everything else is rendered generically.
class RunnerPayload final : public output::ValuePayload {
 public:
  using ValuePayload::ValuePayload;
  void appendHuman(io::PieceBuffer& out) const override;
};

// The data of `runner list`: {"externalRunners"?, "origin", "profile", "runners"}. It keeps the
// typed runners, and every form writes them with their field table straight into the text: the
// bytes the data map (value()) gives in that form.
class RunnerListPayload final : public output::Payload {
 public:
  RunnerListPayload(std::string profile, std::string origin, std::vector<SafeRunner> runners,
                    std::optional<json::Value> externalRunners)
      : profile_(std::move(profile)),
        origin_(std::move(origin)),
        runners_(std::move(runners)),
        externalRunners_(std::move(externalRunners)) {}

  // The data map whose bytes the forms write.
  json::Value value() const;

  void appendJson(io::PieceBuffer& out) const override;
  void appendJsonl(io::PieceBuffer& out) const override;
  void appendHuman(io::PieceBuffer& out) const override;

 private:
  template <class W>
  void writeData(W& w, json::Order order) const;

  std::string profile_;
  std::string origin_;
  std::vector<SafeRunner> runners_;
  std::optional<json::Value> externalRunners_;  // only when the external list was read
};

// The data of the commands that show one runner (`runner get`, `watch`, `wait`, a change
// waited for): the members of `rest`, a map in key order, with the runner under "runner", every
// form written straight from the record, the bytes the data map (value()) gives.
class OneRunnerPayload final : public output::Payload {
 public:
  OneRunnerPayload(json::Value rest, SafeRunner runner) : rest_(std::move(rest)), runner_(std::move(runner)) {}

  json::Value value() const;

  void appendJson(io::PieceBuffer& out) const override;
  void appendJsonl(io::PieceBuffer& out) const override;
  void appendHuman(io::PieceBuffer& out) const override;

 private:
  template <class W>
  void writeData(W& w, json::Order order) const;

  json::Value rest_;
  SafeRunner runner_;
};

// `data` as the data of a runner command.
output::Data runnerData(json::Value data);
// `rest` and the runner under "runner" as the data of a runner command.
output::Data runnerData(json::Value rest, SafeRunner runner);

// The one-line summary of one runner's watchdog map: "on (15 min), 1 restart, last <time>
// (resumed)", then why it was switched off, if it was.
std::string describeWatchdog(const json::Value& watchdog);
// The same of the typed record; the text its data map gives.
std::string describeWatchdog(const RunnerWatchdog& watchdog);

}  // namespace vantrel::commands::runner
