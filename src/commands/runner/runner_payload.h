#pragma once
// The data of the commands that show runner records (`runner list`, `get`, `watch`, `wait`): a
// data map whose human form shows each runner's watchdog map as a one-line summary.
#include <string>

#include "output/payload.h"
#include "platform/json.h"

namespace vantrel::commands::runner {

// JSON and JSON Lines write the map as any data map. The human form summarizes the `watchdog`
// map of each element of `runners` and of `runner`; everything else is rendered generically.
class RunnerPayload final : public output::ValuePayload {
 public:
  using ValuePayload::ValuePayload;
  void appendHuman(std::string& out) const override;
};

// `data` as the data of a runner command.
output::Data runnerData(json::Value data);

// The one-line summary of one runner's watchdog map: "on (15 min), 1 restart, last <time>
// (resumed)", then why it was switched off, if it was.
std::string describeWatchdog(const json::Value& watchdog);

}  // namespace vantrel::commands::runner
