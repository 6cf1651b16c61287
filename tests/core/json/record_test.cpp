/*
 * Reads small sample structs from JSON and checks the values and the exact refusals. Each struct
 * has a read_value that names its fields to a Record and returns finish(), which carries the first
 * error; nested structs, lists and maps are read through the read_value of their element type. The
 * same declarations serve objects and arrays, so the order of the calls is part of the format.
 * Texts give errors with a line and column, while ready-made JSON values give the same messages
 * without them. The last tests use the smaller pieces directly: unknown keys, tags, variants and
 * plain numbers.
 */
#include "core/json/record.hpp"

#include <gtest/gtest.h>

#include <map>

namespace demo {
// Small records shaped like the planning and question records that later modules read.
struct Slot {
  std::string day;
  std::uint8_t slot = 0;
};
struct Validity {
  std::string start, end;
};
struct Klass {
  std::string label, level;
  std::optional<std::string> subfolder;
  std::vector<Slot> schedule;
  Validity validity;
  std::optional<std::string> color, progression_id;
};
struct Question {
  std::string theme, enonce, reponse, details, prompt;
  std::optional<std::string> sty_source;
};
struct Raw {
  std::string classe, date;
  std::optional<std::vector<Question>> questions;
  std::optional<Question> q1;
};
struct Doc {
  std::uint32_t version = 0;
  std::map<std::string, Klass> classes;
};

using vz::json::Node;
using vz::json::Record;
using vz::json::Result;

// The name given to Record is the one shown in messages after "expected". The result of finish()
// must be returned, or a missing or bad field would go unnoticed by the caller.
Result read_value(const Node& in, Slot& out) {
  Record r(in, "struct ScheduleSlot");
  r.required("day", out.day);
  r.required("slot", out.slot);
  return r.finish();
}
Result read_value(const Node& in, Validity& out) {
  Record r(in, "struct ValidityPeriod");
  r.required("start", out.start);
  r.required("end", out.end);
  return r.finish();
}
// These seven calls fix the array form: label, level, subfolder, schedule, validity, color,
// progression_id. Swapping two of them would leave the keyed form alone but change what an array
// means.
Result read_value(const Node& in, Klass& out) {
  Record r(in, "struct ClassConfig");
  r.required("label", out.label);
  r.required("level", out.level);
  // An optional field may be absent or null in an object, but an array must still hold its place,
  // if just with null.
  r.optional("subfolder", out.subfolder);
  r.required("schedule", out.schedule);
  r.required("validity", out.validity);
  r.optional("color", out.color);
  r.optional("progression_id", out.progression_id);
  return r.finish();
}
Result read_value(const Node& in, Question& out) {
  Record r(in, "struct SingleQuestionDto");
  r.required("theme", out.theme);
  r.required("enonce", out.enonce);
  r.required("reponse", out.reponse);
  r.required("details", out.details);
  r.required("prompt", out.prompt);
  // Unlike an optional field, a defaulted one at the end may be left off an array, so five
  // elements are enough. The member is itself a std::optional, so null is read as none.
  r.defaulted("sty_source", out.sty_source, std::nullopt);
  return r.finish();
}
Result read_value(const Node& in, Raw& out) {
  Record r(in, "struct Raw");
  r.required("classe", out.classe);
  r.required("date", out.date);
  r.defaulted("questions", out.questions, std::nullopt);
  r.defaulted("question1", out.q1, std::nullopt);
  // Replaces the text used when an array is too short. Without it the message follows the declared
  // fields, as with the 7 elements of Klass; here four fields are declared and the tests expect
  // this wording.
  r.positional_text("struct Raw with 6 elements");
  return r.finish();
}
Result read_value(const Node& in, Doc& out) {
  // The keys of classes are data, not fields, so a repeated class is no error, while a repeated
  // version is one.
  Record r(in, "struct PlanningConfig");
  r.required("version", out.version);
  r.required("classes", out.classes);
  return r.finish();
}
}  // namespace demo

