#pragma once
// The JSON Lines form of a command's result: one line per element of the data's list, then one
// line per warning; no envelope.
#include <string>
#include <vector>

#include "output/envelope.h"
#include "platform/io.h"
#include "platform/json.h"

namespace vantrel::output {

// The data lines of a plain value, each a one-line JSON document with a line feed: the elements
// of the first list found under the list keys, each with its keys sorted at every level (a list
// under `runners` goes on to the later keys, so external runners follow the runners); without
// such a list, the value itself as it is given.
void appendJsonlLines(io::PieceBuffer& out, const json::Value& data);
// Whether appendJsonlLines finds a list in `data` to give its lines (else it writes the value).
bool hasJsonlList(const json::Value& data);
// One line per element of `list`, with its keys sorted at every level (nothing for a non-list).
void appendJsonlElements(io::PieceBuffer& out, const json::Value& list);
// One line per warning, {"code","message","type":"warning"}, code and message even when empty.
void appendJsonlWarnings(std::string& out, const std::vector<Warning>& warnings);

// The data lines of `data`, then the warning lines, written in pieces (nothing when empty).
Status writeJSONL(io::Writer& w, const Data& data, const std::vector<Warning>& warnings);

}  // namespace vantrel::output
