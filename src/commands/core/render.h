#pragma once
// The only way commands emit their outcome: one success envelope or one error envelope.
#include <string>
#include <vector>

#include "commands/core/errors.h"
#include "output/envelope.h"
#include "platform/io.h"

namespace vantrel::commands::core {

// The meta of a success envelope: schema "1", this build's version, API version "1".
output::Meta successMeta();

// Writes the command's data and warnings. On the command output the envelope is rendered in
// the selected mode; on any other writer it is written as JSON.
Status writeSuccess(io::Writer& w, const std::string& command, output::Data data,
                    std::vector<output::Warning> warnings = {});
// Routes a caller-built success envelope (doctor sets `ok` itself) like writeSuccess does.
Status writeEnvelope(io::Writer& w, output::SuccessEnvelope envelope);
// Writes a command error.
Status writeTypedError(io::Writer& w, const CliError& err);

}  // namespace vantrel::commands::core
