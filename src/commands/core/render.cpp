/*
 * Wraps a command's outcome in an envelope and sends it down one of two paths. A CommandOutput,
 * recognised by dynamic_cast, renders the envelope itself, while other writers go through the
 * plain output functions. writeSuccess ends in writeEnvelope for that choice, and writeTypedError
 * makes the same choice for failures.
 */
#include "commands/core/render.h"

#include "output/command_output.h"
#include "version/version.h"

namespace vantrel::commands::core {

output::Meta successMeta() {
  output::Meta meta;
  meta.schemaVersion = "1";
  meta.cliVersion = version::Current().Version;
  meta.apiVersion = "1";
  return meta;
}

Status writeEnvelope(io::Writer& w, output::SuccessEnvelope envelope) {
  if (auto* out = dynamic_cast<output::CommandOutput*>(&w)) return out->success(std::move(envelope));
  return output::WriteResult(w, envelope);
}

Status writeSuccess(io::Writer& w, const std::string& command, output::Data data,
                    std::vector<output::Warning> warnings) {
  output::SuccessEnvelope envelope;
  envelope.ok = true;
  envelope.command = command;
  envelope.data = std::move(data);
  envelope.meta = successMeta();
  envelope.warnings = std::move(warnings);
  return writeEnvelope(w, std::move(envelope));
}

Status writeTypedError(io::Writer& w, const CliError& err) {
  output::ErrorBody body;
  body.type = err.typ;
  body.code = err.code;
  body.message = err.message();
  body.retryable = false;
  // Derived from the exit code alone, so changing err.exit before this call changes the flag too.
  body.unknownOutcome = err.exit == exitcode::UnknownOutcome;
  // Starting from an empty object means absent or non-object details still give an object.
  body.details = json::Value::object();
  if (err.details && err.details->is_object()) {
    // A details map is written with its keys sorted; the values keep their own form.
    for (auto it = err.details->begin(); it != err.details->end(); ++it)
      json::insertSorted(body.details, it.key(), it.value());
  }
  // Built here because successMeta would also set apiVersion.
  output::Meta meta;
  meta.schemaVersion = "1";
  meta.cliVersion = version::Current().Version;
  if (auto* out = dynamic_cast<output::CommandOutput*>(&w)) return out->failure(err.command, body, meta, {});
  return output::WriteError(w, err.command, body, meta, {});
}

}  // namespace vantrel::commands::core
