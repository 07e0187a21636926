/*
 * Runs two constexpr field tables, one nested in the other, through decoding, encoding, sorted
 * writing and merging. JSON text becomes a Document, decodeRecord fills a fresh Sample from its
 * root under a policy, and encodeRecord or toValue takes records back to text or to a Value tree.
 * Expected results come from case tables or from the normalized tree of the same data, so streamed
 * and tree output check one another. A field's position in kSampleFields matters beyond decoding:
 * it sets the unsorted output order, the bits in Seen and the indexes that keyOrder returns.
 */
#include "platform/json_fields.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::json {
namespace {

struct Part {
  std::string Code;
  std::optional<std::int64_t> Count;
};

// Member order matters: several tests build a Sample with positional braces, so a member added in
// the middle shifts their values. It is independent of the order of the fields in kSampleFields.
struct Sample {
  std::string ID;
  std::optional<std::string> Note;
  bool Enabled = false;
  // A default that is not empty lets a test tell a member left alone from one reset to an empty
  // string.
  std::string Kind = "PLAIN";
  std::vector<std::string> Tags;
  std::optional<Part> Extra;
  std::vector<Part> Parts;
  std::optional<std::vector<std::string>> Aliases;
  std::string Secret;
};

// Condition for writing "secret". It looks at the whole record, so one field's output can depend
// on another field's value; it plays no part in decoding.
bool notSecretCode(const Sample& s) { return s.Kind != "SECRET"; }

// Used by kSampleFields for both "extra" and "parts", so its key rules and checks hold in the
// single record and in the list. An absent count is left out on output instead of being written as
// null.
inline constexpr auto kPartFields =
    fields<Part>(field("code", &Part::Code, Key::AnyCase, Read::Required).check(platform::isCodeWord),
                 field("count", &Part::Count, Key::AnyCase, Read::OrZero, Out::OmitAbsent));

// Adding or moving a field here changes the expected texts, the bit masks in the Seen test and the
// indexes in the key order test. With the default policy the smallest accepted object needs id,
// note and tags: two are Read::Required, and Read::Nullable lets note be null but not missing.
inline constexpr auto kSampleFields =
    fields<Sample>(field("id", &Sample::ID, Key::Exact, Read::Required).check(platform::isCanonicalID),
                   field("note", &Sample::Note, Key::Exact, Read::Nullable),
                   field("enabled", &Sample::Enabled, Key::AnyCase, Read::Optional),
                   field("kind", &Sample::Kind, Key::AnyCase, Read::Optional).check(platform::isCodeWord),
                   field("tags", &Sample::Tags, Key::Exact, Read::Required, Out::OmitEmpty),
                   record("extra", &Sample::Extra, kPartFields, Key::AnyCase, Read::OrZero, Out::OmitAbsent),
                   record("parts", &Sample::Parts, kPartFields, Key::AnyCase, Read::OrZero),
                   field("aliases", &Sample::Aliases, Key::AnyCase, Read::OrZero),
                   field("secret", &Sample::Secret, Key::AnyCase, Read::OrZero).writtenWhen(notSecretCode));

// The text has to be one valid JSON value, because the document is taken out of the result after a
// check that does not stop the test. The text is printed if parsing fails.
Document parsed(std::string_view text) {
  auto doc = Document::parse(text);
  EXPECT_TRUE(doc.ok()) << text;
  return std::move(doc).value();
}

// Gives nullopt for a refused record, whatever the reason, so callers can only tell acceptance
// from refusal. Text that does not parse is reported by parsed() instead.
std::optional<Sample> decode(std::string_view text, const Policy& policy = kAnswerPolicy) {
  Document doc = parsed(text);
  // Starts from a new record, so members the text does not set show their declared defaults.
  Sample s;
  if (!decodeRecord(doc.root(), kSampleFields, s, policy)) return std::nullopt;
  return s;
}

TEST(FieldTableTest, DecodeAppliesEachFieldsRules) {
  struct Case {
    const char* name;
    const char* json;
    bool ok;
  };
  // The refused objects mostly differ from an accepted one in a single point, which ties the
  // refusal to one rule. For example, "NOTE" alone fails because note asks for its exact key,
  // while "ENABLED" fills a field declared with Key::AnyCase.
  const Case cases[] = {
      {"all exact keys", R"({"id":"7","note":null,"tags":[]})", true},
      {"exact key missing", R"({"id":"7","tags":[]})", false},
      {"exact key only in other case", R"({"id":"7","NOTE":"n","tags":[]})", false},
      {"exact key also in other case", R"({"id":"7","note":null,"NOTE":"n","tags":[]})", true},
      {"other case fills an any-case field", R"({"id":"7","note":null,"tags":[],"ENABLED":true})", true},
      {"null where refused", R"({"id":null,"note":null,"tags":[]})", false},
      {"null where refused, optional key", R"({"id":"7","note":null,"tags":[],"enabled":null})", false},
      {"null where allowed", R"({"id":"7","note":null,"tags":[],"extra":null,"aliases":null})", true},
      {"wrong type", R"({"id":7,"note":null,"tags":[]})", false},
      {"wrong type in a list", R"({"id":"7","note":null,"tags":[1]})", false},
      {"wrong type of an unchecked field", R"({"id":"7","note":null,"tags":[],"secret":1})", false},
      {"failed check", R"({"id":"07","note":null,"tags":[]})", false},
      {"nested required member missing", R"({"id":"7","note":null,"tags":[],"extra":{}})", false},
      {"nested check", R"({"id":"7","note":null,"tags":[],"parts":[{"code":"ok"}]})", false},
      {"not an object", R"(["id"])", false},
      {"unknown members ignored", R"({"id":"7","note":null,"tags":[],"other":{"x":[]}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.json).has_value(), c.ok);
  }
}

TEST(FieldTableTest, MissingAndNullMembersKeepTheRecordsDefaults) {
  // Enabled, Kind and Aliases have no member here and must keep their defaults. "EXTRA" and "CODE"
  // show folded keys working at both levels.
  auto s = decode(R"({"ID":"1","id":"9","note":"n","tags":["a"],"EXTRA":{"CODE":"X","count":3},
                     "parts":[{"code":"A"},{"code":"B","count":null}]})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->ID, "9");  // the exact key wins over the folded one
  EXPECT_EQ(s->Note, "n");
  EXPECT_FALSE(s->Enabled);
  EXPECT_EQ(s->Kind, "PLAIN");
  ASSERT_TRUE(s->Extra);
  EXPECT_EQ(s->Extra->Code, "X");
  EXPECT_EQ(s->Extra->Count, 3);
  ASSERT_EQ(s->Parts.size(), 2u);
  // The second part sends a null count, which Read::OrZero accepts and leaves as an empty
  // optional.
  EXPECT_FALSE(s->Parts[1].Count);
  EXPECT_FALSE(s->Aliases);
}

