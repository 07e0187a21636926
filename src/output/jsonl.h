#pragma once
// The JSON Lines form of a command's result: one line per element of the data's list, then one
// line per warning; no envelope.
#include <string>
#include <vector>

#include "output/envelope.h"
#include "platform/io.h"
#include "platform/json.h"

namespace vantrel::output {

// Appends the lines of `data` and `warnings`, each a one-line JSON document with a line feed.
void appendJSONL(std::string& out, const json::Value& data, const std::vector<Warning>& warnings);
// The same lines, written with one call.
Status writeJSONL(io::Writer& w, const json::Value& data, const std::vector<Warning>& warnings);

// One runner metrics record extended by the metrics data's range, from, to, bucketSeconds and
// availableRanges.
json::Value runnerMetricsJSONLRecord(const json::Value& record, const json::Value& data);
// The runner metrics data as the map {"runners": [runnerMetricsJSONLRecord...]}.
json::Value runnerMetricsJSONLData(const json::Value& data);

}  // namespace vantrel::output
