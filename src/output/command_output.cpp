#include "output/command_output.h"

#include "output/human.h"
#include "output/jsonl.h"

namespace vantrel::output {

namespace {

struct Renderers {
  RunnerMetricsHuman runnerMetrics;
  ScalingPolicyHuman scalingPolicy;
};

Renderers& renderers() {
  static Renderers r;
  return r;
}

// Lets a registered renderer write into the text being assembled.
class AppendWriter final : public io::Writer {
 public:
  explicit AppendWriter(std::string& out) : out_(out) {}
  Status write(std::string_view bytes) override {
    out_.append(bytes);
    return nullptr;
  }

 private:
  std::string& out_;
};

// The data part of a human success.
Status appendHumanData(std::string& out, Data& data) {
  const Renderers& r = renderers();
  if (data.kind == DataKind::RunnerMetrics && r.runnerMetrics) {
    AppendWriter w(out);
    return r.runnerMetrics(w, data);
  }
  if (data.kind == DataKind::ScalingPolicy && r.scalingPolicy) {
    appendHumanValue(out, r.scalingPolicy(data), "");
    return nullptr;
  }
  // The renderer sorts keys itself, so the data need not be normalized into a copy first.
  appendHumanValue(out, summarizeRunnerWatchdogs(data.value), "");
  return nullptr;
}

Status writeSuccess(io::Writer& to, const std::string& mode, SuccessEnvelope& envelope) {
  if (mode == "json") return WriteResult(to, envelope);
  if (mode == "jsonl") {
    if (envelope.data.kind == DataKind::RunnerMetrics) {
      return writeJSONL(to, runnerMetricsJSONLData(envelope.data.value), envelope.warnings);
    }
    return writeJSONL(to, envelope.data.value, envelope.warnings);
  }

  std::string out;
  appendSanitized(out, envelope.command);
  out += '\n';
  if (Status err = appendHumanData(out, envelope.data)) return err;
  appendHumanWarnings(out, envelope.warnings);
  return to.write(out);
}

// Keeps the data of the last success written. A command writes one result and the process
// exits right after; destroying a tree of a few thousand records node by node took longer than
// encoding it. The next success, if any, frees the previous data.
void keepUntilExit(Data data) {
  static auto* kept = new Data();  // never deleted, so still reachable at exit
  *kept = std::move(data);
}

}  // namespace

void registerRunnerMetricsHuman(RunnerMetricsHuman render) { renderers().runnerMetrics = std::move(render); }

void registerScalingPolicyHuman(ScalingPolicyHuman human) { renderers().scalingPolicy = std::move(human); }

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
