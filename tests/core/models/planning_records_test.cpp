// The planning records: keyed and positional reading from text and from values, the written
// forms (declared order for the file and command answers, sorted keys for values).
#include "core/models/planning.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/writer.hpp"

namespace vz::models {
namespace {

using nlohmann::json;
namespace vj = vz::json;

// Stands in for one entry of the classes map, with the optional keys left out. It is a bare
// record, not a document, so tests paste it after a class id, and the same text can serve several
// ids.
const std::string kClass = R"({"label":"5A","level":"5eme","schedule":[],"validity":{"start":"a","end":"b"}})";
// All six keys of a rule are present, so the value test can read it back and check the order in
// which they are written.
const std::string kRule =
    R"({"target_class":"5B","target_day":"lun","target_slot":1,"source_class":"5A","source_day":"mar","source_slot":2})";
// The same text fits two places: the current form keeps periods in a list inside a progression,
// while the v1 form maps an id straight to a period.
const std::string kPeriod =
    R"({"label":"P1","start":"01_09_2025","end":"17_10_2025","template_ids":["a.sty"],"target_sessions":7,"enabled":true})";

// The members text is pasted right after the reuse_rules list, so it must be empty or begin with a
// comma. An empty argument gives the smallest document the reader accepts.
std::string doc_with(const std::string& members) { return R"({"version":2,"classes":{},"reuse_rules":[])" + members + "}"; }
// The class is raw JSON text, so a test can pass an object or a positional array. The surrounding
// document is valid, which leaves the class as the only source of a refusal.
std::string doc_class(const std::string& cls) { return R"({"version":2,"classes":{"5A":)" + cls + R"(},"reuse_rules":[]})"; }
// The rule becomes the single element of reuse_rules and may likewise be keyed or positional.
std::string doc_rule(const std::string& rule) { return R"({"version":2,"classes":{},"reuse_rules":[)" + rule + "]}"; }
// Wraps the period in a progression whose other fields are all present, so a refusal comes from
// the period itself. The literal closes the periods list, the progression and the progressions
// map; doc_with then closes the root.
std::string doc_period(const std::string& period) {
  return doc_with(R"(,"progressions":{"p":{"id":"p","class_id":"5A","zone":"A","school_year":"y","periods":[)" + period +
                  "]}}");
}

// One text to be refused, with the fragments its message must hold. The fragments are searched for
// separately, so their order and the words between them are not fixed.
struct Refusal {
  std::string text;
  std::vector<std::string> mentions;  // what the error must name
};

// Covers the root, a class, a rule and a period in turn: wrong types, numbers out of range,
// repeated or missing fields and wrong lengths.
TEST(PlanningText, RefusalsNameTheFault) {
  // Keys match by exact case: "Version" counts as unknown, so `version` is reported missing.
  // Integers are strict: 4294967296 is one past the u32 maximum and 256 one past the u8 maximum,
  // and 2.0 is refused although it is whole. A positional array must have its full length, so
  // [2,{},[]] fails with three elements where six are needed; absent optionals have to be written
  // as null.
  const std::vector<Refusal> cases = {
      {"{}", {"missing field `version`"}},
      {R"({"Version":2,"classes":{},"reuse_rules":[]})", {"missing field `version`"}},
      {R"({"version":-1,"classes":{},"reuse_rules":[]})", {"-1", "u32"}},
      {R"({"version":4294967296,"classes":{},"reuse_rules":[]})", {"4294967296", "u32"}},
      {R"({"version":2.0,"classes":{},"reuse_rules":[]})", {"floating point", "u32"}},
      {R"({"version":"2","classes":{},"reuse_rules":[]})", {"string", "u32"}},
      {R"({"version":2,"version":2,"classes":{},"reuse_rules":[]})", {"duplicate field `version`"}},
      {doc_with("") + " x", {"trailing"}},
      {doc_with("") + doc_with(""), {"trailing"}},
      {"", {"line 1"}},
      {"\xEF\xBB\xBF" + doc_with(""), {"line 1"}},
      {"[2,{},[]]", {"invalid length 3", "struct PlanningConfig with 6 elements"}},
      {"[2,{},[],null,null,null,null]", {"invalid length 7"}},
      {"5", {"struct PlanningConfig"}},
      {doc_class(R"({"label":"5A","level":"5eme","schedule":[]})"), {"missing field `validity`"}},
      {doc_class(R"({"level":5,"schedule":[],"validity":["a","b"]})"), {"integer `5`", "a string"}},
      {doc_class(R"({"label":"5A","level":"5eme","level":"5eme","schedule":[],"validity":["a","b"]})"),
       {"duplicate field `level`"}},
      {doc_class(R"(["5A","5eme",null,[],["a","b"],null])"), {"invalid length 6", "struct ClassConfig with 7 elements"}},
      {doc_class(R"(["5A","5eme",null,[],["a","b"],null,null,null])"), {"invalid length 8"}},
      {doc_class(R"({"label":"5A","level":"5eme","schedule":[{"day":"lun","slot":256}],"validity":["a","b"]})"),
       {"256", "u8"}},
      {doc_class(R"({"label":"5A","level":"5eme","schedule":[{"day":"lun","slot":1.5}],"validity":["a","b"]})"),
       {"floating point", "u8"}},
      {doc_class(R"({"label":"5A","level":"5eme","schedule":[{"day":null,"slot":1}],"validity":["a","b"]})"),
       {"null", "a string"}},
      {doc_class(R"({"label":"5A","level":"5eme","schedule":{},"validity":["a","b"]})"), {"a sequence"}},
      {doc_rule(R"({"target_class":"5B","target_slot":1,"source_class":"5A","source_day":"mar"})"),
       {"missing field `target_day`"}},
      {doc_rule(R"({"Target_Class":"5B","target_day":"l","target_slot":1,"source_class":"5A","source_day":"m","source_slot":2})"),
       {"missing field `target_class`"}},
      {doc_rule(R"({"target_class":"5B","target_day":"l","target_slot":-1,"source_class":"5A","source_day":"m","source_slot":2})"),
       {"-1", "u8"}},
      {doc_rule(R"({"target_class":"5B","target_day":"l","target_slot":2.0,"source_class":"5A","source_day":"m","source_slot":2})"),
       {"floating point", "u8"}},
      {doc_rule(R"(["5B","l",1,"5A","m"])"), {"invalid length 5", "struct ReuseRule with 6 elements"}},
      {doc_period(R"({"label":"P","label":"P","start":"s","end":"e","template_ids":[],"target_sessions":1,"enabled":true})"),
       {"duplicate field `label`"}},
      {doc_period(R"({"label":"P","start":"s","end":"e","template_ids":[],"target_sessions":4294967296,"enabled":true})"),
       {"4294967296", "u32"}},
      {doc_period(R"({"label":"P","start":"s","end":"e","template_ids":[],"target_sessions":1,"enabled":1})"),
       {"integer `1`", "a boolean"}},
      {doc_period(R"({"label":"P","start":"s","end":"e","template_ids":[],"target_sessions":1,"enabled":"true"})"),
       {"a boolean"}},
      {doc_period(R"({"label":"P","start":"s","end":"e","template_ids":[],"target_sessions":1,"enabled":null})"),
       {"null", "a boolean"}},
      {doc_period(R"({"label":"P","start":"s","end":"e","template_ids":[],"target_sessions":1})"),
       {"missing field `enabled`"}},
      {doc_period(R"({"label":"P","start":"s","end":"e","target_sessions":1,"enabled":true})"),
       {"missing field `template_ids`"}},
      {doc_period(R"(["P","s","e",["a","b"],7])"), {"invalid length 5", "struct ProgressionPeriod with 6 elements"}},
      // The engine parameters belong to the keyed form only: the positional form has six elements.
      {doc_period(R"(["P","s","e",["a","b"],7,true,null])"), {"invalid length 7"}},
      {doc_period(R"(["P","s","e",["a","b"],7,true,null,null])"), {"invalid length 8"}},
      {doc_with(R"(,"progressions":{"p":{"id":"p","class_id":"c","school_year":"y","periods":[]}})"),
       {"missing field `zone`"}},
      {doc_with(R"(,"zone":3)"), {"integer `3`"}},
  };
  for (const auto& c : cases) {
    auto r = read_planning_config(c.text);
    // An accepted text has no error to inspect, so the test stops here instead of reading one
    // below. This also ends the loop, leaving later cases unrun, while the EXPECT checks let it
    // continue.
    ASSERT_FALSE(r) << c.text;
    for (const auto& m : c.mentions) EXPECT_NE(r.error().find(m), std::string::npos) << c.text << " -> " << r.error();
    // The text reader adds the position to its message. The value reader has no text to point
    // into, and its test checks that this suffix is absent.
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
  }
}

TEST(PlanningText, NestedDepthIsRefused) {
  // The 200 brackets are balanced and sit under an unknown key, which would otherwise be skipped.
  // The document is therefore refused for its depth alone, which shows that skipped content is
  // still held to the nesting limit.
  std::string deep = doc_with(R"(,"notes":)" + std::string(200, '[') + std::string(200, ']'));
  EXPECT_FALSE(read_planning_config(deep));
}

// Both documents describe one record, and each mixes the two forms at inner levels: the keyed one
// holds a positional period, the positional one a keyed class and a keyed period. The form is thus
// chosen separately for each record, not once for the document.
TEST(PlanningText, KeyedAndPositionalFormsReadAlike) {
  // Unknown keys appear at the root, in a class and in a rule, and must leave no trace. Slots 0
  // and 255 and the session count 4294967295 are the ends of their ranges. The id "5A" occurs
  // twice, which a map allows, whereas a repeated field of a record is refused.
  const std::string keyed = R"({
    "version": 3, "zone": "", "notes": {"x": [1, {"y": null}]},
    "classes": {
      "5B": {"label": "5eme B", "level": "5eme", "schedule": [{"day": "Dimanche", "slot": 255}],
             "validity": {"start": "2025-09-01", "end": "x"}, "subfolder": null, "color": null, "progression_id": null},
      "5A": {"label": "first", "level": "5eme", "schedule": [], "validity": {"start": "a", "end": "b"}},
      "5A": {"label": "5eme A", "level": "5eme", "schedule": [], "validity": {"start": "a", "end": "b"},
             "color": "#123456", "progression_id": "p", "notes": {"k": 1}}
    },
    "reuse_rules": [{"target_class": "5B", "target_day": "lun", "target_slot": 255, "source_class": "5A",
                     "source_day": "mar", "source_slot": 0, "extra": [1, 2]}],
    "progressions": {"p": {"id": "p", "class_id": "5A", "zone": "", "school_year": "",
                           "periods": [["P1", "s", "e", ["a.sty", "b.sty"], 4294967295, false]]}}
  } )";
  // The positions follow the declared order, not the order of the keys above: version, classes,
  // reuse_rules, progressions, zone, school_year. In class "5A" the null in third place is the
  // absent subfolder, ahead of the schedule.
  const std::string positional = R"([3, {
      "5A": ["5eme A", "5eme", null, [], ["a", "b"], "#123456", "p"],
      "5B": {"label": "5eme B", "level": "5eme", "schedule": [["Dimanche", 255]], "validity": ["2025-09-01", "x"]}},
    [["5B", "lun", 255, "5A", "mar", 0]],
    {"p": ["p", "5A", "", "", [{"label": "P1", "start": "s", "end": "e", "template_ids": ["a.sty", "b.sty"],
                                "target_sessions": 4294967295, "enabled": false}]]},
    "", null])";
  auto a = read_planning_config(keyed);
  ASSERT_TRUE(a) << a.error();
  auto b = read_planning_config(positional);
  ASSERT_TRUE(b) << b.error();
  // Equality of the whole records shows that neither reader dropped or shifted a field. The checks
  // after it pin actual values, since two equal records could still both be wrong.
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->classes.at("5A").label, "5eme A");  // a repeated map key keeps the later entry
  EXPECT_EQ(a->version, 3u);
  // An empty string is a present value, unlike null or a missing key. That is why the written text
  // below still ends with "zone":"" but has no school_year.
  EXPECT_EQ(a->zone, std::optional<std::string>(""));
  EXPECT_FALSE(a->school_year);

  // Written back: declared order, sorted maps, skipped keys dropped, absent optionals left out.
  const std::string written =
      R"({"version":3,"classes":{"5A":{"label":"5eme A","level":"5eme","schedule":[],"validity":{"start":"a","end":"b"},)"
      R"("color":"#123456","progression_id":"p"},"5B":{"label":"5eme B","level":"5eme","schedule":[{"day":"Dimanche",)"
      R"("slot":255}],"validity":{"start":"2025-09-01","end":"x"}}},"reuse_rules":[{"target_class":"5B","target_day":)"
      R"("lun","target_slot":255,"source_class":"5A","source_day":"mar","source_slot":0}],"progressions":{"p":{"id":)"
      R"("p","class_id":"5A","zone":"","school_year":"","periods":[{"label":"P1","start":"s","end":"e","template_ids":)"
      R"(["a.sty","b.sty"],"target_sessions":4294967295,"enabled":false}]}},"zone":""})";
  // Compared as text because key order is part of the result; comparing parsed values would let a
  // reordering pass.
  EXPECT_EQ(vj::to_compact_text(write_planning_config(*a)), written);
  // The layout of the file text is not pinned here, only that reading it back gives an equal
  // record, so no field may be lost on the way to disk.
  auto again = read_planning_config(planning_file_text(*a));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *a);
}

