// Records described once by a field list: keys under both namings, reading and writing from the list.
#include "core/json/fields.hpp"

#include <gtest/gtest.h>

#include <cstdint>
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

struct Entry {
  std::string day_name;
  std::uint8_t slot_number = 0;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  bool operator==(const Entry&) const = default;
};
constexpr auto entry_fields = [](auto& r, auto&& f) {
  VZ_FIELDS(f, r, day_name, slot_number, note);
  f("tags", r.tags, Presence::Defaulted);
};
Result read_value(const Node& in, Entry& out) { return read_fields(in, out, "struct Entry", entry_fields, Naming::Camel); }

TEST(FieldList, OneListReadsBothFormsAndWritesDeclaredOrder) {
  const Entry full{"lun", 2, "n", {"a"}};
  const Entry bare{"lun", 2, std::nullopt, {}};
  struct Case {
    std::string text;
    Entry expected;
  };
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
  for (const Refusal& c : std::vector<Refusal>{{R"({"day_name":"lun","slot_number":2})", "missing field `dayName`"},
                                               {R"(["lun",2])", "expected struct Entry with 4 elements"},
                                               {R"({"dayName":"lun","slotNumber":256})", "u8"}}) {
    auto e = read_text_as<Entry>(c.text);
    ASSERT_FALSE(e) << c.text;
    EXPECT_NE(e.error().find(c.mention), std::string::npos) << e.error();
  }
  EXPECT_EQ(to_compact_text(write_fields(full, entry_fields, Naming::Camel)),
            R"({"dayName":"lun","slotNumber":2,"note":"n","tags":["a"]})");
  EXPECT_EQ(to_compact_text(write_fields(bare, entry_fields)), R"({"day_name":"lun","slot_number":2,"tags":[]})");
}

}  // namespace
}  // namespace vz::json
