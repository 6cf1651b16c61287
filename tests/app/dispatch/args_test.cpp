// The shared readers with the WebSocket router's wording, and the limits of the number readers.
#include "app/dispatch/args.hpp"

#include <gtest/gtest.h>

namespace vz::dispatch {
namespace {

// Folds both outcomes into one text so a table can hold them: ok and the value as JSON, so a
// string keeps its quotes, or the router's failure text.
template <class T>
std::string router_required(const char* args, const char* key) {
  auto r = read_required(json::parse(args), key, value_reader<T>());
  if (!r) return router_arg_failure(key, r.error());
  return "ok " + nlohmann::json(*r).dump();
}

TEST(RouterReaders, RequiredTexts) {
  // null and an array have no members, so the field is missing; a member that is null is there,
  // and is reported as an invalid value.
  struct Case {
    const char* args;
    std::string expected;
  } cases[] = {
      {R"({"classe":"5A"})", R"(ok "5A")"},
      {"{}", "Missing required field: classe"},
      {"null", "Missing required field: classe"},
      {R"(["classe"])", "Missing required field: classe"},
      {R"({"classe":null})", "Invalid value for field 'classe': invalid type: null, expected a string"},
      {R"({"classe":true})", "Invalid value for field 'classe': invalid type: boolean `true`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(router_required<std::string>(c.args, "classe"), c.expected) << c.args;
}

TEST(RouterReaders, WholeNumbersWithinRange) {
  // 4294967295 is the largest u32, so one more is read just as u64, and 18446744073709551615 is
  // the largest u64. A whole number out of range is an invalid value; 300.0 and 1e3 are floating
  // point in JSON whatever their value, so they are an invalid type, and 1e3 is shown as 1000.0.
  struct Case {
    const char* args;
    std::string u32;
    std::string u64;
  } cases[] = {
      {R"({"n":0})", "ok 0", "ok 0"},
      {R"({"n":4294967295})", "ok 4294967295", "ok 4294967295"},
      {R"({"n":4294967296})", "Invalid value for field 'n': invalid value: integer `4294967296`, expected u32",
       "ok 4294967296"},
      {R"({"n":18446744073709551615})",
       "Invalid value for field 'n': invalid value: integer `18446744073709551615`, expected u32",
       "ok 18446744073709551615"},
      {R"({"n":-1})", "Invalid value for field 'n': invalid value: integer `-1`, expected u32",
       "Invalid value for field 'n': invalid value: integer `-1`, expected u64"},
      {R"({"n":300.0})", "Invalid value for field 'n': invalid type: floating point `300.0`, expected u32",
       "Invalid value for field 'n': invalid type: floating point `300.0`, expected u64"},
      {R"({"n":1e3})", "Invalid value for field 'n': invalid type: floating point `1000.0`, expected u32",
       "Invalid value for field 'n': invalid type: floating point `1000.0`, expected u64"},
      {R"({"n":"7"})", "Invalid value for field 'n': invalid type: string \"7\", expected u32",
       "Invalid value for field 'n': invalid type: string \"7\", expected u64"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(router_required<std::uint32_t>(c.args, "n"), c.u32) << c.args;
    EXPECT_EQ(router_required<std::uint64_t>(c.args, "n"), c.u64) << c.args;
  }
}

TEST(RouterReaders, OptionalAbsentNullOrMistyped) {
  // The router drops an optional argument of the wrong kind; the reader reports it as Invalid.
  auto read = [](const char* args) { return read_optional(json::parse(args), "year", value_reader<std::string>()); };
  // value() throws on a failed read, so these lines check two things: the read succeeded, and it
  // found nothing.
  EXPECT_EQ(read("{}").value(), std::nullopt);
  EXPECT_EQ(read(R"({"year":null})").value(), std::nullopt);
  EXPECT_EQ(read("[1]").value(), std::nullopt);
  EXPECT_EQ(read(R"({"year":"2024"})").value(), "2024");
  ASSERT_FALSE(read(R"({"year":5})").has_value());
  EXPECT_EQ(read(R"({"year":5})").error().kind, ArgProblem::Invalid);
}

TEST(RouterReaders, AnyJsonValueKeepsNull) {
  // A reader for json takes null as the value itself, so a required key holding null is not
  // refused.
  auto r = read_required(json::parse(R"({"data":null})"), "data", value_reader<json>());
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->is_null());
}

TEST(DescribeValue, QuotesTextsSoTheirContentIsVisible) {
  // The text is a, quote, b, newline; it is shown as a JSON string, with both special characters
  // escaped.
  EXPECT_EQ(describe_value(json("a\"b\n")), "string \"a\\\"b\\n\"");
  EXPECT_EQ(describe_value(json(-2.5)), "floating point `-2.5`");
  // An array is named by its kind, without its content.
  EXPECT_EQ(describe_value(json::array()), "sequence");
}

}  // namespace
}  // namespace vz::dispatch
