/*
 * Renders JSON data as indented "Label: value" text for people. `HumanRenderer` walks a finished
 * value, while `HumanWriter` is driven by begin, end and scalar calls and keeps a stack of open
 * levels; it hands complete maps and lists to the renderer. Both lay out labels, list marks and
 * "(none)" alike, so a change of layout belongs in both. Strings and labels are sanitized on the
 * way in, and a piece buffer is cut only after a finished line.
 */
#include "output/human.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "output/json_text.h"

namespace vantrel::output {

namespace {

// Fixed labels that win over the computed ones.
const std::pair<std::string_view, std::string_view> kHumanLabels[] = {
    {"monitoringEnabled", "Show in dashboard"},
    {"metricsConnectionId", "Metrics destination ID"},
    {"metricsConnectionName", "Metrics destination"},
    {"github", "GitHub"},
};

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  // The form with both ends also compares lengths, so "id" does not match "idx". 32 is the
  // distance between the ASCII cases.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return (isUpper(x) ? x + 32 : x) == (isUpper(y) ? y + 32 : y); });
}

void appendScalar(std::string& out, const json::Value& v) {
  if (v.is_string()) {
    appendSanitized(out, v.get_ref<const std::string&>());
  } else if (v.is_number_integer()) {
    out += scalarText(v);  // digits only
  } else {
    appendSanitized(out, scalarText(v));
  }
}

// One rendering pass. Lists of records repeat one shape, so key order and labels are worked out
// once per shape.
class HumanRenderer {
 public:
  // `pieces` is null when the target is a plain string; then nothing is cut and the whole text
  // collects in `out`.
  HumanRenderer(std::string& out, const ShownAsText* shownAs, io::PieceBuffer* pieces = nullptr)
      : out_(out), shownAs_(shownAs), pieces_(pieces) {}

  void value(const json::Value& v, const std::string& indent, std::size_t depth) {
    if (v.is_object()) {
      object(v, indent, depth);
    } else if (v.is_array()) {
      list(v, indent, depth);
    } else if (!v.is_null()) {
      out_ += indent;
      appendScalar(out_, v);
      out_ += '\n';
    }
  }

 private:
  // {"retryCount":3,"tags":[]} gives the line "Retry Count: 3" and the line "Tags:", followed by
  // "(none)" two spaces further in.
  void object(const json::Value& v, const std::string& indent, std::size_t depth) {
    // Nested values ask for their own orders at `depth + 1` while this loop still uses the
    // reference, so the order for this depth must stay in place until the loop ends.
    KeyOrder::Order& order = keys_.of(v, depth);
    if (order.fresh) {
      // `extra` runs parallel to `keys`, so one position from `index` finds both the member and
      // its label.
      for (const std::string& key : order.keys) order.extra.push_back(sanitizeHuman(humanLabel(key)));
    }
    std::string inner;
    for (std::size_t position : order.index) {
      const json::Value& val = memberAt(v, position).second;
      if (val.is_null()) continue;
      out_ += indent;
      out_ += order.extra[position];
      const std::string* text = val.is_structured() ? textFor(val) : nullptr;
      if (val.is_structured() && text == nullptr) {
        out_ += ":\n";
        if (inner.empty()) inner = indent + "  ";
        value(val, inner, depth + 1);
      } else {
        out_ += ": ";
        if (text != nullptr) {
          appendSanitized(out_, *text);
        } else {
          appendScalar(out_, val);
        }
        out_ += '\n';
      }
      mayCut();
    }
  }

  void list(const json::Value& v, const std::string& indent, std::size_t depth) {
    if (v.empty()) {
      out_ += indent;
      out_ += "(none)\n";
      return;
    }
    std::string inner = indent + "  ";
    for (const json::Value& e : v) {
      out_ += indent;
      if (e.is_structured()) {
        out_ += "-\n";
        value(e, inner, depth + 1);
      } else {
        out_ += "- ";
        appendScalar(out_, e);
        out_ += '\n';
      }
      mayCut();
    }
  }

  const std::string* textFor(const json::Value& v) const {
    if (shownAs_ == nullptr) return nullptr;
    // Looked up by address, so the map must hold pointers to the very nodes being rendered; an
    // equal copy is not found.
    auto it = shownAs_->find(&v);
    return it == shownAs_->end() ? nullptr : &it->second;
  }

  void mayCut() {
    if (pieces_ != nullptr) pieces_->cut();
  }

  std::string& out_;
  const ShownAsText* shownAs_;
  io::PieceBuffer* pieces_;
  KeyOrder keys_;
};

}  // namespace

json::Value normalized(const json::Value& v) { return json::normalized(v); }

std::string humanLabel(std::string_view key) {
  for (const auto& [k, label] : kHumanLabels) {
    if (k == key) return std::string(label);
  }
  std::string spaced;
  spaced.reserve(key.size() + 4);
  for (std::size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (c == '_' || c == '-') {
      spaced.push_back(' ');
      continue;
    }
    // A space goes in only where a lower-case letter meets an upper-case one. "organizationId"
    // becomes "organization Id" and ends as "Organization ID", while "HTTPServer" stays one word.
    if (isUpper(c) && i > 0 && isLower(key[i - 1])) spaced.push_back(' ');
    spaced.push_back(c);
  }

  std::string out;
  bool first = true;
  std::size_t pos = 0;
  while (pos < spaced.size()) {
    std::size_t end = spaced.find(' ', pos);
    if (end == std::string::npos) end = spaced.size();
    std::string word = spaced.substr(pos, end - pos);
    pos = end + 1;
    // Neighboring separators leave empty words: "a__b" splits into "a", "" and "b" and gives "A
    // b". Skipping them also keeps `first` true after a leading separator.
    if (word.empty()) continue;
    if (equalsIgnoreCase(word, "id")) {
      word = "ID";
    } else if (first && isLower(word[0])) {
      word[0] = static_cast<char>(word[0] - 32);
    }
    if (!first) out.push_back(' ');
    out += word;
    first = false;
  }
  return out;
}