TEST(PlanningText, SmallestDocumentAndOptionalMaps) {
  // Blanks, tabs and line ends after the closing brace are accepted, while other trailing text is
  // refused.
  auto smallest = read_planning_config(doc_with("") + " \n\t\r");
  ASSERT_TRUE(smallest) << smallest.error();
  // Ties the defaults of PlanningConfig to the smallest document: a default record has version 2,
  // no classes, no rules and no optional members.
  EXPECT_EQ(*smallest, PlanningConfig{});
  EXPECT_EQ(vj::to_compact_text(write_planning_config(*smallest)), R"({"version":2,"classes":{},"reuse_rules":[]})");
  // Null and an empty map are different states. A null progressions reads as absent and is not
  // written back, while {} stays present and is written as an empty map.
  for (const auto& [members, written] : std::vector<std::pair<std::string, std::string>>{
           {R"(,"progressions":null,"zone":null)", R"({"version":2,"classes":{},"reuse_rules":[]})"},
           {R"(,"progressions":{})", R"({"version":2,"classes":{},"reuse_rules":[],"progressions":{}})"},
       }) {
    auto r = read_planning_config(doc_with(members));
    ASSERT_TRUE(r) << members;
    EXPECT_EQ(vj::to_compact_text(write_planning_config(*r)), written);
  }
  // The ids are given as b, A, a. Reading them back as A, a, b shows an ordering by byte value,
  // with capitals before small letters, rather than by input order or alphabet.
  auto classes = read_planning_config(R"({"version":2,"classes":{"b":)" + kClass + R"(,"A":)" + kClass + R"(,"a":)" +
                                      kClass + R"(},"reuse_rules":[]})");
  ASSERT_TRUE(classes);
  std::vector<std::string> order;
  for (const auto& [id, c] : classes->classes) order.push_back(id);
  EXPECT_EQ(order, (std::vector<std::string>{"A", "a", "b"}));
}

