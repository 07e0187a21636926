#include "output/command_output.h"

#include "output/human.h"
#include "output/jsonl.h"

namespace vantrel::output {

namespace {

Status writeSuccess(io::Writer& to, const std::string& mode, const SuccessEnvelope& envelope) {
  if (mode == "json") return WriteResult(to, envelope);
  if (mode == "jsonl") return writeJSONL(to, envelope.data, envelope.warnings);

  io::PieceBuffer out(to);
  appendSanitized(out.text(), envelope.command);
  out.text() += '\n';
  envelope.data.payload().appendHuman(out);
  appendHumanWarnings(out.text(), envelope.warnings);
  return out.finish();
}

// Keeps the data of the last success written. A command writes one result and the process
// exits right after; destroying a tree of a few thousand records node by node took longer than
// encoding it. The next success, if any, frees the previous data.
void keepUntilExit(Data data) {
  static auto* kept = new Data();  // never deleted, so still reachable at exit
  *kept = std::move(data);
}

}  // namespace

Status CommandOutput::write(std::string_view bytes) { return to.write(bytes); }

Status CommandOutput::success(SuccessEnvelope envelope) {
  envelope.meta.requestId = currentRequestID();
  Status written = writeSuccess(to, currentMode(), envelope);
  keepUntilExit(std::move(envelope.data));
  return written;
}

Status CommandOutput::failure(const std::string& command, const ErrorBody& body, Meta meta,
                              const std::vector<Warning>& warnings) {
  meta.requestId = currentRequestID();
  if (currentMode() != "human") return WriteError(to, command, body, meta, warnings);

  std::string out = "Error [";
  appendSanitized(out, body.code);
  out += "]: ";
  appendSanitized(out, body.message);
  out += '\n';
  if (body.unknownOutcome) out += "Outcome unknown: do not retry blindly\n";
  if (body.retryable) out += "Retryable: yes\n";
  if (!meta.requestId.empty()) {
    out += "Request ID: ";
    appendSanitized(out, meta.requestId);
    out += '\n';
  }
  appendHumanValue(out, body.details, "");
  appendHumanWarnings(out, warnings);
  return to.write(out);
}

}  // namespace vantrel::output
