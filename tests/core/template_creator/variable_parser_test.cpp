// Variable declarations: parsed forms and written-back texts.
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "core/template_creator/parser/variable_parser.hpp"

namespace tc = vz::template_creator;

namespace {

tc::TemplateVariable var(std::string name, double min, double max, tc::VariableType t = tc::VariableType::Int,
                         std::function<void(tc::TemplateVariable&)> more = {}) {
  tc::TemplateVariable v = tc::int_variable(std::move(name), min, max);
  v.variable_type = t;
  if (more) more(v);
  return v;
}

struct DeclCase {
  const char* text;
  std::vector<tc::TemplateVariable> parsed;
  const char* written;  // the declarations written back, one per line
};

TEST(VariableParser, DeclarationsParseAndWriteBack) {
  using T = tc::VariableType;
  const double inf = INFINITY;
  const auto lt = [](tc::TemplateVariable& v) { v.max_strict = true; };  // "x<max": the maximum is never drawn
  const std::vector<DeclCase> cases = {
      {R"(\def\a{1<=x<=20 int})", {var("a", 1, 20)}, R"(\def\a{1<=x<=20 int})"},
      {R"(\def\a{1<x<10})", {var("a", 1, 10, T::Int, [](auto& v) { v.min_strict = v.max_strict = true; })},
       R"(\def\a{1<x<10 int})"},
      // Typed with spaces around the signs or a decimal comma: read as the teacher meant it.
      {R"(\def\a{100 <= x < 1000 int})", {var("a", 100, 1000, T::Int, lt)}, R"(\def\a{100<=x<1000 int})"},
      {"\\def\\p{0,5 <=\n x <= 2,5 float x != 1,5}",
       {var("p", 0.5, 2.5, T::Float, [](auto& v) { v.excluded_values = {1.5}; })},
       R"(\def\p{0.5<=x<=2.5 float x!=1.5})"},
      {R"(\def\a{x<=5 2<=x<3 1<=x<4})", {var("a", 1, 4, T::Int, lt)}, R"(\def\a{1<=x<4 int})"},
      // A no-break space (a French keyboard's, before a sign) is white space like any other.
      {"\\def\\a{100\u00a0<= x <\u00a01000 int}", {var("a", 100, 1000, T::Int, lt)}, R"(\def\a{100<=x<1000 int})"},
      {R"(\def\a{0<=x<9 x!=0 x!=\b x>\c x<=\d})",
       {var("a", 0, 9, T::Int,
            [](auto& v) {
              v.excluded_values = {0};
              v.excluded_variables = {"b"};
              v.bound_constraints = {{"c", ">"}, {"d", "<="}};
              v.max_strict = true;
            })},
       R"(\def\a{0<=x<9 int x!=0 x!=\b x>\c x<=\d})"},
      {R"(\def\a{a!=3 Entier decimalesg2 x!=})", {var("a", 0, 100)}, R"(\def\a{0<=x<=100 int})"},
      {R"(\def\a{-2.5<=x<7.25 reel decimalesD2 decimalesG+3 decimalesG256})",
       {var("a", -2.5, 7.25, T::Float,
            [](auto& v) {
              v.decimales_g = 3;
              v.decimales_d = 2;
              v.max_strict = true;
            })},
       R"(\def\a{-2.5<=x<7.25 float decimalesG3 decimalesD2})"},
      {R"(\def\f{1<=x<9 FRACTION x!=4})",
       {var("f", 1, 9, T::Frac, [](auto& v) { v.excluded_values = {4}, v.max_strict = true; })},
       R"(\def\f{1<=x<9 frac x!=4})"},
      {R"(\def\a{x!=1e3 x!=-0 x!=+inf x!=abc x!=.5})",
       {var("a", 0, 100, T::Int, [&](auto& v) { v.excluded_values = {1000, -0.0, inf, 0.5}; })},
       R"(\def\a{0<=x<=100 int x!=1000 x!=-0 x!=inf x!=0.5})"},
      {R"(\def\a{0.000001<=x<100000000000000000000000 decimal})",
       {var("a", 0.000001, 1e23, T::Float, lt)}, R"(\def\a{0.000001<=x<100000000000000000000000 float})"},
      // Content ends at the first closing brace.
      {R"(\def\a{1<=x<5 int \dfrac{1}{2}})", {var("a", 1, 5, T::Int, lt)}, R"(\def\a{1<=x<5 int})"},
      // A space before the brace hides the declaration.
      {R"(\def \a{1<=x<5} \def\b {1<=x<5})", {}, ""},
      // Unicode word characters in names, case-insensitive type words.
      {"\\def\\\xC3\xA9t\xC3\xA9{1<=x<3 INT}", {var("\xC3\xA9t\xC3\xA9", 1, 3, T::Int, lt)}, "\\def\\\xC3\xA9t\xC3\xA9{1<=x<3 int}"},
      // Lists: pieces trimmed, empty pieces dropped; list declarations come after the braces ones.
      {R"(\def\l[ 1, , 2 ,] \def\a{1<=x<2})", {var("a", 1, 2, T::Int, lt), tc::list_variable("l", {"1", "2"})},
       "\\def\\a{1<=x<2 int}\n\\def\\l[1, 2]"},
      // A list without values keeps a form that reads back.
      {R"(\def\l[ , ])", {tc::list_variable("l", {})}, R"(\def\l[ ])"},
      {R"(\def\o{2<=x<7 liste})", {var("o", 2, 7, T::List, lt)}, R"(\def\o{2<=x<7 list})"},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = tc::parse_variables(c.text);
    EXPECT_EQ(parsed.variables, c.parsed);
    std::string written;
    for (const auto& v : parsed.variables) (written += written.empty() ? "" : "\n") += tc::format_variable(v);
    EXPECT_EQ(written, c.written);
    // The written text reads back as the same variables.
    std::string again;
    for (const auto& v : tc::parse_variables(written).variables) (again += again.empty() ? "" : "\n") += tc::format_variable(v);
    EXPECT_EQ(again, written);
  }
}

// What the parser would read otherwise than it is written is told, with its line and the reason;
// what reads as written (spaces and decimal commas included) is not.
TEST(VariableParser, DeclarationsReadOtherwiseThanWrittenAreTold) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::size_t, std::string>> told;  // line, start of the reason
  };
  const std::vector<Case> cases = {
      {"\\def\\a{100 <= x < 1000 int}\n\\def\\b{0,5<=x<=2,5 float}\n\\def\\c[1, 2]\na1 = 5\n% note", {}},
      {"\\def\\a{1<=x<=9 int}\n\\def\\b{x<=5 int}", {{2, "« x<=5 » n'est ni un intervalle"}}},
      {"\\def\\a{1<=x<=9 décimal}", {{1, "« décimal » n'est pas lu"}}},
      {"\\def\\a{1<=x<=9 a!=3}", {{1, "« a!=3 » : une valeur exclue s'écrit x!=5"}}},
      {"\\def\\a{1<=x<=9 float decimalesD two}", {{1, "« decimalesD » : le nombre de chiffres"}, {1, "« two » n'est pas lu"}}},
      {"\n\\def\\a{int}", {{2, "aucun intervalle"}}},
      {"\\def\\a{10<=x<=1 int}", {{1, "la borne basse 10 dépasse la borne haute 1"}}},
      {"\\def\\a{0.5<=x<=2.5}", {{1, "bornes décimales pour une variable entière"}}},
      {"\\def\\a{1x10 int}", {{1, "« 1x10 » n'est pas lu"}}},
      {"\\def\\a{1<=x int}", {{1, "« 1<=x » n'est ni un intervalle"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto told = tc::declaration_problems(c.text);
    ASSERT_EQ(told.size(), c.told.size());
    for (std::size_t i = 0; i < told.size(); ++i) {
      EXPECT_EQ(told[i].line, c.told[i].first);
      EXPECT_TRUE(told[i].reason.starts_with(c.told[i].second)) << told[i].reason;
    }
  }
}

TEST(VariableParser, TypeWords) {
  const std::vector<std::pair<const char*, std::optional<tc::VariableType>>> cases = {
      {"int", tc::VariableType::Int},      {"Entier", tc::VariableType::Int},  {"INTEGER", tc::VariableType::Int},
      {"reel", tc::VariableType::Float},   {"Decimal", tc::VariableType::Float}, {"float", tc::VariableType::Float},
      {"frac", tc::VariableType::Frac},    {"fraction", tc::VariableType::Frac}, {"LISTE", tc::VariableType::List},
      {"list", tc::VariableType::List},    {"r\xC3\xA9" "el", std::nullopt},      {"ints", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [word, type] : cases) EXPECT_EQ(tc::parse_variable_type(word), type) << word;
}

// Opening and saving a template never changes what it draws: every form of range is written back
// with its own signs.
TEST(VariableParser, RangeFormsAreWrittenBackAsRead) {
  for (const char* text : {R"(\def\a{100<=x<1000 int})", R"(\def\a{100<x<=1000 int})", R"(\def\a{100<x<1000 int})",
                           R"(\def\a{100<=x<=1000 int})", R"(\def\a{-20<x<-3 int})", R"(\def\a{-20<=x<=-3 int})",
                           R"(\def\x{0.5<=x<2.5 float decimalesD1})", R"(\def\x{-2.75<x<=-0.25 float decimalesD2})",
                           R"(\def\f{1<x<9 frac x!=4})", R"(\def\o{2<=x<7 list})"}) {
    SCOPED_TRACE(text);
    auto once = tc::parse_variables(text);
    ASSERT_EQ(once.variables.size(), 1u);
    EXPECT_EQ(tc::format_variable(once.variables[0]), text);
    EXPECT_EQ(tc::parse_variables(tc::format_variable(once.variables[0])).variables, once.variables);
  }
  auto v = tc::parse_variables(R"(\def\a{100<=x<1000 int})").variables.at(0);
  EXPECT_FALSE(v.min_strict);
  EXPECT_TRUE(v.max_strict);
}

TEST(VariableParser, PiecesThatWouldReadAsDeclarationsAreNotWritten) {
  // A list value holding a declaration is read as a value and as a variable of its own; writing it
  // again would add one more variable at every save.
  auto parsed = tc::parse_variables(R"(\def\l[a, \def\b{1<=x<3}] \def\c{x!=\ArithmeticNumber(})");
  ASSERT_EQ(parsed.variables.size(), 3u);
  std::string text;
  for (const auto& v : parsed.variables) (text += "    ") += tc::format_variable(v), text += '\n';
  EXPECT_EQ(text, "    \\def\\b{1<=x<3 int}\n    \\def\\c{0<=x<=100 int}\n    \\def\\l[a]\n");
  EXPECT_EQ(tc::parse_variables(text).variables.size(), 3u);

  // An excluded variable whose name, behind the backslash written before it, starts a declaration.
  for (const char* section : {R"(\def\q{1<=x<2 int x!=\def\u[kg,] \def\u[g, L])",
                              R"(\def\n{x!=\def\n{ x!=\defc} \def\u[z, L])"}) {
    SCOPED_TRACE(section);
    std::string once;
    for (const auto& v : tc::parse_variables(section).variables) (once += tc::format_variable(v)) += '\n';
    EXPECT_EQ(once.find("x!=\\def\\"), std::string::npos);
    std::string twice;
    for (const auto& v : tc::parse_variables(once).variables) (twice += tc::format_variable(v)) += '\n';
    EXPECT_EQ(twice, once);
  }
}

struct BlockCase {
  const char* text;
  tc::ArithmeticNumber parsed;
};

TEST(VariableParser, ArithmeticNumberBlocks) {
  auto block = [](std::vector<std::uint64_t> f, std::uint8_t lo, std::uint8_t hi, std::uint64_t inf, std::uint64_t sup,
                  std::string name) {
    tc::ArithmeticNumber a;
    a.allowed_generators = std::move(f);
    a.prime_length_min = lo;
    a.prime_length_max = hi;
    a.inf = inf;
    a.sup = sup;
    a.name = std::move(name);
    return a;
  };
  const std::vector<BlockCase> cases = {
      {"ArithmeticNumber( )", tc::default_arithmetic_number()},
      {R"(ArithmeticNumber(allowed_generators=[2, x, +5], prime_length=[300, 3], inf=10,
          sup=99999999999999999999999, name="n"))",
       block({2, 5}, 2, 3, 10, 1000, "n")},
      {"ArithmeticNumber (allowed_generators = [a], prime_length=[1,1], sup=7)", block({}, 1, 1, 1, 7, "arith")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = tc::parse_variables(c.text);
    ASSERT_EQ(parsed.arithmetic_numbers.size(), 1u);
    EXPECT_EQ(parsed.arithmetic_numbers[0], c.parsed);
    auto again = tc::parse_variables(tc::arithmetic_block_text(parsed.arithmetic_numbers[0]));
    ASSERT_EQ(again.arithmetic_numbers.size(), 1u);
    EXPECT_EQ(again.arithmetic_numbers[0], c.parsed);
  }
  EXPECT_EQ(tc::arithmetic_block_text(tc::default_arithmetic_number()),
            "    ArithmeticNumber(\n\tallowed_generators=[2, 3, 5, 7, 11, 13, 17, 19],\n\tprime_length=[2, 4],\n"
            "\tinf=1,\n\tsup=1000,\n\tname=\"arith\"\n)\n");
  EXPECT_EQ(tc::parse_variables("ArithmeticNumber( ) ArithmeticNumber(x)").arithmetic_numbers.size(), 2u);
}

}  // namespace