// The two forms differ in shape, and the version number does not choose between them. The caller
// picks the reader, and a document with progressions in the other shape is refused.
TEST(PlanningText, OlderAndCurrentFormsReadAgainstEachOther) {
  // The progressions map leads directly to a period here. The class also carries progression_id, a
  // key the v1 reader skips without refusing the document.
  const std::string older = R"({"version":1,"classes":{"5A":{"label":"5A","level":"5eme","schedule":[],
    "validity":{"start":"a","end":"b"},"progression_id":"skipped"}},"reuse_rules":[],"progressions":{"p1":)" +
                            kPeriod + "}}";
  // The current reader expects a progression under "p1" but finds a period. The period's own keys
  // are unknown to it, so the error is the missing `id`, not the version 1.
  auto as_current = read_planning_config(older);
  ASSERT_FALSE(as_current);
  EXPECT_NE(as_current.error().find("missing field `id`"), std::string::npos) << as_current.error();
  auto as_older = read_planning_config_v1(older);
  ASSERT_TRUE(as_older) << as_older.error();
  EXPECT_EQ(as_older->progressions->at("p1").label, "P1");

  // The opposite direction: the v1 reader takes the progression object for a period and finds no
  // `label` in it.
  auto current_as_older = read_planning_config_v1(doc_period(kPeriod));
  ASSERT_FALSE(current_as_older);
  EXPECT_NE(current_as_older.error().find("missing field `label`"), std::string::npos);
  // A v1 class has six positions, one fewer than the current class, which also has progression_id.
  // Seven elements are refused even when the last is null, and six are accepted.
  auto positional_class = read_planning_config_v1(doc_class(R"(["5A","5eme",null,[],["a","b"],null,null])"));
  EXPECT_FALSE(positional_class);
  EXPECT_TRUE(read_planning_config_v1(doc_class(R"(["5A","5eme",null,[],["a","b"],null])")));
}

