// The version maker: version texts, repeat avoidance, declarations that cannot be met, export.
#include <charconv>
#include <chrono>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/template_creator/version_maker.hpp"

namespace tc = vz::template_creator;

namespace {

// Templates built from declaration text are drawn into numbered versions, whose texts, values and
// export are then checked. This helper parses the declarations and fills the other fields with
// short markers, so a case needs little more than its declarations and a count. Seeds are fixed,
// which makes a failing draw repeatable, and one generator keeps advancing through the calls of a
// test. A draw gives either a result or a French error text, so success is asserted before the
// versions are read.
tc::StyTemplate tpl(const std::string& variables, std::uint32_t count, const std::string& answer = "$\\a$") {
  auto p = tc::parse_variables(variables);
  tc::StyTemplate t;
  t.version_count = count;
  t.variables = p.variables;
  t.arithmetic_numbers = p.arithmetic_numbers;
  t.statement = "S";
  t.details = "D";
  t.answer = answer;
  t.theme = "T";
  return t;
}

TEST(VersionMaker, VersionTextsOfTheExample) {
  auto v = tc::make_version("\\def\\a{4}\n\\def\\b{7}", 3, tc::example_template("Addition"));
  EXPECT_EQ(v.definitions, "\\def\\a{4}\n\\def\\b{7}");
  EXPECT_EQ(v.statement_block, "%version 3 - Court\n\t\\def\\a{4}\n\t\\def\\b{7}\n\tCalculer $\\a + \\b$");
  EXPECT_EQ(v.details_block, "%version 3 - A completer\n\t\\def\\a{4}\n\t\\def\\b{7}\n\tOn additionne les deux nombres.");
  // The blocks put each definition on its own indented line, but the answer must fit on one line,
  // so its definitions are joined with nothing between them.
  EXPECT_EQ(v.answer_line, "\\def\\a{4}\\def\\b{7}$\\a + \\b$");
  EXPECT_FALSE(v.qcm_block);
  EXPECT_EQ(v.number, 3u);

  auto with_qcm = tc::example_template("x");
  with_qcm.qcm = "A\nB";
  EXPECT_EQ(tc::make_version("\\def\\a{1}", 1, with_qcm).qcm_block, "%version 1 - QCM\n\t\\def\\a{1}\n\tA\nB");
}

TEST(VersionMaker, AnswerLine) {
  // Line ends become spaces, so a comment has to be cut first or it would hide the text joined
  // after it. An escaped percent sign stays. After two backslashes the percent sign is not
  // escaped, since the backslashes pair up, and it starts a comment.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"$2\\cdot\nx$", "D$2\\cdot x$"},
      {"a % commentaire\nb", "Da b"},
      {"50\\%\nde x", "D50\\% de x"},
      {"a\\\\%c\nb", "Da\\\\b"},
      {"a\r\nb\n", "Da b"},
  };
  for (auto [answer, line] : cases) EXPECT_EQ(tc::answer_line("D", answer), line) << answer;
}

TEST(VersionMaker, VersionsDoNotRepeatValueSets) {
  vz::util::SeededRandom rng(11);
  // The two integers alone allow 9 * 9 = 81 pairs, enough for 60 versions without a repeat.
  auto t = tpl(R"(\def\a{1<=x<10 int} \def\b{1<=x<10 int} \def\c[x, y])", 60);
  auto r = tc::make_versions(t, rng);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->versions.size(), 60u);
  std::set<std::string> defs;
  for (std::uint32_t i = 0; i < 60; ++i) {
    EXPECT_EQ(r->versions[i].number, i + 1);
    defs.insert(r->versions[i].definitions);
  }
  EXPECT_EQ(defs.size(), 60u);
  EXPECT_EQ(r->requested, 60u);
}

TEST(VersionMaker, RepeatsOnlyOnceCombinationsRunOut) {
  vz::util::SeededRandom rng(12);
  auto r = tc::make_versions(tpl(R"(\def\a{1<=x<=2 int})", 5), rng);
  ASSERT_TRUE(r);
  EXPECT_NE(r->versions[0].definitions, r->versions[1].definitions);
  EXPECT_EQ(r->collisions % 100, 0u);
  // Two values serve the first two versions. The other three must repeat, at 100 collisions or
  // more each, hence 300.
  EXPECT_GE(r->collisions, 300u);

  auto none = tc::make_versions(tpl("", 5, "a\nb"), rng);
  ASSERT_TRUE(none);
  // Without variables the empty set is the only combination: version 1 uses it and the other four
  // repeat it, 4 * 100 = 400.
  EXPECT_EQ(none->collisions, 400u);
  for (const auto& v : none->versions) {
    EXPECT_EQ(v.definitions, "");
    EXPECT_EQ(v.answer_line, "a b");
  }
  auto zero = tc::make_versions(tpl(R"(\def\a{1<=x<2 int})", 0), rng);
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->versions.empty());
  EXPECT_EQ(zero->collisions, 0u);
}