TEST(FieldTableTest, TheLastMemberForAFieldCounts) {
  // Has three fields sent more than once, in mixed spellings: note ends with null, tags with
  // "TAGS", and extra with a record that has no count.
  auto s = decode(R"({"id":"1","NOTE":"fold","note":"exact","tags":["a"],"TAGS":["b","c"],"note":null,
                     "extra":{"code":"A","count":1},"Extra":{"code":"B"}})");
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->Note);  // null, the last member, leaves the fresh record's value
  // "TAGS" replaces the list from "tags" although the field is declared Key::Exact. The exact
  // spelling has to occur, but a later folded member can still supply the value.
  EXPECT_EQ(s->Tags, (std::vector<std::string>{"b", "c"}));
  ASSERT_TRUE(s->Extra);
  EXPECT_EQ(s->Extra->Code, "B");
  // The second "extra" replaces the first as a whole. Were the two merged, the count of 1 from the
  // first would still be here.
  EXPECT_FALSE(s->Extra->Count);
  EXPECT_TRUE(decode(R"({"id":"x","id":"1","note":null,"tags":[]})")) << "an earlier member that fails is replaced";
  // The reverse of the line before: a good value does not save the record when the last one fails
  // its check.
  EXPECT_FALSE(decode(R"({"id":"1","id":"x","note":null,"tags":[]})"));
  auto kind = decode(R"({"id":"1","note":null,"tags":[],"kind":"OTHER","KIND":null})");
  EXPECT_FALSE(kind) << "null is refused for this field";
}