// ---------------------------------------------------------------- value form

TEST(PlanningValue, ReadsInByteOrderAndWritesSortedKeys) {
  // The cases hold parsed values rather than text, so faults of syntax and positions do not arise
  // here.
  struct Case {
    json value;
    std::string mention;  // empty: accepted
  };
  const json cls = json::parse(kClass);
  // Object keys are visited in sorted order and the first fault met is the one reported. With
  // version "2" and a class whose level is 5, both are wrong, but "classes" sorts before
  // "version", so the message names integer `5`.
  const std::vector<Case> cases = {
      {json::parse(doc_with("")), ""},
      {json::array({2, json::object(), json::array(), nullptr, nullptr, nullptr}), ""},
      {json::array({2, json::object(), json::array()}), "struct PlanningConfig with 6 elements"},
      {json::array({2, json::object(), json::array(), nullptr, nullptr, nullptr, nullptr}), "invalid length 7"},
      {json::parse(R"({"version":1,"classes":{},"reuse_rules":[]})"), ""},
      {json::parse(R"({"version":2.0,"classes":{},"reuse_rules":[]})"), "floating point"},
      {json::parse(R"({"version":-1,"classes":{},"reuse_rules":[]})"), "-1"},
      {json::parse(R"({"version":4294967296,"classes":{},"reuse_rules":[]})"), "4294967296"},
      // classes comes before version and zone in byte order.
      {json::parse(R"({"version":2,"classes":5,"zone":5,"reuse_rules":[]})"), "integer `5`, expected a map"},
      {json::parse(R"({"version":"2","classes":{"x":{"level":5}},"reuse_rules":[]})"), "integer `5`, expected a string"},
      {json::parse(R"({"version":2,"classes":{"x":{"level":"5eme","schedule":[],"validity":["a","b"]}},"reuse_rules":[]})"),
       "missing field `label`"},
      {json::parse(doc_period(R"({"label":"P","start":"s","end":"e","template_ids":[3],"target_sessions":1,"enabled":true})")),
       "integer `3`"},
      {nullptr, "struct PlanningConfig"},
      {"x", "struct PlanningConfig"},
      {true, "struct PlanningConfig"},
  };
  for (const auto& c : cases) {
    auto r = planning_config_from_value(c.value);
    if (c.mention.empty()) {
      // The streamed message is evaluated only when the check fails, so error() is not read from a
      // successful result.
      EXPECT_TRUE(r) << c.value.dump() << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.value.dump();
      EXPECT_NE(r.error().find(c.mention), std::string::npos) << c.value.dump() << " -> " << r.error();
      EXPECT_EQ(r.error().find(" at line "), std::string::npos);
    }
  }
  // The number is kept as it was read; loading a version 1 document does not raise it to 2.
  EXPECT_EQ(planning_config_from_value(json::parse(R"({"version":1,"classes":{},"reuse_rules":[]})"))->version, 1u);

  // "Zone" is an unknown key and is skipped, so its wrong type does no harm, while "zone" is read
  // as an empty string. The class is positional and the rule keyed, so a value can mix forms just
  // as text can.
  json mixed = {{"version", 2},
                {"Zone", 5},
                {"classes", {{"5A", json::array({"L", "5eme", nullptr, json::array(), json::array({"a", "b"}), nullptr, nullptr})}}},
                {"reuse_rules", json::array({json::parse(kRule)})},
                {"progressions", json::object()},
                {"zone", ""}};
  auto cfg = planning_config_from_value(mixed);
  ASSERT_TRUE(cfg) << cfg.error();
  // The value form sorts keys at every level: "end" comes before "start" and the source_ keys
  // before the target_ keys, unlike the declared order of the text form.
  EXPECT_EQ(planning_config_to_value(*cfg).dump(),
            R"({"classes":{"5A":{"label":"L","level":"5eme","schedule":[],"validity":{"end":"b","start":"a"}}},)"
            R"("progressions":{},"reuse_rules":[{"source_class":"5A","source_day":"mar","source_slot":2,)"
            R"("target_class":"5B","target_day":"lun","target_slot":1}],"version":2,"zone":""})");
}

