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

bool hasJsonlList(const json::Value& data) {
  if (!data.is_object()) return false;
  for (const char* key : kListKeys) {
    auto it = data.find(key);
    if (it != data.end() && it->is_array()) return true;
  }
  return false;
}

void appendJsonlElements(io::PieceBuffer& out, const json::Value& list) {
  if (!list.is_array()) return;
  JsonEncoder lines(true);
  for (const json::Value& element : list) {
    lines.append(out, element);
    out.text().push_back('\n');
    out.cut();
  }
}

void appendJsonlLines(io::PieceBuffer& out, const json::Value& data) {
  // Normalizing keeps the keys of a map, so the search runs on the data as given and only the
  // elements written are normalized.
  bool found = false;
  if (data.is_object()) {
    for (const char* key : kListKeys) {
      auto it = data.find(key);
      if (it == data.end() || !it->is_array()) continue;
      appendJsonlElements(out, *it);
      found = true;
      if (std::string_view(key) != "runners") break;
    }
  }
  if (!found) {
    appendJson(out, data, false);
    out.text().push_back('\n');
  }
}

void appendJsonlWarnings(std::string& out, const std::vector<Warning>& warnings) {
  for (const Warning& w : warnings) {
    json::Value line = json::Value::object();
    line["code"] = w.code;
    line["message"] = w.message;
    line["type"] = "warning";
    out += json::encodeLine(line);
  }
}

Status writeJSONL(io::Writer& w, const Data& data, const std::vector<Warning>& warnings) {
  io::PieceBuffer out(w);
  data.payload().appendJsonl(out);
  appendJsonlWarnings(out.text(), warnings);
  return out.finish();
}

}  // namespace vantrel::output