TEST(FieldTableTest, PoliciesOverrideTheDeclaredKeyRules) {
  // Valid apart from the spelling of its keys, so it is refused by default on account of id, note
  // and tags, and accepted once no key has to be exact.
  const char* folded = R"({"ID":"7","Note":null,"TAGS":[]})";
  EXPECT_FALSE(decode(folded));
  EXPECT_TRUE(decode(folded, Policy{.exactKeys = Policy::Exact::None}));
  const char* nestedFolded = R"({"id":"7","note":null,"tags":[],"extra":{"CODE":"A"}})";
  EXPECT_TRUE(decode(nestedFolded));
  // Exact::All also reaches the nested table: "extra" is spelled exactly, and the record is
  // refused for "CODE" inside it.
  EXPECT_FALSE(decode(nestedFolded, Policy{.exactKeys = Policy::Exact::All}));
  struct Case {
    const char* name;
    const char* json;
    bool answer;  // under the answer policy
    bool file;    // under the file policy
  };
  // The same texts go through both policies. The last two cases show that the file policy counts
  // duplicates by field, so "tags" with "TAGS" is refused just like "tags" sent twice.
  const Case cases[] = {
      {"known members", R"({"id":"7","note":null,"tags":[]})", true, true},
      {"unknown member", R"({"id":"7","note":null,"tags":[],"other":1})", true, false},
      {"same key twice", R"({"id":"7","note":null,"tags":[],"tags":[]})", true, false},
      {"one field in two spellings", R"({"id":"7","note":null,"tags":[],"TAGS":[]})", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.json, kAnswerPolicy).has_value(), c.answer);
    EXPECT_EQ(decode(c.json, kFilePolicy).has_value(), c.file);
  }
}

TEST(FieldTableTest, SeenTellsSentFromExactFromNull) {
  Document doc = parsed(R"({"id":"7","note":null,"tags":[],"ENABLED":false})");
  Sample s;
  Seen seen;
  ASSERT_TRUE(decodeRecord(doc.root(), kSampleFields, s, kAnswerPolicy, &seen));
  // Being sent exactly does not depend on the value: note counts although it was null. Enabled was
  // sent as "ENABLED" and so was filled but not sent exactly.
  EXPECT_TRUE(seen.sentExactly(kSampleFields, &Sample::Note));
  EXPECT_FALSE(seen.sentExactly(kSampleFields, &Sample::Enabled));
  // Bit i stands for field i of the table, the lowest bit for id. Positions 0, 1, 2 and 4 were
  // sent; bit 3, kind, stays clear.
  EXPECT_EQ(seen.sent, 0b10111u);  // id, note, enabled, tags
  // Only bit 1 is set, for note. A null member is marked in both masks.
  EXPECT_EQ(seen.null, 0b0010u);
}

TEST(FieldTableTest, ListsAreAllOrNothing) {
  std::vector<Part> parts;
  // The Document is a temporary that lives to the end of the full expression, so it outlasts the
  // decodeList call that reads its root.
  EXPECT_TRUE(decodeList(parsed(R"([{"code":"A"},{"code":"B"}])").root(), kPartFields, parts));
  EXPECT_EQ(parts.size(), 2u);
  // parts still holds two records from the call before, so this also shows that a successful
  // decode replaces the list and does not append to it.
  EXPECT_TRUE(decodeList(parsed("[]").root(), kPartFields, parts));
  EXPECT_TRUE(parts.empty());
  // One bad element refuses the whole list: "b" fails the check on code. The contents of parts
  // after a refusal are not tested, so callers should not rely on them.
  EXPECT_FALSE(decodeList(parsed(R"([{"code":"A"},{"code":"b"}])").root(), kPartFields, parts));
  EXPECT_FALSE(decodeList(parsed(R"([{"code":"A"},null])").root(), kPartFields, parts));
  EXPECT_FALSE(decodeList(parsed("null").root(), kPartFields, parts));
  EXPECT_FALSE(decodeList(parsed("{}").root(), kPartFields, parts));
}

// Has a Secret that is not empty, so that its absence from the output can only come from
// notSecretCode and not from an empty value.
Sample secretKind() {
  Sample s;
  s.ID = "1";
  s.Kind = "SECRET";
  s.Secret = "s";
  return s;
}

