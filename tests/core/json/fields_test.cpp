// Records described once by a field list: keys under both namings, reading and writing from the list.
#include "core/json/fields.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/json/writer.hpp"

namespace vz::json {
namespace {

TEST(FieldKey, CamelCaseDropsUnderscoresAndRaisesTheNextLetter) {
  struct Case {
    std::string name, snake, camel;
  };
  for (const Case& c : std::vector<Case>{{"label", "label", "label"},
                                         {"progression_id", "progression_id", "progressionId"},
                                         {"source_slot", "source_slot", "sourceSlot"},
                                         {"has_reponse", "has_reponse", "hasReponse"},
                                         {"count_max2", "count_max2", "countMax2"}}) {
    EXPECT_EQ(field_key(c.name, Naming::Snake), c.snake);
    EXPECT_EQ(field_key(c.name, Naming::Camel), c.camel);
  }
}

// Only note and tags have an empty state. The read tests rely on that: note can be null, tags can
// be absent, and the other two must be given.
struct Entry {
  std::string day_name;
  std::uint8_t slot_number = 0;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  bool operator==(const Entry&) const = default;
};
// The list is a generic lambda, so one definition serves a mutable record when reading and a const
// one when writing. The order of the calls is both the order of the array form and the order of
// the written keys, so moving a line changes both.
constexpr auto entry_fields = [](auto& r, auto&& f) {
  VZ_FIELDS(f, r, day_name, slot_number, note);
  // Listed by itself because it carries an option. Being last and defaulted, tags may be dropped
  // from the array form, as in ["lun",2,null].
  f("tags", r.tags, Presence::Defaulted);
};
// Naming is fixed here for reading, so a text needs dayName and slotNumber. Writing takes its
// naming at each call instead.
Result read_value(const Node& in, Entry& out) { return read_fields(in, out, "struct Entry", entry_fields, Naming::Camel); }

TEST(FieldList, OneListReadsBothFormsAndWritesDeclaredOrder) {
  const Entry full{"lun", 2, "n", {"a"}};
  const Entry bare{"lun", 2, std::nullopt, {}};
  struct Case {
    std::string text;
    Entry expected;
  };
  // Key order in the text does not matter. In the second text, day_name is just an unknown key
  // under camel naming, so its "x" is skipped and dayName still gives "lun"; the null note and the
  // absent tags both leave their members empty.
  for (const Case& c : std::vector<Case>{
           {R"({"tags":["a"],"note":"n","slotNumber":2,"dayName":"lun"})", full},
           {R"({"dayName":"lun","slotNumber":2,"note":null,"day_name":"x"})", bare},
           {R"(["lun",2,"n",["a"]])", full},
           {R"(["lun",2,null])", bare},
       }) {
    auto e = read_text_as<Entry>(c.text);
    ASSERT_TRUE(e) << c.text << " -> " << e.error();
    EXPECT_EQ(*e, c.expected) << c.text;
  }
  struct Refusal {
    std::string text, mention;
  };
  // Snake keys do not stand in for camel ones. In the array form note needs its place even though
  // it is optional, so two elements are too few, and the message counts all 4 fields, the
  // defaulted one included. 256 is one above the largest 8-bit value.
  for (const Refusal& c : std::vector<Refusal>{{R"({"day_name":"lun","slot_number":2})", "missing field `dayName`"},
                                               {R"(["lun",2])", "expected struct Entry with 4 elements"},
                                               {R"({"dayName":"lun","slotNumber":256})", "u8"}}) {
    auto e = read_text_as<Entry>(c.text);
    ASSERT_FALSE(e) << c.text;
    EXPECT_NE(e.error().find(c.mention), std::string::npos) << e.error();
  }
  EXPECT_EQ(to_compact_text(write_fields(full, entry_fields, Naming::Camel)),
            R"({"dayName":"lun","slotNumber":2,"note":"n","tags":["a"]})");
  // With no naming given the keys stay in snake form. An empty note is left out, but the empty
  // tags are still written: Presence::Defaulted loosens reading and does not shorten the output.
  EXPECT_EQ(to_compact_text(write_fields(bare, entry_fields)), R"({"day_name":"lun","slot_number":2,"tags":[]})");
}

struct Outcome {
  bool created = false;
  std::optional<std::string> error;
  std::optional<std::string> path;
  float rate = 0;
  double low = 0;
  std::vector<std::optional<float>> rates;
};
// Three ways of writing an empty value meet here: created disappears when false, error becomes
// null when none, and path, which has no option, disappears when none. A new optional member needs
// a deliberate choice between the last two.
constexpr auto outcome_fields = [](auto& r, auto&& f) {
  f("created", r.created, Write::UnlessDefault);
  f("error", r.error, Write::NullWhenNone);
  // The given key goes through the naming as well, so target_path is written as targetPath.
  f("target_path", r.path);  // a key that is not the member's name
  VZ_FIELDS(f, r, rate, low, rates);
};

TEST(FieldList, WritesNullsFlagsFloatsAndRenamedKeysAsTheListSays) {
  struct Case {
    Outcome in;
    std::string text;
  };
  // JSON has no text for infinity or NaN, so the third case expects null for both the float and
  // the double.
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& c : std::vector<Case>{
           {{}, R"({"error":null,"rate":0.0,"low":0.0,"rates":[]})"},
           {{true, "e", "/p", 33.333336f, 0.1, {0.7f, std::nullopt}},
            R"({"created":true,"error":"e","targetPath":"/p","rate":33.333336,"low":0.1,"rates":[0.7,null]})"},
           {{false, std::nullopt, std::nullopt, std::numeric_limits<float>::quiet_NaN(), inf, {}},
            R"({"error":null,"rate":null,"low":null,"rates":[]})"},
       }) {
    EXPECT_EQ(to_compact_text(write_fields(c.in, outcome_fields, Naming::Camel)), c.text);
  }
}

// The defaults true and "manual" differ from a plain false or empty string, so a reader that
// cleared absent members would fail the comparison.
struct Settings {
  std::string name;
  bool compress = true;
  std::string mode = "manual";
  bool operator==(const Settings&) const = default;
};
constexpr auto settings_fields = [](auto& r, auto&& f) {
  f("name", r.name);
  f("compress", r.compress, Presence::Defaulted);
  f("mode", r.mode, Presence::Defaulted);
};
Result read_value(const Node& in, Settings& out) { return read_fields(in, out, "struct Settings", settings_fields); }

TEST(FieldList, AbsentDefaultedFieldsKeepTheRecordsDefaultsAndKeyedOnlyRefusesSequences) {
  struct Case {
    std::string text;
    Settings expected;
  };
  // Array places are filled from the left: ["a"] stops before both defaulted fields, and
  // ["a",false] sets compress but leaves mode at "manual".
  for (const Case& c : std::vector<Case>{{R"({"name":"a"})", {"a", true, "manual"}},
                                         {R"(["a"])", {"a", true, "manual"}},
                                         {R"(["a",false])", {"a", false, "manual"}},
                                         {R"({"mode":"auto","name":"b","compress":false})", {"b", false, "auto"}}}) {
    auto s = read_text_as<Settings>(c.text);
    ASSERT_TRUE(s) << c.text << " -> " << s.error();
    EXPECT_EQ(*s, c.expected) << c.text;
  }
  auto doc = parse_document(R"(["a"])");
  ASSERT_TRUE(doc);
  Settings s;
  // The same text passed above. With Forms::KeyedOnly an array is refused for its kind, before its
  // length or elements matter.
  auto r = read_fields(Node(*doc), s, "struct Settings", settings_fields, Naming::Snake, Forms::KeyedOnly);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("invalid type: sequence, expected struct Settings"), std::string::npos) << r.error();
}