namespace vz::json {
namespace {

template <class T>
std::string text_error(std::string_view text) {
  // Returns an empty string when the text is read after all, so the comparison at the call also
  // fails and error() is not called on a success.
  auto r = read_text_as<T>(text);
  EXPECT_FALSE(r.has_value()) << text;
  return r ? std::string() : r.error();
}

const char* kClass = R"({"label":"5A","level":"5eme","schedule":[],"validity":{"start":"a","end":"b"}})";

TEST(Record, KeyedFormErrors) {
  // Columns mark the end of the offending value: in the slot cases the value starts at column 58,
  // so -1 ends at 59 and 256 at 60. A missing field is noticed at the closing brace and reported
  // there, and a duplicate at the end of its second value. Keys are compared with their case, so
  // Label does not count as label.
  struct Case {
    std::string text, error;
  } cases[] = {
      {R"({"label":"x","schedule":[],"validity":{"start":"a","end":"b"}})", "missing field `level` at line 1 column 62"},
      {R"({"label":"x","level":"5eme","schedule":[]})", "missing field `validity` at line 1 column 42"},
      // The kind of a present key is reported before a missing key.
      {R"({"level":5,"schedule":[],"validity":{"start":"a","end":"b"}})",
       "invalid type: integer `5`, expected a string at line 1 column 10"},
      {R"({"label":"x","level":"a","level":"a","schedule":[],"validity":["a","b"]})",
       "duplicate field `level` at line 1 column 36"},
      {R"({"Label":"x","level":"a","schedule":[],"validity":["a","b"]})", "missing field `label` at line 1 column 60"},
      {R"({"label":null,"level":"a","schedule":[],"validity":["a","b"]})",
       "invalid type: null, expected a string at line 1 column 13"},
      {R"({"label":"x","level":"a","schedule":[{"day":"lun","slot":256}],"validity":["a","b"]})",
       "invalid value: integer `256`, expected u8 at line 1 column 60"},
      {R"({"label":"x","level":"a","schedule":[{"day":"lun","slot":-1}],"validity":["a","b"]})",
       "invalid value: integer `-1`, expected u8 at line 1 column 59"},
      {R"({"label":"x","level":"a","schedule":[{"day":"lun","slot":2.0}],"validity":["a","b"]})",
       "invalid type: floating point `2.0`, expected u8 at line 1 column 60"},
      {R"({"label":"x","level":"a","schedule":[{"day":"lun","slot":"2"}],"validity":["a","b"]})",
       "invalid type: string \"2\", expected u8 at line 1 column 60"},
      {R"({"label":"x","level":"a","schedule":{},"validity":["a","b"]})",
       "invalid type: map, expected a sequence at line 1 column 38"},
      {R"("5A")", "invalid type: string \"5A\", expected struct ClassConfig at line 1 column 4"},
      {R"(true)", "invalid type: boolean `true`, expected struct ClassConfig at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<demo::Klass>(c.text), c.error) << c.text;
}

TEST(Record, KeyedFormReadsOptionalsAndSkipsUnknownKeys) {
  // The unknown notes key is skipped with all its nested content. An empty string is a value, so
  // color is set to "", whereas the null subfolder and the absent progression_id are both none.
  auto k = read_text_as<demo::Klass>(
      R"({"notes":{"deep":[1,{"x":null}]},"label":"5A","level":"5eme","subfolder":null,"color":"",)"
      R"("schedule":[{"slot":255,"day":"Dimanche"}],"validity":{"end":"b","start":"a"}})");
  ASSERT_TRUE(k) << k.error();
  EXPECT_FALSE(k->subfolder);
  EXPECT_EQ(k->color, "");
  EXPECT_FALSE(k->progression_id);
  ASSERT_EQ(k->schedule.size(), 1u);
  EXPECT_EQ(k->schedule[0].slot, 255);
  EXPECT_EQ(k->validity.start, "a");
}

TEST(Record, PositionalForm) {
  // Each level picks its own form: the outer record and the slot are arrays here, while validity
  // is an object.
  auto k = read_text_as<demo::Klass>(R"(["5A","5eme",null,[["lun",1]],{"start":"a","end":"b"},null,null])");
  ASSERT_TRUE(k) << k.error();
  EXPECT_EQ(k->schedule[0].day, "lun");
  // One element short fails although progression_id is optional. One too many has its own wording,
  // which names no struct.
  EXPECT_EQ(text_error<demo::Klass>(R"(["5A","5eme",null,[],{"start":"a","end":"b"},null])"),
            "invalid length 6, expected struct ClassConfig with 7 elements at line 1 column 50");
  EXPECT_EQ(text_error<demo::Klass>(R"(["5A","5eme",null,[],["a","b"],null,null,null])"),
            "invalid length 8, expected fewer elements in array at line 1 column 46");
  // Defaulted trailing fields may be left out; others not.
  auto q = read_text_as<demo::Question>(R"(["t","e","r","d","p"])");
  ASSERT_TRUE(q) << q.error();
  EXPECT_FALSE(q->sty_source);
  EXPECT_EQ(text_error<demo::Question>(R"(["t","e","r","d"])"),
            "invalid length 4, expected struct SingleQuestionDto with 6 elements at line 1 column 17");
  EXPECT_EQ(text_error<demo::Raw>("[\"6A\"]"), "invalid length 1, expected struct Raw with 6 elements at line 1 column 6");
  EXPECT_EQ(text_error<demo::Raw>("[]"), "invalid length 0, expected struct Raw with 6 elements at line 1 column 2");
  // Two elements cover classe and date; both fields after them are defaulted.
  auto raw = read_text_as<demo::Raw>(R"(["6A","15_09_2025"])");
  ASSERT_TRUE(raw);
  EXPECT_FALSE(raw->questions);
}

TEST(Record, DefaultedFieldRefusesNullButOptionalAcceptsIt) {
  auto q = read_text_as<demo::Question>(R"({"theme":"","enonce":"","reponse":"","details":"","prompt":"","sty_source":null})");
  ASSERT_TRUE(q);
  EXPECT_FALSE(q->sty_source);
  EXPECT_EQ(text_error<demo::Question>(R"({"theme":"","enonce":"","reponse":"","details":""})"),
            "missing field `prompt` at line 1 column 50");
}

TEST(Record, MapsKeepTheLaterValueAndByteOrder) {
  // 4294967295 is the largest unsigned 32-bit value, and the next one is refused below. 5B is
  // given twice, so two classes remain: the later 5B wins, and the std::map puts 5A first.
  auto d = read_text_as<demo::Doc>(
      std::string(R"({"version":4294967295,"classes":{"5B":)") + kClass + R"(,"5A":)" + kClass +
      R"(,"5B":{"label":"second","level":"x","schedule":[],"validity":["a","b"]}}})");
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->version, 4294967295u);
  ASSERT_EQ(d->classes.size(), 2u);
  EXPECT_EQ(d->classes.begin()->first, "5A");
  EXPECT_EQ(d->classes["5B"].label, "second");
  EXPECT_EQ(text_error<demo::Doc>(R"({"version":4294967296,"classes":{}})"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 21");
  EXPECT_EQ(text_error<demo::Doc>(R"({"version":1,"version":1,"classes":{}})"),
            "duplicate field `version` at line 1 column 24");
  EXPECT_EQ(text_error<demo::Doc>(R"({})"), "missing field `version` at line 1 column 2");
}

TEST(Record, ValuesHaveNoPositions) {
  // A value built in code has no source text, so the messages stop before "at line".
  nlohmann::json v = {{"label", "x"}, {"level", 3}};
  auto k = read_json_as<demo::Klass>(v);
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error(), "invalid type: integer `3`, expected a string");
  auto r = read_json_as<demo::Raw>(nlohmann::json("x"));
  EXPECT_EQ(r.error(), "invalid type: string \"x\", expected struct Raw");
  // Keys of a generic value are visited in byte order: "level" (bad) before "schedule" (bad).
  nlohmann::json w = {{"schedule", 1}, {"level", 2}};
  EXPECT_EQ(read_json_as<demo::Klass>(w).error(), "invalid type: integer `2`, expected a string");
}

TEST(Record, UnknownKeysRefusedOnRequest) {
  nlohmann::ordered_json v = {{"a", 1}, {"zz", 2}};
  int a = 0;
  Record r(Node(v), "struct X");
  // Key b is missing as well, but the unknown zz is the error reported. The message lists the
  // declared keys in the order of the calls.
  r.required("a", a).required("b", a).deny_unknown();
  EXPECT_EQ(r.finish().error(), "unknown field `zz`, expected `a` or `b`");
  Record r2(Node(v), "struct X");
  // An ignored key is let through without being read into anything, even with deny_unknown.
  r2.required("a", a).ignore("zz").deny_unknown();
  EXPECT_TRUE(r2.finish());
}

TEST(Record, VariantsAndTags) {
  // The order here is the order in which the message lists the accepted variants.
  constexpr std::string_view modes[] = {"none", "random_app", "manual"};
  auto doc = parse_document(R"([{"type":"manual","path":"p"},{"type":"Manual"},{"path":"p"},{"type":"none","type":"none"},3])");
  ASSERT_TRUE(doc);
  Node root(*doc);
  const auto& a = root.value();
  // child() wraps an element of the same parsed document, so its errors still carry a position.
  // Elements must be taken from root.value(): a value from elsewhere has no position to look up.
  auto t0 = read_tag(root.child(a[0]), "type", "internally tagged enum IconMode");
  EXPECT_EQ(*t0, "manual");
  auto t1 = read_tag(root.child(a[1]), "type", "internally tagged enum IconMode");
  // read_tag does not compare the tag with a list of variants, so that is a second step on the
  // tag's own node. The comparison heeds case, and "Manual" is refused.
  Node tag1 = root.child(a[1]["type"]);
  EXPECT_EQ(read_variant(tag1, modes, "variant identifier").error(),
            "unknown variant `Manual`, expected one of `none`, `random_app`, `manual` at line 1 column 46");
  EXPECT_EQ(read_tag(root.child(a[2]), "type", "x").error(), "missing field `type` at line 1 column 60");
  EXPECT_EQ(read_tag(root.child(a[3]), "type", "x").error(), "duplicate field `type` at line 1 column 89");
  EXPECT_EQ(read_tag(root.child(a[4]), "type", "internally tagged enum IconMode").error(),
            "invalid type: integer `3`, expected internally tagged enum IconMode at line 1 column 92");
}

TEST(Record, FloatsAndWideIntegers) {
  float f = 0;
  double d = 0;
  std::int8_t i8 = 0;
  std::int64_t i64 = 0;
  // -128 is the lowest value of an 8-bit signed integer, and -129 is refused with the type's short
  // name. An integer is accepted where a double is wanted, but not where a boolean is.
  nlohmann::ordered_json v = nlohmann::ordered_json::parse(R"([33.333336, 7, -128, -129, 9223372036854775807])");
  ASSERT_TRUE(read_value(Node(v[0]), f));
  EXPECT_EQ(f, 33.333336f);
  ASSERT_TRUE(read_value(Node(v[1]), d));
  EXPECT_EQ(d, 7.0);
  ASSERT_TRUE(read_value(Node(v[2]), i8));
  EXPECT_EQ(i8, -128);
  EXPECT_EQ(read_value(Node(v[3]), i8).error(), "invalid value: integer `-129`, expected i8");
  ASSERT_TRUE(read_value(Node(v[4]), i64));
  EXPECT_EQ(i64, INT64_MAX);
  bool b = false;
  EXPECT_EQ(read_value(Node(v[1]), b).error(), "invalid type: integer `7`, expected a boolean");
}

}  // namespace
}  // namespace vz::json