TEST(FieldTableTest, OutputFollowsTheOmissionRules) {
  struct Case {
    const char* name;
    Sample record;
    const char* json;
  };
  // Covers the kinds of absence. An empty note is written as null, an empty tags list and an
  // absent extra are left out, and parts, which has no omission rule, is written as [].
  const Case cases[] = {
      {"empty record", Sample{},
       R"({"id":"","note":null,"enabled":false,"kind":"PLAIN","parts":[],"aliases":null,"secret":""})"},
      {"filled record",
       Sample{"1", "n", true, "PLAIN", {"a"}, Part{"X", 2}, {Part{"Y", std::nullopt}}, std::vector<std::string>{}, "s"},
       R"({"id":"1","note":"n","enabled":true,"kind":"PLAIN","tags":["a"],"extra":{"code":"X","count":2},)"
       R"("parts":[{"code":"Y"}],"aliases":[],"secret":"s"})"},
      {"conditional member left out", secretKind(),
       R"({"id":"1","note":null,"enabled":false,"kind":"SECRET","parts":[],"aliases":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encodeRecord(c.record, kSampleFields), c.json);
    // The tree route has to give the same text, member order included, which also shows that a
    // Value keeps the order in which members were added.
    EXPECT_EQ(encode(toValue(c.record, kSampleFields)), c.json);
    // Sorted: the normalized form of the same value, nested records and lists of them included.
    std::string sorted;
    Writer w(sorted);
    writeRecord(w, c.record, kSampleFields, Order::Sorted);
    EXPECT_EQ(sorted, encode(normalized(Value::parse(c.json))));
  }
}

// A writer with a text of its own for a record type writes that text in the record's place,
// in a member and in a list alike.
struct PartsAsText {
  ValueWriter values;
  void beginObject(std::size_t hint = 0) { values.beginObject(hint); }
  void endObject() { values.endObject(); }
  void beginArray(std::size_t hint = 0) { values.beginArray(hint); }
  void endArray() { values.endArray(); }
  void key(std::string_view name) { values.key(name); }
  void string(std::string_view text) { values.string(text); }
  void boolean(bool value) { values.boolean(value); }
  void integer(std::int64_t value) { values.integer(value); }
  void number(double value) { values.number(value); }
  void null() { values.null(); }
  // Taking a Part is what limits this to nested records: the Sample around them is still written
  // member by member.
  std::string text(const Part& p) const { return "part " + p.Code; }
};

TEST(FieldTableTest, AWriterMayShowARecordAsText) {
  // The braces for Aliases make an empty optional, written as null. A present but empty list needs
  // the vector type spelled out, as in the filled record above.
  const Sample s{"1", std::nullopt, false, "PLAIN", {}, Part{"X", 2}, {Part{"Y", 1}, Part{"Z", std::nullopt}}, {}, ""};
  PartsAsText w;
  writeRecord(w, s, kSampleFields, Order::Sorted);
  EXPECT_EQ(encode(w.values.value()),
            R"({"aliases":null,"enabled":false,"extra":"part X","id":"1","kind":"PLAIN","note":null,)"
            R"("parts":["part Y","part Z"],"secret":""})");
}

// A merge interleaves the keys of both records in the normalized form, nested records included.
TEST(FieldTableTest, SortedMergeIsTheNormalizedValueOfBoth) {
  const Sample filled{"1",
                      "n",
                      true,
                      "PLAIN",
                      {"b", "a"},
                      Part{"X", 2},
                      {Part{"Y", std::nullopt}, Part{"Z", -1}},
                      std::vector<std::string>{"q"},
                      "s"};
  const Part extra{"Q", 7};
  for (const Sample& s : {Sample{}, filled, secretKind()}) {
    SCOPED_TRACE(encodeRecord(s, kSampleFields));
    // Builds the expected value independently: the whole sample as a tree plus the one selected
    // member, count. The code "Q" of extra is not selected and must not appear.
    Value merged = toValue(s, kSampleFields);
    merged["count"] = 7;
    std::string mergedText;
    Writer m(mergedText);
    writeSortedMerge(m, s, kSampleFields, extra, kPartFields, kPartFields.select(&Part::Count));
    EXPECT_EQ(mergedText, encode(normalized(merged)));

    ValueWriter tree;
    // Swaps the roles: extra is written in full and the sample adds only id and parts. Sorting
    // puts code and count before them, whichever record comes first in the call.
    writeSortedMerge(tree, extra, kPartFields, s, kSampleFields, kSampleFields.select(&Sample::ID, &Sample::Parts));
    EXPECT_EQ(
        encode(tree.value()),
        encode(normalized(Value{{"code", "Q"}, {"count", 7}, {"id", s.ID}, {"parts", toValue(s.Parts, kPartFields)}})));
  }
}

TEST(FieldTableTest, KeyOrderIsTheKeysByteOrder) {
  // aliases, enabled, extra, id, kind, note, parts, secret, tags
  constexpr auto order = keyOrder(kSampleFields);
  // Entry i is the table index of the key in sorted place i: "aliases" sorts first and is field 7,
  // "tags" sorts last and is field 4.
  EXPECT_EQ(order, (std::array<std::size_t, 9>{7, 2, 5, 0, 3, 1, 6, 8, 4}));
  // Upper case sorts before lower case in bytes, 0x42 before 0x62, so "B" at index 1 comes first.
  constexpr auto upper = keyOrder(fields<Part>(field("b", &Part::Code), field("B", &Part::Count)));
  EXPECT_EQ(upper, (std::array<std::size_t, 2>{1, 0}));
}

TEST(FieldTableTest, DecodedRecordsWriteBackAsRead) {
  // Sets the members of both tables, in table order, so that no omission rule applies and the
  // order of the text is the order of the output.
  const char* text = R"({"id":"12","note":"caf\u00e9 <&>","enabled":true,"kind":"A_B","tags":["x","y"],)"
                     R"("extra":{"code":"E","count":-4},"parts":[],"aliases":["q"],"secret":"line\nbreak"})";
  auto s = decode(text);
  ASSERT_TRUE(s);
  const std::string written = encodeRecord(*s, kSampleFields);
  EXPECT_EQ(written, encode(parsed(text).root().toValue()));
  EXPECT_EQ(encodeRecord(*s, kSampleFields, Writer::Escape::Html), encodeEscaped(toValue(*s, kSampleFields)));
}

struct Labelled {
  platform::TextList Labels;
  std::optional<platform::TextList> More;
};

inline constexpr auto kLabelledFields =
    fields<Labelled>(field("labels", &Labelled::Labels, Key::Exact, Read::Required, Out::OmitEmpty),
                     field("more", &Labelled::More, Key::AnyCase, Read::OrZero));

// A list of texts in one block reads and writes as a vector of strings does: escapes decoded,
// anything but an array of strings refused, empty texts and an empty list kept apart.
TEST(FieldTableTest, TextListsReadAndWriteAsListsOfTexts) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<std::string> labels;
    const char* written;
  };
  const Case cases[] = {
      {R"({"labels":["a","","caf\u00e9 \"q\"","\ud800x","a"],"more":["m"]})",
       true,
       {"a", "", "caf\u00e9 \"q\"", "\uFFFDx", "a"},
       "{\"labels\":[\"a\",\"\",\"caf\u00e9 \\\"q\\\"\",\"\uFFFDx\",\"a\"],\"more\":[\"m\"]}"},
      {R"({"labels":[],"more":null})", true, {}, R"({"more":null})"},
      {R"({"labels":["a",null]})", false, {}, ""},
      {R"({"labels":["a",1]})", false, {}, ""},
      {R"({"labels":"a"})", false, {}, ""},
      {R"({"labels":null})", false, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Document doc = parsed(c.text);
    Labelled l;
    ASSERT_EQ(decodeRecord(doc.root(), kLabelledFields, l), c.ok);
    // A refused record's contents are not looked at; only the refusal counts.
    if (!c.ok) continue;
    EXPECT_EQ(l.Labels.strings(), c.labels);
    ASSERT_EQ(l.Labels.size(), c.labels.size());
    for (std::size_t i = 0; i < c.labels.size(); ++i) EXPECT_EQ(l.Labels[i], c.labels[i]);
    EXPECT_EQ(l.Labels, platform::TextList(c.labels));
    EXPECT_EQ(encodeRecord(l, kLabelledFields), c.written);
    EXPECT_EQ(encode(toValue(l, kLabelledFields)), c.written);
  }
}

}  // namespace
}  // namespace vantrel::json
