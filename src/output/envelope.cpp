/*
 * Turns success and error envelopes into single lines of JSON. An error is built as a tree by the
 * `toJson` overloads and encoded in one go, and `WriteError` sends that text with one write. A
 * success goes through `appendResult`, which lets the payload write its data straight into the
 * piece buffer; `encodeResult` runs the same path into a string. The keys and order of a success
 * thus stand in two places, `toJson` and `appendResult`, and must be changed together.
 */
#include "output/envelope.h"

#include <algorithm>

namespace vantrel::output {

namespace {

// An empty text leaves the key out altogether rather than writing "".
void putIfSet(json::Value& object, const char* key, const std::string& text) {
  if (!text.empty()) object[key] = text;
}

json::Value warningsJson(const std::vector<Warning>& warnings) {
  json::Value list = json::Value::array();
  for (const Warning& w : warnings) list.push_back(toJson(w));
  return list;
}

// A details map is written with its keys sorted; nested values keep their own form.
json::Value detailsJson(const json::Value& details) {
  json::Value out = json::Value::object();
  // Anything but an object, null included, comes out as {}.
  if (!details.is_object()) return out;
  std::vector<std::string> keys;
  keys.reserve(details.size());
  for (auto it = details.begin(); it != details.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  for (const std::string& k : keys) out[k] = details.at(k);
  return out;
}

}  // namespace

json::Value toJson(const Meta& meta) {
  json::Value out = json::Value::object();
  putIfSet(out, "schema_version", meta.schemaVersion);
  out["cli_version"] = meta.cliVersion;
  putIfSet(out, "api_version", meta.apiVersion);
  putIfSet(out, "profile", meta.profile);
  putIfSet(out, "request_id", meta.requestId);
  return out;
}

json::Value toJson(const Warning& warning) {
  json::Value out = json::Value::object();
  putIfSet(out, "code", warning.code);
  putIfSet(out, "message", warning.message);
  return out;
}

json::Value toJson(const FieldError& fieldError) {
  return json::Value{{"field", fieldError.field}, {"message", fieldError.message}};
}

json::Value toJson(const ErrorBody& body) {
  json::Value out = json::Value::object();
  out["type"] = body.type;
  out["code"] = body.code;
  out["message"] = body.message;
  out["retryable"] = body.retryable;
  out["unknown_outcome"] = body.unknownOutcome;
  // Both branches are made `json::Value` so that the conditional has one type; an absent status
  // stays distinct from 0.
  out["http_status"] = body.httpStatus ? json::Value(*body.httpStatus) : json::Value(nullptr);
  json::Value fields = json::Value::array();
  for (const FieldError& f : body.fieldErrors) fields.push_back(toJson(f));
  out["field_errors"] = std::move(fields);
  out["details"] = detailsJson(body.details);
  return out;
}

json::Value toJson(const SuccessEnvelope& envelope) {
  json::Value out = json::Value::object();
  out["ok"] = envelope.ok;
  out["command"] = envelope.command;
  // The payload offers text, so its JSON form is parsed back into a tree. Text that does not parse
  // becomes null and raises no error.
  auto parsed = json::parse(formText(envelope.data.payload(), Form::Json));
  out["data"] = parsed ? std::move(*parsed) : json::Value(nullptr);
  out["meta"] = toJson(envelope.meta);
  out["warnings"] = warningsJson(envelope.warnings);
  return out;
}

json::Value toJson(const ErrorEnvelope& envelope) {
  json::Value out = json::Value::object();
  out["ok"] = false;
  out["command"] = envelope.command;
  out["error"] = toJson(envelope.error);
  out["meta"] = toJson(envelope.meta);
  out["warnings"] = warningsJson(envelope.warnings);
  return out;
}

namespace {

// Spliced by hand so the data writes its JSON form in place rather than into a document first;
// the bytes equal encodeLine(toJson(envelope)).
void appendResult(io::PieceBuffer& out, const SuccessEnvelope& envelope) {
  // The reference is used again after the payload has appended to the same buffer, so `text()`
  // must keep naming one string throughout.
  std::string& text = out.text();
  text += "{\"ok\":";
  text += envelope.ok ? "true" : "false";
  text += ",\"command\":";
  // Encoding adds the quotes and escapes; the keys around it are literals that need none.
  text += json::encode(json::Value(envelope.command));
  text += ",\"data\":";
  envelope.data.payload().appendJson(out);
  text += ",\"meta\":";
  text += json::encode(toJson(envelope.meta));
  text += ",\"warnings\":";
  text += json::encode(warningsJson(envelope.warnings));
  text += "}\n";
}

}  // namespace

std::string encodeResult(const SuccessEnvelope& envelope) {
  io::StringWriter w;
  (void)WriteResult(w, envelope);  // a string writer does not fail
  return w.text();
}

std::string encodeError(const ErrorEnvelope& envelope) { return json::encodeLine(toJson(envelope)); }

Status WriteResult(io::Writer& w, const SuccessEnvelope& envelope) {
  io::PieceBuffer out(w);
  appendResult(out, envelope);
  // `appendResult` returns nothing, so a failed write of an earlier piece can surface only here.
  return out.finish();
}

Status WriteError(io::Writer& w, const std::string& command, const ErrorBody& body, const Meta& meta,
                  const std::vector<Warning>& warnings) {
  // The braces fill `ErrorEnvelope` by position, so the order must follow its fields.
  return w.write(encodeError(ErrorEnvelope{command, body, meta, warnings}));
}

}  // namespace vantrel::output
