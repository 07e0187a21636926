#include "output/payload.h"

#include "output/human.h"
#include "output/json_text.h"
#include "output/jsonl.h"

namespace vantrel::output {

void ValuePayload::appendJson(std::string& out) const { output::appendJson(out, value_, false); }

void ValuePayload::appendJsonl(std::string& out) const { appendJsonlLines(out, value_); }

// The renderer sorts keys itself, so the value need not be normalized into a copy first.
void ValuePayload::appendHuman(std::string& out) const { appendHumanValue(out, value_, ""); }

Data::Data(json::Value value) : payload_(std::make_shared<ValuePayload>(std::move(value))) {}

const Payload& Data::payload() const {
  static const ValuePayload kNull{nullptr};
  return payload_ ? *payload_ : kNull;
}

}  // namespace vantrel::output
