#include "output/payload.h"

#include "output/human.h"
#include "output/json_text.h"
#include "output/jsonl.h"

namespace vantrel::output {

std::string formText(const Payload& payload, Form form) {
  io::StringWriter w;
  io::PieceBuffer out(w);
  switch (form) {
    case Form::Json:
      payload.appendJson(out);
      break;
    case Form::Jsonl:
      payload.appendJsonl(out);
      break;
    case Form::Human:
      payload.appendHuman(out);
      break;
  }
  (void)out.finish();  // a string writer does not fail
  return w.text();
}

void ValuePayload::appendJson(io::PieceBuffer& out) const { output::appendJson(out, value_, false); }

void ValuePayload::appendJsonl(io::PieceBuffer& out) const { appendJsonlLines(out, value_); }

// The renderer sorts keys itself, so the value need not be normalized into a copy first.
void ValuePayload::appendHuman(io::PieceBuffer& out) const { appendHumanValue(out, value_, ""); }

Data::Data(json::Value value) : payload_(std::make_shared<ValuePayload>(std::move(value))) {}

const Payload& Data::payload() const {
  static const ValuePayload kNull{nullptr};
  return payload_ ? *payload_ : kNull;
}

}  // namespace vantrel::output
