/*
 * Holds the flags defined on a command and turns their text into typed values. Registering a flag
 * stores its default twice, as a value for the program and as text for help, and gives the set
 * ownership. Setting it later replaces the value, or extends the list, and marks the flag changed,
 * so the default stays readable until then. Lookups scan in order of registration.
 */
#include <algorithm>

#include "cli/command.h"
#include "cli/duration.h"
#include "cli/values.h"

namespace vantrel::cli {

Flag::Flag(std::string name, char shorthand, FlagKind kind, std::string usage)
    : name_(std::move(name)), shorthand_(shorthand), kind_(kind), usage_(std::move(usage)) {}

Status Flag::set(std::string_view text) {
  switch (kind_) {
    case FlagKind::String:
      // A repeated flag overwrites here, so the last occurrence wins.
      str_ = std::string(text);
      break;
    case FlagKind::Bool: {
      Result<bool> v = parseBool(text);
      // Leaving before the assignment keeps the previous value and `changed_` as they were; the
      // integer and duration cases follow the same order.
      if (!v) return v.error();
      bool_ = *v;
      break;
    }
    case FlagKind::Int: {
      Result<std::int64_t> v = parseInt(text);
      if (!v) return v.error();
      int_ = *v;
      break;
    }
    case FlagKind::Duration: {
      Result<std::chrono::nanoseconds> v = parseDuration(text);
      if (!v) return v.error();
      duration_ = *v;
      break;
    }
    case FlagKind::StringArray:
      // The text goes in whole, commas included, unlike in the slice case.
      list_.emplace_back(text);
      break;
    case FlagKind::StringSlice:
      // An empty value adds nothing; otherwise every comma separates two values.
      for (std::size_t start = 0; !text.empty();) {
        std::size_t comma = text.find(',', start);
        // With no comma left, the count computed from npos still covers the remaining text. "a,,b"
        // adds "a", an empty string and "b", and "a," adds "a" and an empty string.
        list_.emplace_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
      break;
  }
  // Also reached when an empty list value added nothing or the text equals the default: the flag
  // still counts as given.
  changed_ = true;
  return nullptr;
}

namespace {

// Each flag lives in its own heap object, so the returned reference stays valid when the vector
// grows.
Flag& add(std::vector<std::unique_ptr<Flag>>& flags, std::unique_ptr<Flag> flag) {
  flags.push_back(std::move(flag));
  return *flags.back();
}

}  // namespace

Flag& FlagSet::addString(const std::string& name, const std::string& def, const std::string& usage, char shorthand) {
  auto f = std::make_unique<Flag>(name, shorthand, FlagKind::String, usage);
  f->str_ = def;
  f->defaultText_ = def;
  return add(flags_, std::move(f));
}

Flag& FlagSet::addBool(const std::string& name, bool def, const std::string& usage, char shorthand) {
  auto f = std::make_unique<Flag>(name, shorthand, FlagKind::Bool, usage);
  f->bool_ = def;
  f->defaultText_ = def ? "true" : "false";
  return add(flags_, std::move(f));
}

Flag& FlagSet::addInt(const std::string& name, std::int64_t def, const std::string& usage, char shorthand) {
  auto f = std::make_unique<Flag>(name, shorthand, FlagKind::Int, usage);
  f->int_ = def;
  f->defaultText_ = std::to_string(def);
  return add(flags_, std::move(f));
}

Flag& FlagSet::addDuration(const std::string& name, std::chrono::nanoseconds def, const std::string& usage,
                           char shorthand) {
  auto f = std::make_unique<Flag>(name, shorthand, FlagKind::Duration, usage);
  f->duration_ = def;
  // Stored in the formatter's spelling, so a default of 90 seconds is shown as "1m30s".
  f->defaultText_ = formatDuration(def);
  return add(flags_, std::move(f));
}

Flag& FlagSet::addStringArray(const std::string& name, const std::string& usage, char shorthand) {
  auto f = std::make_unique<Flag>(name, shorthand, FlagKind::StringArray, usage);
  f->defaultText_ = "[]";
  return add(flags_, std::move(f));
}

Flag& FlagSet::addStringSlice(const std::string& name, const std::string& usage, char shorthand) {
  auto f = std::make_unique<Flag>(name, shorthand, FlagKind::StringSlice, usage);
  f->defaultText_ = "[]";
  return add(flags_, std::move(f));
}

Flag* FlagSet::lookup(std::string_view name) const {
  for (const auto& f : flags_)
    if (f->name() == name) return f.get();
  return nullptr;
}

Flag* FlagSet::lookupShort(char shorthand) const {
  // Zero marks a flag without a shorthand; without this test it would match the first such flag.
  if (shorthand == 0) return nullptr;
  for (const auto& f : flags_)
    if (f->shorthand() == shorthand) return f.get();
  return nullptr;
}

std::vector<Flag*> FlagSet::sorted() const {
  std::vector<Flag*> out;
  for (const auto& f : flags_) out.push_back(f.get());
  // The pointers are borrowed from the set, whose own order of registration is left untouched.
  std::stable_sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  return out;
}

}  // namespace vantrel::cli
