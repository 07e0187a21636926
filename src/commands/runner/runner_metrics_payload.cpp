#include "commands/runner/runner_metrics_payload.h"

#include "commands/runner/runner_metrics_human.h"
#include "output/jsonl.h"

namespace vantrel::commands::runner {

json::Value runnerMetricsJSONLRecord(const json::Value& record, const json::Value& data) {
  json::Value out = json::Value::object();
  for (const char* key : {"runnerId", "name", "external", "stale", "latest", "history", "historyError"}) {
    auto it = record.find(key);
    if (it == record.end()) continue;
    if (std::string_view(key) == "external" && !(it->is_boolean() && it->get<bool>())) continue;
    out[key] = *it;
  }
  for (const char* key : {"range", "from", "to", "bucketSeconds", "availableRanges"}) {
    auto it = data.find(key);
    out[key] = it == data.end() ? json::Value(nullptr) : *it;
  }
  return out;
}

void RunnerMetricsPayload::appendJsonl(io::PieceBuffer& out) const {
  // The lines are the runners of {"runners": [...]}, under the rules of every other list.
  json::Value runners = json::Value::array();
  auto listed = value().find("runners");
  if (listed != value().end() && listed->is_array()) {
    for (const json::Value& record : *listed) {
      if (record.is_object()) runners.push_back(runnerMetricsJSONLRecord(record, value()));
    }
  }
  output::appendJsonlLines(out, json::Value{{"runners", std::move(runners)}});
}

void RunnerMetricsPayload::appendHuman(io::PieceBuffer& out) const { appendRunnerMetricsHuman(out.text(), data_); }

}  // namespace vantrel::commands::runner
