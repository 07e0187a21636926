#pragma once
// The two documents every command ends with: the success envelope and the error envelope.
#include <optional>
#include <string>
#include <vector>

#include "output/payload.h"
#include "platform/io.h"
#include "platform/json.h"

namespace vantrel::output {

// Keys in this order; every text but `cliVersion` is left out when empty.
struct Meta {
  std::string schemaVersion{};
  std::string cliVersion{};
  std::string apiVersion{};
  std::string profile{};  // never filled by the program
  std::string requestId{};
};

// A command's warning; each text is left out when empty.
struct Warning {
  std::string code{};
  std::string message{};
};

struct FieldError {
  std::string field{};
  std::string message{};
};

// Every key is always written.
struct ErrorBody {
  std::string type{};
  std::string code{};
  std::string message{};
  bool retryable = false;
  bool unknownOutcome = false;
  std::optional<int> httpStatus{};  // written as null when absent
  std::vector<FieldError> fieldErrors{};
  json::Value details{};  // an object; null is written as {}
};

struct SuccessEnvelope {
  bool ok = false;
  std::string command{};
  Data data{};
  Meta meta{};
  std::vector<Warning> warnings{};
};

struct ErrorEnvelope {
  std::string command{};
  ErrorBody error{};
  Meta meta{};
  std::vector<Warning> warnings{};
};

json::Value toJson(const Meta& meta);
json::Value toJson(const Warning& warning);
json::Value toJson(const FieldError& fieldError);
json::Value toJson(const ErrorBody& body);
// The data as its JSON form reads back.
json::Value toJson(const SuccessEnvelope& envelope);
json::Value toJson(const ErrorEnvelope& envelope);  // `ok` is always false

// The one-line forms, with the closing line feed; the data is written in its JSON form.
std::string encodeResult(const SuccessEnvelope& envelope);
std::string encodeError(const ErrorEnvelope& envelope);

// Write one envelope: a success in pieces as its text is made, an error with a single write; the
// writer's error is returned unchanged.
Status WriteResult(io::Writer& w, const SuccessEnvelope& envelope);
Status WriteError(io::Writer& w, const std::string& command, const ErrorBody& body, const Meta& meta,
                  const std::vector<Warning>& warnings);

}  // namespace vantrel::output