TEST(VersionMaker, BoundsAndExclusionsHoldInEveryVersion) {
  vz::util::SeededRandom rng(13);
  // With a = 1 no b fits, so such a draw cannot be kept; a = 2 to 9 leave 1 to 8 choices for b.
  // Excluding a and b still leaves c seven of its nine values.
  auto t = tpl(R"(\def\a{1<=x<10 int} \def\b{1<=x<10 int x<\a} \def\c{1<=x<10 int x!=\a x!=\b})", 200);
  t.version_count = 36;  // every (a, b) pair with b < a: 36 of them
  auto r = tc::make_versions(t, rng);
  ASSERT_TRUE(r) << r.error();
  for (const auto& v : r->versions) {
    int a = 0, b = 0, c = 0;
    ASSERT_EQ(std::sscanf(v.definitions.c_str(), "\\def\\a{%d}\n\\def\\b{%d}\n\\def\\c{%d}", &a, &b, &c), 3);
    EXPECT_LT(b, a);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
  }
}

// The values of a version's "\def" lines, by name.
std::map<std::string, double> written_values(const std::string& definitions) {
  std::map<std::string, double> out;
  std::size_t at = 0;
  while ((at = definitions.find("\\def\\", at)) != std::string::npos) {
    const std::size_t open = definitions.find('{', at), close = definitions.find('}', at);
    double x = 0;
    // The number must fill the braces entirely, so a decimal comma or a stray character fails
    // here.
    auto [ptr, ec] = std::from_chars(definitions.data() + open + 1, definitions.data() + close, x);
    EXPECT_TRUE(ec == std::errc() && ptr == definitions.data() + close) << definitions;
    // The prefix before the name is five characters long. For \def\q{3.5} at position 0 the brace
    // is at 6, which leaves one character, q.
    out[definitions.substr(at + 5, open - at - 5)] = x;
    at = close;
  }
  return out;
}

// A bound holds for the number as the version writes it: rounding to the kept decimals or forcing
// the digits must not carry it onto or past the other variable's value.
TEST(VersionMaker, BoundConstraintsHoldOnTheWrittenValues) {
  struct Case {
    const char* declarations;
    std::function<bool(double q, double p)> holds;
  };
  // In the third case p could be 3.17 and q drawn as 3.16, which one decimal turns into 3.2, above
  // p. Comparing the written numbers catches this, where comparing the raw draws would not.
  const Case cases[] = {
      {R"(\def\p{0<=x<=10 reel decimalesD1} \def\q{0<=x<=10 reel decimalesD1 x<\p})", std::less<double>()},
      {R"(\def\p{1<=x<=100 int} \def\q{0<=x<=100 reel decimalesD1 x<\p})", std::less<double>()},
      {R"(\def\p{0<=x<=10 reel decimalesD2} \def\q{0<=x<=10 reel decimalesD1 x<=\p})", std::less_equal<double>()},
      {R"(\def\p{0<=x<=10 reel decimalesD1} \def\q{0<=x<=10 reel decimalesD1 x>\p})", std::greater<double>()},
      {R"(\def\p{0<=x<=10 reel decimalesD2} \def\q{0<=x<=10 reel decimalesD1 x>=\p})", std::greater_equal<double>()},
      // A whole number bounded by a decimal one: the lower end of the range is not cut below it.
      {R"(\def\p{0<=x<=100 reel decimalesD1} \def\q{0<=x<=100 int x>=\p})", std::greater_equal<double>()},
      // Forced digits: 1..9 becomes 10..98, which the bound still holds.
      {R"(\def\p{20<=x<=99 int} \def\q{1<=x<=9 int decimalesG2 x<\p})", std::less<double>()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declarations);
    vz::util::SeededRandom rng(17);
    auto r = tc::make_versions(tpl(c.declarations, 1000, "$\\q$"), rng);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->versions.size(), 1000u);
    int broken = 0;
    for (const auto& v : r->versions) {
      auto values = written_values(v.definitions);
      // Both names must be present, because the map lookup below would quietly insert 0 for a
      // missing one.
      ASSERT_EQ(values.size(), 2u) << v.definitions;
      if (!c.holds(values["q"], values["p"])) ++broken;
    }
    EXPECT_EQ(broken, 0);
  }
}

