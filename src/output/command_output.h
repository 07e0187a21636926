#pragma once
// The one writer through which everything a command prints reaches standard output. Bytes pass
// through unchanged; envelopes are rendered in the output mode asked for at each write, the
// data in the form its payload gives for that mode: a success in pieces of about 256 KiB as its
// text is made, an error with one write.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "output/envelope.h"
#include "platform/io.h"
#include "platform/json.h"

namespace vantrel::output {

class CommandOutput final : public io::Writer {
 public:
  CommandOutput(io::Writer& to, std::function<std::string()> mode, std::function<std::string()> requestID)
      : to(to), mode(std::move(mode)), requestID(std::move(requestID)) {}

  // Passes the bytes to `to` unchanged.
  Status write(std::string_view bytes) override;

  // Writes a complete success envelope: JSON for exactly "json", JSON Lines for exactly "jsonl",
  // human text for any other mode. The meta's request id is replaced by the current one.
  Status success(SuccessEnvelope envelope);
  // Writes an error envelope: human text for exactly "human", the JSON error envelope for any
  // other mode. The meta's request id is replaced by the current one.
  Status failure(const std::string& command, const ErrorBody& body, Meta meta, const std::vector<Warning>& warnings);

  io::Writer& to;
  std::function<std::string()> mode;       // asked anew at every envelope
  std::function<std::string()> requestID;  // empty when there is no valid request id

 private:
  std::string currentMode() const { return mode ? mode() : std::string(); }
  std::string currentRequestID() const { return requestID ? requestID() : std::string(); }
};

}  // namespace vantrel::output