// ---------------------------------------------------------------- command records

// A file record (snake_case keys) and its command twin (camelCase keys) share one field list: the
// same record read under both namings is equal, and the file form writes back to its own text.
template <class File, class Dto, class Convert>
void expect_same_record(const std::string& snake, const std::string& camel, Convert convert) {
  // The snake text is also the expected output below, so it must be compact, in declared order and
  // free of null members. A failed ASSERT returns from this helper only, and the calling test goes
  // on to its next pair.
  auto file = vj::read_text_as<File>(snake);
  ASSERT_TRUE(file) << snake << " -> " << file.error();
  auto dto = vj::read_text_as<Dto>(camel);
  ASSERT_TRUE(dto) << camel << " -> " << dto.error();
  EXPECT_EQ(convert(*dto), *file) << camel;
  EXPECT_EQ(vj::to_compact_text(to_ordered_json(*file)), snake);
  // The write check is compiled only for command records that have a to_ordered_json overload.
  // Without the condition the template would not build for a record that is only read.
  if constexpr (requires(const Dto& d) { to_ordered_json(d); }) {
    EXPECT_EQ(vj::to_compact_text(to_ordered_json(*dto)), camel);
  }
}

TEST(PlanningCommandRecords, BothNamingsReadAndWriteTheSameRecord) {
  struct Case {
    std::string snake, camel;
  };
  // The first pair fills each optional field and the second leaves them all out. The second has
  // identical texts on both sides, because progression_id is the only class key whose spelling
  // differs between the namings.
  for (const Case& c : std::vector<Case>{
           {R"({"label":"5A","level":"5eme","subfolder":"s","schedule":[{"day":"lun","slot":3}],)"
            R"("validity":{"start":"a","end":"b"},"color":"#fff","progression_id":"p"})",
            R"({"label":"5A","level":"5eme","subfolder":"s","schedule":[{"day":"lun","slot":3}],)"
            R"("validity":{"start":"a","end":"b"},"color":"#fff","progressionId":"p"})"},
           {R"({"label":"5A","level":"5eme","schedule":[],"validity":{"start":"a","end":"b"}})",
            R"({"label":"5A","level":"5eme","schedule":[],"validity":{"start":"a","end":"b"}})"},
       })
    expect_same_record<ClassConfig, ClassConfigDto>(c.snake, c.camel, class_config_from_dto);
  expect_same_record<ReuseRule, ReuseRuleDto>(
      R"({"target_class":"5B","target_day":"lun","target_slot":1,"source_class":"5A","source_day":"mar","source_slot":2})",
      R"({"targetClass":"5B","targetDay":"lun","targetSlot":1,"sourceClass":"5A","sourceDay":"mar","sourceSlot":2})",
      reuse_rule_from_dto);
  // Only the period's own keys change case. The keys inside simulation_params stay in snake_case
  // under both namings, so the engine parameters pass through unrenamed.
  for (const Case& c : std::vector<Case>{
           {R"({"label":"P","start":"s","end":"e","template_ids":["a.sty"],"target_sessions":3,"enabled":true})",
            R"({"label":"P","start":"s","end":"e","templateIds":["a.sty"],"targetSessions":3,"enabled":true})"},
           {R"({"label":"P","start":"s","end":"e","template_ids":[],"target_sessions":0,"enabled":false,)"
            R"("simulation_params":{"template_weights":{"a.sty":2.5},"templates_per_session":5}})",
            R"({"label":"P","start":"s","end":"e","templateIds":[],"targetSessions":0,"enabled":false,)"
            R"("simulationParams":{"template_weights":{"a.sty":2.5},"templates_per_session":5}})"},
       })
    expect_same_record<ProgressionPeriod, ProgressionPeriodDto>(c.snake, c.camel, progression_period_from_dto);
}


TEST(PlanningCommandRecords, ReadAndConvert) {
  // The snake_case progression_id is unknown to the command record and is skipped, so the
  // converted class has none. The schedule mixes a keyed slot with a positional one, using the
  // limits 0 and 255.
  auto keyed = vj::read_json_as<ClassConfigDto>(json::parse(
      R"({"label":"5A","level":"5eme","schedule":[{"day":"lun","slot":0},["mar",255]],"validity":["a","b"],)"
      R"("subfolder":null,"color":"#fff","progression_id":"ignored"})"));
  ASSERT_TRUE(keyed) << keyed.error();
  ClassConfig c = class_config_from_dto(*keyed);
  EXPECT_EQ(c, (ClassConfig{"5A", "5eme", std::nullopt, {{"lun", 0}, {"mar", 255}}, {"a", "b"}, "#fff", std::nullopt}));
  // Without key names the naming plays no part: the seventh element is the progression id and the
  // third the subfolder.
  auto positional = vj::read_json_as<ClassConfigDto>(
      json::parse(R"(["5A","5eme","sub",[],{"start":"a","end":"b"},null,"p"])"));
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(class_config_from_dto(*positional).progression_id, std::optional<std::string>("p"));
  EXPECT_EQ(class_config_from_dto(*positional).subfolder, std::optional<std::string>("sub"));

  auto rule = vj::read_json_as<ReuseRuleDto>(json::parse(R"(["5B","lun",1,"5A","mar",2])"));
  ASSERT_TRUE(rule);
  EXPECT_EQ(reuse_rule_from_dto(*rule), (ReuseRule{"5B", "lun", 1, "5A", "mar", 2}));

  auto period = vj::read_json_as<ProgressionPeriodDto>(
      json::parse(R"({"label":"P","start":"s","end":"e","templateIds":[],"targetSessions":3,"enabled":false})"));
  ASSERT_TRUE(period);
  // Converting to the file record and back must give an equal command record, so neither
  // conversion may drop a field.
  EXPECT_EQ(progression_period_to_dto(progression_period_from_dto(*period)), *period);
  // This command record holds the zone, the school year and the periods, but neither the id nor
  // the class id that a stored progression has.
  EXPECT_EQ(to_ordered_json(ProgressionConfigDto{"A", "2025-2026", {*period}}).dump(),
            R"({"zone":"A","schoolYear":"2025-2026","periods":[{"label":"P","start":"s","end":"e","templateIds":[],)"
            R"("targetSessions":3,"enabled":false}]})");

  // The engine parameters of a period travel with it (screen -> file -> screen); an older file
  // without them still loads.
  auto tuned = vj::read_json_as<ProgressionPeriodDto>(json::parse(
      R"({"label":"P","start":"s","end":"e","templateIds":["a.sty"],"targetSessions":0,"enabled":true,)"
      R"("simulationParams":{"templates_per_session":5,"template_weights":{"a.sty":2.5}}})"));
  ASSERT_TRUE(tuned) << tuned.error();
  PlanningConfig cfg;
  // The map is optional and starts absent, so it has to be created before an entry can be added
  // through it.
  cfg.progressions.emplace();
  (*cfg.progressions)["p"] = Progression{"p", "5A", "A", "2025-2026", {progression_period_from_dto(*tuned)}};
  // Goes through the written file text rather than a direct conversion, so the parameters would be
  // caught missing if either the writer or the reader skipped them.
  auto reread = read_planning_config(planning_file_text(cfg));
  ASSERT_TRUE(reread) << reread.error();
  // This refers into the record held by reread and is valid only while that result lives.
  const auto& stored = reread->progressions->at("p").periods.at(0);
  ASSERT_TRUE(stored.simulation_params);
  EXPECT_EQ(stored.simulation_params->templates_per_session, 5u);
  // The input gave templates_per_session first, but the output puts template_weights first: the
  // order comes from the writer, not from what was read.
  EXPECT_EQ(to_ordered_json(progression_period_to_dto(stored)).dump(),
            R"({"label":"P","start":"s","end":"e","templateIds":["a.sty"],"targetSessions":0,"enabled":true,)"
            R"("simulationParams":{"template_weights":{"a.sty":2.5},"templates_per_session":5}})");
  auto old = read_planning_config(doc_with(R"(,"progressions":{"p":{"id":"p","class_id":"5A","zone":"A",)"
                                           R"("school_year":"2025-2026","periods":[{"label":"P","start":"s",)"
                                           R"("end":"e","template_ids":[],"target_sessions":0,"enabled":false}]}})"));
  ASSERT_TRUE(old) << old.error();
  // A period without the key reads as having no parameters at all, not as having default ones.
  EXPECT_FALSE(old->progressions->at("p").periods.at(0).simulation_params);

  // Hides the struct of the same name at namespace level inside this test; a single fragment is
  // enough for these cases.
  struct Refusal {
    std::string value;
    std::string mention;
  };
  // Here too a positional class needs all seven places, so six elements fail although the missing
  // one is optional. A null schedule is refused because the list is required, while a null
  // subfolder is accepted. The bare string is neither an object nor an array.
  const std::vector<Refusal> classes = {
      {R"(["5A","5eme",null,[],["a","b"],null])", "struct ClassConfigDto with 7 elements"},
      {R"(["5A","5eme",null,[],["a","b"],null,null,null])", "invalid length 8"},
      {R"({"label":"5A","level":"5eme","schedule":null,"validity":["a","b"]})", "a sequence"},
      {R"({"label":"5A","level":"5eme","schedule":[{"day":"l","slot":1.0}],"validity":["a","b"]})", "floating point"},
      {R"({"label":"5A","level":"5eme","schedule":[{"day":"l","slot":-1}],"validity":["a","b"]})", "-1"},
      {R"({"label":"5A","level":"5eme","schedule":[]})", "missing field `validity`"},
      {R"("x")", "struct ClassConfigDto"},
  };
  for (const auto& c : classes) {
    auto r = vj::read_json_as<ClassConfigDto>(json::parse(c.value));
    ASSERT_FALSE(r) << c.value;
    EXPECT_NE(r.error().find(c.mention), std::string::npos) << r.error();
  }
  // The missing field is named in the record's own spelling, sourceSlot, so the message matches
  // the keys the sender uses.
  EXPECT_NE(vj::read_json_as<ReuseRuleDto>(json::parse(R"({"targetClass":"5B","targetDay":"l","targetSlot":1,)"
                                                         R"("sourceClass":"5A","sourceDay":"m"})"))
                .error()
                .find("missing field `sourceSlot`"),
            std::string::npos);
  // Session counts are unsigned, so -1 is refused rather than wrapped to a large number.
  EXPECT_FALSE(vj::read_json_as<ProgressionPeriodDto>(
      json::parse(R"({"label":"P","start":"s","end":"e","templateIds":[],"targetSessions":-1,"enabled":true})")));

  // The positional period: exactly its six elements, in both forms.
  auto six = vj::read_json_as<ProgressionPeriodDto>(json::parse(R"(["P","s","e",["a.sty"],3,true])"));
  ASSERT_TRUE(six) << six.error();
  EXPECT_EQ(six->template_ids, std::vector<std::string>{"a.sty"});
  // The parameters have no position in the array, so a positional period reads without them.
  EXPECT_FALSE(six->simulation_params);
  // One element short is refused with the expected count in the message; nothing is filled in for
  // the missing enabled flag.
  auto five = vj::read_json_as<ProgressionPeriodDto>(json::parse(R"(["P","s","e",["a.sty"],3])"));
  ASSERT_FALSE(five);
  EXPECT_NE(five.error().find("struct ProgressionPeriodDto with 6 elements"), std::string::npos) << five.error();
  // A seventh element is refused even when it is an object, so parameters cannot be passed by
  // position.
  EXPECT_FALSE(vj::read_json_as<ProgressionPeriodDto>(json::parse(R"(["P","s","e",["a.sty"],3,true,{}])")));
  // The file record accepts the same six positions as the command record, this time read from
  // text.
  auto file_six = read_planning_config(doc_period(R"(["P","s","e",["a","b"],7,true])"));
  ASSERT_TRUE(file_six) << file_six.error();
}

}  // namespace
}  // namespace vz::models