std::string scalarText(const json::Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  // The longest 64-bit number takes 20 characters, sign included, so the conversion always fits.
  char buf[24];
  if (v.is_number_integer()) {
    // Unsigned values are read as such, since those above 9223372036854775807 do not fit the
    // signed type.
    auto res = v.is_number_unsigned() ? std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>())
                                      : std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
    return std::string(buf, res.ptr);
  }
  return json::encode(v);
}

void appendHumanValue(std::string& out, const json::Value& v, std::string_view indent, const ShownAsText* shownAs) {
  HumanRenderer(out, shownAs).value(v, std::string(indent), 0);
}

void appendHumanValue(io::PieceBuffer& out, const json::Value& v, std::string_view indent, const ShownAsText* shownAs) {
  // The renderer appends through the reference to the buffer's text and cuts through the pointer,
  // so both must belong to the same buffer.
  HumanRenderer(out.text(), shownAs, &out).value(v, std::string(indent), 0);
}

Status humanValue(io::Writer& w, const json::Value& v, std::string_view indent) {
  std::string out;
  appendHumanValue(out, v, indent);
  // Null and an empty map produce no text, and then the writer is not called at all.
  if (out.empty()) return nullptr;
  return w.write(out);
}

void HumanWriter::scalarLine() { lineStart("- ", ": "); }

std::size_t HumanWriter::openLine() {
  // At the top there is no line to open, so the content starts at indent 0; below it, content sits
  // two spaces deeper than its parent.
  if (levels_.empty()) return 0;
  lineStart("-\n", ":\n");
  return levels_.back().indent + 2;
}

void HumanWriter::lineStart(std::string_view listMark, std::string_view afterLabel) {
  if (levels_.empty()) return;
  Level& level = levels_.back();
  text_.append(level.indent, ' ');
  if (level.list) {
    text_ += listMark;
    // Recorded only for lists, where `endArray` needs to know whether an element was written.
    level.any = true;
  } else {
    text_ += label(key_);
    text_ += afterLabel;
  }
}

void HumanWriter::endLine() {
  text_ += '\n';
  out_.cut();
}

// The search starts just after the last hit, because records repeat their keys in the same order.
// With "name" and "id" stored and `next_` at 2, the next "name" is found at once at 2 % 2 = 0. The
// reference holds only until the next call, which may grow the vector or overwrite `scratch_`.
const std::string& HumanWriter::label(std::string_view key) {
  const std::size_t n = labels_.size();
  for (std::size_t tried = 0; tried < n; ++tried) {
    const std::size_t at = (next_ + tried) % n;
    if (labels_[at].first == key) {
      next_ = at + 1;
      return labels_[at].second;
    }
  }
  if (n >= 256) {  // the keys of a large map: not kept
    scratch_ = sanitizeHuman(humanLabel(key));
    return scratch_;
  }
  labels_.emplace_back(std::string(key), sanitizeHuman(humanLabel(key)));
  next_ = labels_.size();
  return labels_.back().second;
}

void HumanWriter::beginObject(std::size_t) {
  // The parent's line must be written before the new level is pushed, because `openLine` works on
  // the last level.
  const std::size_t indent = openLine();
  levels_.push_back({false, indent, false});
}

void HumanWriter::endObject() { levels_.pop_back(); }

void HumanWriter::beginArray(std::size_t) {
  const std::size_t indent = openLine();
  levels_.push_back({true, indent, false});
}

void HumanWriter::endArray() {
  // Copied, because `pop_back` destroys the element.
  const Level level = levels_.back();
  levels_.pop_back();
  if (!level.any) {
    text_.append(level.indent, ' ');
    text_ += "(none)";
    endLine();
  }
}

void HumanWriter::string(std::string_view text) {
  scalarLine();
  appendSanitized(text_, text);
  endLine();
}

void HumanWriter::boolean(bool value) {
  scalarLine();
  text_ += value ? "true" : "false";
  endLine();
}

void HumanWriter::integer(std::int64_t value) {
  scalarLine();
  char buf[24];
  text_.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
  endLine();
}

// The parameter hides the method of the same name, hence `this->`.
void HumanWriter::number(double value) { this->value(json::Value(value)); }

void HumanWriter::null() {
  // Left out of a map and of the top; a list shows it.
  if (levels_.empty() || !levels_.back().list) return;
  scalarLine();
  text_ += "null";
  endLine();
}

void HumanWriter::value(const json::Value& v) {
  if (v.is_null()) {
    null();
  } else if (!v.is_structured()) {
    scalarLine();
    appendScalar(text_, v);
    endLine();
  } else {
    const std::size_t indent = openLine();
    // The mark or label is already written, so the renderer starts at depth 0 with the deeper
    // indent.
    HumanRenderer(text_, nullptr, &out_).value(v, std::string(indent, ' '), 0);
  }
}

void appendHumanWarnings(std::string& out, const std::vector<Warning>& warnings) {
  for (const Warning& warning : warnings) {
    out += "Warning [";
    appendSanitized(out, warning.code);
    out += "]: ";
    appendSanitized(out, warning.message);
    out += '\n';
  }
}

Status humanWarnings(io::Writer& w, const std::vector<Warning>& warnings) {
  std::string out;
  appendHumanWarnings(out, warnings);
  // Without warnings there is no text and no write.
  if (out.empty()) return nullptr;
  return w.write(out);
}

}  // namespace vantrel::output