struct Stamp {
  std::string id;
  std::string date_created;
  std::optional<std::string> note;
  bool operator==(const Stamp&) const = default;
};
// Aliases are taken letter for letter. Under camel naming the key of date_created is dateCreated,
// so the alias is what lets the snake spelling through; without it that spelling would be unknown
// and the field missing.
constexpr auto stamp_fields = [](auto& r, auto&& f) {
  f("id", r.id);
  f("date_created", r.date_created, Alias{"date_created"});
  f("note", r.note, Alias{"remark"});
};
Result read_value(const Node& in, Stamp& out) { return read_fields(in, out, "struct Stamp", stamp_fields, Naming::Camel); }

TEST(FieldList, AnAliasIsReadLikeTheKeyAndGivingBothIsRefused) {
  struct Case {
    std::string text;
    std::optional<Stamp> expected;  // none: refused with `mention`
    std::string mention;
  };
  // A key and its alias fill one field, so giving both is a duplicate, reported under the main
  // key. In the last text the bad id comes first and is reported instead of the note and remark
  // clash that follows it.
  for (const Case& c : std::vector<Case>{
           {R"({"id":"a","dateCreated":"d"})", Stamp{"a", "d", std::nullopt}, ""},
           {R"({"remark":"n","date_created":"d","id":"a"})", Stamp{"a", "d", "n"}, ""},
           {R"(["a","d",null])", Stamp{"a", "d", std::nullopt}, ""},
           {R"({"id":"a","dateCreated":"d","date_created":"e"})", std::nullopt, "duplicate field `dateCreated`"},
           {R"({"dateCreated":"d"})", std::nullopt, "missing field `id`"},
           {R"({"id":"a"})", std::nullopt, "missing field `dateCreated`"},
           {R"({"id":1,"note":"n","remark":"m"})", std::nullopt, "invalid type: integer `1`, expected a string"},
       }) {
    auto s = read_text_as<Stamp>(c.text);
    if (c.expected) {
      ASSERT_TRUE(s) << c.text << " -> " << s.error();
      EXPECT_EQ(*s, *c.expected) << c.text;
    } else {
      ASSERT_FALSE(s) << c.text;
      EXPECT_NE(s.error().find(c.mention), std::string::npos) << s.error();
    }
  }
  // Aliases count for reading only: the output has dateCreated and note, even for a record that
  // was read through date_created and remark.
  EXPECT_EQ(to_compact_text(write_fields(Stamp{"a", "d", "n"}, stamp_fields, Naming::Camel)),
            R"({"id":"a","dateCreated":"d","note":"n"})");
}

}  // namespace
}  // namespace vz::json
