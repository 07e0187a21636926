#pragma once
// What a command hands to the output as its data: a payload that writes itself in each output
// form. The output knows no command; data with a form of its own brings it along.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/io.h"
#include "platform/json.h"

namespace vantrel::output {

// A command's data, complete and checked before it is handed over. Its forms only append text
// and cannot fail: they append to a buffer that the output writes in pieces as it fills, so
// only the writer can fail, and a payload that cuts its text where it may (after each record,
// say) never holds its whole text.
class Payload {
 public:
  virtual ~Payload() = default;

  // The `data` value of the JSON envelope: one compact JSON text, "<", ">" and "&" unescaped.
  virtual void appendJson(io::PieceBuffer& out) const = 0;
  // The data lines of the JSON Lines form, each ending with a line feed; possibly none.
  virtual void appendJsonl(io::PieceBuffer& out) const = 0;
  // The human form, written after the command line.
  virtual void appendHuman(io::PieceBuffer& out) const = 0;
};

enum class Form : std::uint8_t { Json, Jsonl, Human };
// One form of a payload as one text (the envelope as a value, tests).
std::string formText(const Payload& payload, Form form);

// A plain JSON value in the generic forms: JSON writes it unchanged, JSON Lines gives a line per
// element of its first list (appendJsonlLines), the human form is humanValue's.
class ValuePayload : public Payload {
 public:
  explicit ValuePayload(json::Value value) : value_(std::move(value)) {}

  const json::Value& value() const { return value_; }

  void appendJson(io::PieceBuffer& out) const override;
  void appendJsonl(io::PieceBuffer& out) const override;
  void appendHuman(io::PieceBuffer& out) const override;

 private:
  json::Value value_;
};

// The data of a success envelope. Shared, so an envelope stays cheap to copy; the payload never
// changes once made. Without a payload the data is null.
class Data {
 public:
  Data() = default;
  Data(json::Value value);  // NOLINT: implicit, plain data is the usual case
  explicit Data(std::shared_ptr<const Payload> payload) : payload_(std::move(payload)) {}

  const Payload& payload() const;

 private:
  std::shared_ptr<const Payload> payload_;
};

}  // namespace vantrel::output
