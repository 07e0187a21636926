#include "output/jsonl.h"

#include "output/json_text.h"

namespace vantrel::output {

namespace {

// The keys whose list gives the lines, in the order they are searched.
constexpr const char* kListKeys[] = {
    "items",    "runners", "externalRunners", "commands",      "products", "plans",
    "profiles", "sshKeys", "locations",       "organizations", "events",
};

}  // namespace

void appendJSONL(std::string& out, const json::Value& data, const std::vector<Warning>& warnings) {
  // Normalizing keeps the keys of a map, so the search runs on the data as given and only the
  // elements written are normalized.
  bool found = false;
  JsonEncoder lines(true);
  if (data.is_object()) {
    for (const char* key : kListKeys) {
      auto it = data.find(key);
      if (it == data.end() || !it->is_array()) continue;
      for (const json::Value& element : *it) {
        lines.append(out, element);
        out.push_back('\n');
      }
      found = true;
      if (std::string_view(key) != "runners") break;
    }
  }
  if (!found) {
    appendJson(out, data, false);
    out.push_back('\n');
  }

  for (const Warning& w : warnings) {
    json::Value line = json::Value::object();
    line["code"] = w.code;
    line["message"] = w.message;
    line["type"] = "warning";
    out += json::encodeLine(line);
  }
}

Status writeJSONL(io::Writer& w, const json::Value& data, const std::vector<Warning>& warnings) {
  std::string out;
  appendJSONL(out, data, warnings);
  if (out.empty()) return nullptr;
  return w.write(out);
}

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

json::Value runnerMetricsJSONLData(const json::Value& data) {
  json::Value runners = json::Value::array();
  if (data.is_object()) {
    auto it = data.find("runners");
    if (it != data.end() && it->is_array()) {
      for (const json::Value& record : *it) {
        if (record.is_object()) runners.push_back(runnerMetricsJSONLRecord(record, data));
      }
    }
  }
  json::Value out = json::Value::object();
  out["runners"] = std::move(runners);
  return out;
}

}  // namespace vantrel::output