// A declaration no value can satisfy ends its draws with the French reason instead of drawing for ever.
TEST(VersionMaker, ImpossibleDeclarationsFailInBoundedTime) {
  // Each case is impossible for its own reason: an empty range, two bounds on b that contradict
  // each other, and a product 2 * 2 * 2 = 8 that stays below inf.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"(\def\z{0<=x<0 int x!=0})", "Impossible de tirer la version 1 : La variable 'z'"},
      {R"(\def\a{1<=x<3 int} \def\b{1<=x<3 int x>\a x<\a})", "Impossible de tirer la version 1 : Les bornes de la variable 'b'"},
      {"ArithmeticNumber(allowed_generators=[2], prime_length=[3, 3], inf=9, sup=100)",
       "Impossible de tirer la version 1 : ArithmeticNumber 'arith'"},
  };
  for (auto [decl, message] : cases) {
    vz::util::SeededRandom rng(14);
    auto r = tc::make_versions(tpl(decl, 30), rng);
    ASSERT_FALSE(r) << decl;
    // Only the start of the message is compared, so the wording after the variable's name may
    // change.
    EXPECT_EQ(r.error().rfind(message, 0), 0u) << r.error();
    auto one = tc::make_one_version(tpl(decl, 1), 0, rng);
    ASSERT_FALSE(one) << decl;
    EXPECT_EQ(one.error().rfind(message, 0), 0u) << one.error();
  }
  vz::util::SeededRandom rng(15);
  // This count still fits in 32 bits, so it arrives unwrapped and the error can quote it.
  auto big = tc::make_versions(tpl("", 4000000000u), rng);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "Nombre de versions trop grand: 4000000000 (maximum 10000)");
}

TEST(VersionMaker, OneVersionTakesListsByPosition) {
  vz::util::SeededRandom rng(16);
  auto r = tc::make_one_version(tpl(R"(\def\c[x, y, z] \def\a{1<=x<3 int})", 4), 5, rng);
  ASSERT_TRUE(r);
  // The position 5 is counted from zero and wraps around the three values: 5 % 3 = 2 gives z, then
  // x, y and z again.
  const std::vector<std::string> expected = {"z", "x", "y", "z"};
  // The braces variable is written before the list although it is declared after it. The digit is
  // copied from the text itself, so this checks the form around it and not its value.
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(r->versions[i].definitions.substr(0, 10), "\\def\\a{" + r->versions[i].definitions.substr(7, 1) + "}\n");
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_NE(r->versions[i].definitions.find("\\def\\c{" + expected[i] + "}"), std::string::npos);
  // Versions 1 and 4 share z and may draw the same a, yet this path counts no collisions.
  EXPECT_EQ(r->collisions, 0u);
}

TEST(VersionMaker, SameSeedSameVersions) {
  auto t = tpl(R"(\def\a{1<=x<100 int} \def\f{0<=x<1 float decimalesD3})", 10);
  // Two separate generators are needed, since a shared one would continue its sequence in the
  // second call.
  vz::util::SeededRandom r1(17), r2(17);
  auto a = tc::make_versions(t, r1), b = tc::make_versions(t, r2);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->versions, b->versions);
}

TEST(VersionMaker, ExportsQuestions) {
  vz::util::SeededRandom rng(18);
  // Only a = 1 is possible, so the second version repeats the first and is still exported.
  auto t = tpl(R"(\def\a{1<=x<2 int})", 2);
  // The theme is exported as stored, without being reduced to the name inside it.
  t.theme = "theme = \"Fractions\"";
  auto r = tc::make_versions(t, rng);
  ASSERT_TRUE(r);
  auto text = tc::export_versions_json(*r);
  ASSERT_TRUE(text);
  auto j = nlohmann::ordered_json::parse(*text);
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["enonce"], r->versions[0].statement_block);
  EXPECT_EQ(j[0]["reponse"], r->versions[0].answer_line);
  EXPECT_EQ(j[0]["details"], r->versions[0].details_block);
  EXPECT_EQ(j[1]["theme"], "theme = \"Fractions\"");
  EXPECT_EQ(j[1]["prompt"], "Depuis la bibliotheque aleatoire");
  // Position 1 is right after the opening bracket, which fixes the two-space indentation.
  EXPECT_EQ(text->find("\n  {"), 1u);

  tc::GenerationResult empty;
  EXPECT_EQ(tc::export_versions_json(empty), "[]");
}

}  // namespace
