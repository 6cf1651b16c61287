// Recipe records, the sentinel check, recipes from a chat model's answer, fixed documents.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/resource_studio/recipes.hpp"
#include "core/resource_studio/resource_set.hpp"


using namespace vz::resource_studio;
using nlohmann::json;

namespace {

const char* kRecipeText = R"({
  "header": "\\documentclass{article}\n\\begin{document}\n%metadata\n",
  "container": "\\section*{@@NUM@@. @@THEME@@} @@ENONCE@@",
  "footer": "\\end{document}",
  "manifest": {
    "name": "Cartes",
    "layoutType": "cards",
    "containerFields": [
      "enonce",
      "theme"
    ],
    "frontMatterFields": [],
    "separator": "\n\\newpage\n",
    "suggestedCount": 20,
    "countMin": 1,
    "countMax": 200,
    "warnings": []
  }
})";

// Parses afresh on each call, so a test can alter its recipe without touching the others. The
// streamed r.error() is evaluated only when the check fails, which matters because a successful
// result has no error to read.
DocumentRecipeDto sample() {
  auto r = read_recipe_text(kRecipeText);
  EXPECT_TRUE(r) << r.error();
  return *r;
}

// 2025-03-04 05:06 UTC, read in UTC.
vz::util::SystemTime fixed_time() { return vz::util::SystemTime(std::chrono::seconds(1741064760)); }

// build_fixed_tex writes a local date and time, so the zone has to be set before it is called.
// tzset makes the C library read TZ again. Nothing restores the old value: UTC stays in force for
// the rest of the process.
struct UtcZone {
  UtcZone() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// The answer and details are derived from num, so "R2" or "D2" in a filled document tells which
// item landed in a slot, whatever its position in the list.
ResourceItemDto item(std::uint32_t num, std::string enonce, std::string theme = "t") {
  return {num, std::move(theme), std::move(enonce), "R" + std::to_string(num), "D" + std::to_string(num), ""};
}

}  // namespace

// Checks both directions: the written text reads back to an equal recipe, and writing gives the
// original text byte for byte. Then come texts that must be refused, followed by unusual ones that
// must be accepted.
TEST(RecipeRecords, FileFormReadsStrictlyAndRoundTrips) {
  const DocumentRecipeDto r = sample();
  EXPECT_EQ(read_recipe_text(write_recipe_pretty(r)).value(), r);
  EXPECT_EQ(write_recipe_pretty(r), kRecipeText);  // two-space form, declared order, "[]", no final line end

  struct Case {
    std::string from, to, error_part;
  };
  // Each row changes one place in the valid recipe. Counts must be JSON integers that are not
  // negative, so 20.0, -1 and "20" all fail. Renaming warnings yields a missing field, because the
  // unknown key itself is ignored. The last row has an empty error_part, which is found in any
  // message, so it checks the refusal alone.
  const Case refused[] = {
      {R"("warnings": [])", R"("other": [])", "missing field `warnings`"},
      {R"("suggestedCount": 20)", R"("suggestedCount": 20.0)", "floating point"},
      {R"("suggestedCount": 20)", R"("suggestedCount": -1)", "integer `-1`"},
      {R"("suggestedCount": 20)", R"("suggestedCount": "20")", "string"},
      {R"("theme"
    ])", R"(3 ])", "integer `3`"},
      {R"("footer": "\\end{document}",)", R"("footer": "\\end{document}", "footer": "x",)", "duplicate field `footer`"},
      {R"("warnings": [])", R"("warnings": [])} trailing)", ""},
  };
  for (const auto& c : refused) {
    std::string text = kRecipeText;
    // Each from text must occur in kRecipeText exactly as written, line break included. If it did
    // not, find would return npos and replace would throw std::out_of_range.
    text.replace(text.find(c.from), c.from.size(), c.to);
    auto r2 = read_recipe_text(text);
    ASSERT_FALSE(r2) << c.to;
    EXPECT_NE(r2.error().find(c.error_part), std::string::npos) << r2.error();
  }
  // Accepted: zero counts, an empty field list, unknown keys, the positional form.
  std::string text = kRecipeText;
  // The 20 passed to replace is the length of the text being replaced, "suggestedCount": 20 with
  // its quotes, and not the count inside it. The two would part if the recipe's text changed.
  text.replace(text.find(R"("suggestedCount": 20)"), 20, R"("suggestedCount": 0, "countConstraints": {})");
  EXPECT_TRUE(read_recipe_text(text));
  // A recipe may also be an array of its members in declared order, with the manifest as a nested
  // array of nine. The numbers 1, 2, 3 are then the suggested, minimum and maximum counts, hence
  // count_max is 3.
  auto arr = read_recipe_text(R"(["h", "c", "f", ["n", "l", [], [], "", 1, 2, 3, []]])");
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(arr->manifest.count_max, 3u);
  // Three elements where four are needed: the positional form has no default for the missing
  // manifest.
  auto short_arr = read_recipe_text(R"(["h", "c", "f"])");
  ASSERT_FALSE(short_arr);
  EXPECT_NE(short_arr.error().find("struct DocumentRecipeDto with 4 elements"), std::string::npos);
  auto wrong = read_recipe_text(R"("x")");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("expected struct DocumentRecipeDto"), std::string::npos);
}

TEST(RecipeSentinels, FirstFaultIsReported) {
  struct Case {
    std::string container;
    std::vector<std::string> fields;
    std::string error;  // empty: accepted
  };
  // @@NUM@@ may repeat and needs no declaration, while the four field sentinels must appear
  // exactly once if declared. Declared names are trimmed and compared without case, and may be
  // listed twice. Sentinels in the container are case-sensitive: @@enonce@@ is plain text, so it
  // passes with no fields but leaves " Enonce " without its sentinel. The message quotes that name
  // with its spaces.
  const Case cases[] = {
      {"plain", {}, ""},
      {"@@NUM@@ @@NUM@@ @@NUM@@", {}, ""},
      {"@@ENONCE@@", {"enonce", "enonce"}, ""},
      {"@@REPONSE@@", {" Reponse "}, ""},
      {"@@enonce@@", {}, ""},
      {"x @@THEME@@", {},
       "Sentinelle non déclarée : @@THEME@@ est présente dans le recipient mais ne figure pas dans les champs "
       "déclarés. Ajoutez le champ correspondant ou retirez la sentinelle."},
      {"@@ENONCE@@", {"enonce", "titre"},
       "Champ inconnu « titre » : aucun champ de recipient ne correspond (attendus : enonce, reponse, details, theme)."},
      {"@@ENONCE@@ @@ENONCE@@", {"enonce"},
       "Sentinelle en double : @@ENONCE@@ apparaît 2 fois dans le recipient (attendu : 1)."},
      {"@@ENONCE@@ @@REPONSE@@", {"enonce", "details"},
       "Sentinelle manquante : le champ « details » est déclaré mais sa sentinelle @@DETAILS@@ est absente du "
       "recipient."},
      {"@@enonce@@", {" Enonce "},
       "Sentinelle manquante : le champ «  Enonce  » est déclaré mais sa sentinelle @@ENONCE@@ est absente du "
       "recipient."},
  };
  for (const auto& c : cases) {
    auto r = validate_recipe_sentinels(c.container, c.fields);
    // error() may be read only on a failed result, so an unexpected success is turned into the
    // word "accepted", which makes the comparison fail with a readable message.
    if (c.error.empty())
      EXPECT_TRUE(r) << c.container << ": " << r.error();
    else
      EXPECT_EQ(r ? std::string("accepted") : r.error(), c.error) << c.container;
  }
}

TEST(RecipeFromAnswer, DefaultsAndRefusals) {
  // These options are the fallback for what the answer's manifest leaves out: container fields,
  // front matter fields and layout type.
  const AnalyzeOptionsDto opts{{"enonce", "reponse"}, {"titre"}, "grille"};
  const json base = {{"header", "H"}, {"container", "C"}, {"footer", "F"}};

  json empty_manifest = base;
  empty_manifest["manifest"] = json::object();
  // A manifest that is empty, null or not an object is treated the same way: every member takes
  // its default, with the lists and layout coming from opts and the counts being 20, 1 and 200.
  // Only a missing manifest key is refused, as checked further down.
  for (const json& manifest : {json::object(), json(nullptr), json("x")}) {
    json a = base;
    a["manifest"] = manifest;
    auto r = recipe_from_ai_json(a, opts);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->manifest, (DocumentRecipeManifestDto{"Recette sans nom", "grille", {"enonce", "reponse"}, {"titre"},
                                                      "", 20, 1, 200, {}}));
  }
  json full = base;
  // Entries that are not strings are dropped, leaving "enonce" and "w". frontMatterFields has no
  // string left, so it falls back to "titre". An empty name and a zero count are present values
  // and are kept. The minimum in countConstraints wins over countMin, giving 0 and not 7, and the
  // absent maximum becomes 200.
  full["manifest"] = {{"name", ""},
                      {"layoutType", "l"},
                      {"containerFields", {3, "enonce"}},
                      {"frontMatterFields", {1}},
                      {"separator", "S"},
                      {"suggestedCount", 0},
                      {"countConstraints", {{"min", 0}}},
                      {"countMin", 7},
                      {"warnings", {"w", 2}}};
  auto r = recipe_from_ai_json(full, opts);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->manifest, (DocumentRecipeManifestDto{"", "l", {"enonce"}, {"titre"}, "S", 0, 0, 200, {"w"}}));
  // The chat answer is read more leniently than the file form: a fractional, negative or quoted
  // count is replaced by 20 where read_recipe_text would refuse the whole recipe.
  for (const json& bad : {json(1.5), json(-1), json("20")}) {
    json a = full;
    a["manifest"]["suggestedCount"] = bad;
    EXPECT_EQ(recipe_from_ai_json(a, opts)->manifest.suggested_count, 20u) << bad.dump();
  }

  json no_manifest = base;
  EXPECT_EQ(recipe_from_ai_json(no_manifest, opts).error(), "Bloc « manifest » manquant dans la recette IA.");
  // The container is missing here as well, yet the header is reported, so the header is checked
  // first. An answer that is an array gets the same message and does not throw.
  json bad_header = {{"header", 3}, {"footer", "F"}, {"manifest", json::object()}};
  EXPECT_EQ(recipe_from_ai_json(bad_header, opts).error(), "Champ « header » manquant ou invalide dans la recette IA.");
  EXPECT_EQ(recipe_from_ai_json(json::array(), opts).error(),
            "Champ « header » manquant ou invalide dans la recette IA.");
  json no_footer = base;
  no_footer.erase("footer");
  no_footer["manifest"] = json::object();
  EXPECT_EQ(recipe_from_ai_json(no_footer, opts).error(), "Champ « footer » manquant ou invalide dans la recette IA.");
}

TEST(RecipeFromAnswer, SystemPromptCarriesTheOptions) {
  const std::string p = recipe_system_prompt({{"enonce", "reponse"}, {}, "grille"});
  EXPECT_NE(p.find("\nOPTIONS : champs par recipient = enonce, reponse ; layout = grille.\n"), std::string::npos);
  // The sum is the fixed text, 362 + 1620 bytes, plus the 33 bytes that the options put in, 2015
  // in all. Any edit to the prompt's wording changes this size and perhaps the line count below.
  EXPECT_EQ(p.size(), 362 + 1620 + std::string("enonce, reponse ; layout = grille").size());
  EXPECT_EQ(std::count(p.begin(), p.end(), '\n'), 41);
  EXPECT_TRUE(p.ends_with("footer fideles au rendu et ajoute un warning explicite."));
  // With no options the labels stay and only the values are empty, so the line keeps its shape.
  EXPECT_NE(recipe_system_prompt({{}, {}, ""}).find("recipient =  ; layout = .\n"), std::string::npos);
}

TEST(FixedTex, ExpandsHeaderCopiesSeparatorsAndFooter) {
  UtcZone utc;
  DocumentRecipeDto r = sample();
  // The second %metadata checks that every occurrence is replaced, not just the first.
  r.header = "%titre%|%sousTitre%|%consigne%|%date%\n%metadata\n%metadata\n";
  r.container = "[@@NUM@@:@@ENONCE@@:@@THEME@@:@@NUM@@ %titre%]";
  r.manifest.separator = "/";
  // The values contain characters special to LaTeX, which must be escaped. "%date%" inside the
  // subtitle also checks that inserted text is not expanded again: it must come out as \%date\%
  // and not as "lundi".
  const FrontMatterDto front{"Aire & perimetre_1", "100% %date%", "#1", "lundi"};
  auto t = build_fixed_tex(r, 3, front, fixed_time());
  ASSERT_TRUE(t) << t.error();
  const std::string block = "% Ressource: Cartes\n% Genere le: 04/03/2025 05:06\n% Nombre d'items: 3";
  // Front matter placeholders are expanded in the header only, so %titre% in the container
  // survives. Each copy gets its own number, and the field sentinels become numbered slots such as
  // %question2, which populate_fixed_tex fills later. The separator stands between copies, not
  // after the last one.
  EXPECT_EQ(*t, "Aire \\& perimetre\\_1|100\\% \\%date\\%|\\#1|lundi\n" + block + "\n" + block + "\n" +
                    "[1:%question1:%theme1:1 %titre%]/[2:%question2:%theme2:2 %titre%]/"
                    "[3:%question3:%theme3:3 %titre%]\\end{document}");
  // A single copy has no separator at all.
  auto one = build_fixed_tex(r, 1, front, fixed_time());
  EXPECT_TRUE(one->ends_with("[1:%question1:%theme1:1 %titre%]\\end{document}")) << *one;
}

TEST(FixedTex, RefusesZeroThenBadSentinelsAndHugeCounts) {
  DocumentRecipeDto r = sample();
  // The sample declares only enonce and theme, so this adds an undeclared sentinel. With a count
  // of 0 as well, the count is the fault reported; with 2, the sentinel is.
  r.container += " @@DETAILS@@";
  const FrontMatterDto front{"", "", "", ""};
  EXPECT_EQ(build_fixed_tex(r, 0, front, fixed_time()).error(), "Le nombre d'items doit être au moins 1.");
  EXPECT_TRUE(build_fixed_tex(r, 2, front, fixed_time()).error().starts_with("Sentinelle non déclarée : @@DETAILS@@"));
  // 4000000000 still fits in 32 bits, so it reaches the function unchanged and meets the limit.
  // The call below shows that 1000 itself is allowed.
  EXPECT_EQ(build_fixed_tex(sample(), 4000000000u, front, fixed_time()).error(),
            "Le nombre d'items ne peut pas dépasser 1000.");
  EXPECT_TRUE(build_fixed_tex(sample(), 1000, front, fixed_time()));
}

TEST(FixedTex, PopulateFillsEverySlotInNumOrder) {
  // Slots 1 to 3, two items (num 5 and 2): slot 1 is the item numbered 2, slot 3 is emptied.
  const std::string tex = "%question1|%reponse1|%details1|%theme1;%question2|%theme2;%question3|%reponse3|%theme3";
  // Items are sorted by num and then take slots 1, 2 and so on: num 2 goes to slot 1 and num 5 to
  // slot 2. In themes, & and _ are escaped while the dollar sign is kept. Slot 3 has no item, so
  // its markers are removed and only the separators remain.
  auto t = populate_fixed_tex(tex, {item(5, "five", "Aire & perimetre_1"), item(2, "two", "a$b")});
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(*t, "two|R2|D2|a$b;five|Aire \\& perimetre\\_1;||");

  // Equal numbers keep the order given.
  auto eq = populate_fixed_tex("%question1 %question2 %question3",
                               {item(5, "c"), item(2, "a"), item(2, "b")});
  EXPECT_EQ(*eq, "a b c");

  // 25 slots and 25 items: slot 21 is item 21, never item 2 followed by "1"; slots above 20 get themes.
  std::string big;
  // The numbers go past 20 so that %question2 is a prefix of %question21. Replacing the shorter
  // marker first without looking at the next digit would give "Q21" the text of item 2.
  std::vector<ResourceItemDto> items;
  for (std::uint32_t i = 1; i <= 25; ++i) {
    big += "[%question" + std::to_string(i) + "/%theme" + std::to_string(i) + "]";
    items.push_back(item(i, "Q" + std::to_string(i), "T" + std::to_string(i)));
  }
  auto filled = populate_fixed_tex(big, items);
  ASSERT_TRUE(filled) << filled.error();
  EXPECT_NE(filled->find("[Q2/T2][Q3/T3]"), std::string::npos);
  EXPECT_NE(filled->find("[Q21/T21]"), std::string::npos);
  EXPECT_NE(filled->find("[Q25/T25]"), std::string::npos);
  EXPECT_EQ(filled->find("%question"), std::string::npos);

  // More items than slots is refused rather than losing items.
  items.pop_back();
  // 24 items are left after the removal, so these two bring the list to 26 against 25 slots.
  items.push_back(item(25, "x"));
  items.push_back(item(26, "y"));
  EXPECT_EQ(populate_fixed_tex(big, items).error(),
            "Le document ne compte que 25 emplacement(s), mais la ressource compte 26 items.");
  // A text without any slot would drop every item.
  EXPECT_EQ(populate_fixed_tex("sans emplacement", {item(1, "un")}).error(),
            "Le document ne compte que 0 emplacement(s), mais la ressource compte 1 items.");
  // A slot number that would make the filling run for ever is refused.
  EXPECT_EQ(populate_fixed_tex("%theme999999999", {}).error(),
            "Le modèle compte trop d'emplacements numérotés (999999999) : 1000 au plus.");
}

TEST(ResourceSet, QuestionSetStemAndCapacity) {
  std::vector<ResourceItemDto> items;
  for (std::uint32_t i = 1; i <= 25; ++i) items.push_back(item(i, "Q" + std::to_string(i)));
  // The name has no usable characters for a file stem, yet the class keeps it untouched. The set
  // is cut to 20 questions: of 25 items, Q20 is the last one kept.
  auto set = build_resource_question_set(items, "  !! ", "01_02_2025");
  EXPECT_EQ(set.classe, "  !! ");
  EXPECT_EQ(set.date, "01_02_2025");
  ASSERT_EQ(set.questions.size(), 20u);
  EXPECT_EQ(set.questions[19].enonce, "Q20");
  EXPECT_EQ(set.questions[0].reponse, "R1");
  EXPECT_FALSE(set.icon_config);

  // Letters are lowered, accents removed and spaces turned into dashes. A name that leaves nothing
  // falls back to "ressource", so the stem is not empty for these inputs.
  for (auto [name, stem] : {std::pair{"", "ressource"}, {"  !! ", "ressource"}, {"Fiche Révision 5e", "fiche-revision-5e"}})
    EXPECT_EQ(resource_file_stem(name), stem) << name;
  // Capacity is the highest slot number and not the number of markers: 12 and 3 give 12, and a
  // repeated 1 gives 1. A marker without digits counts for nothing, and all digits are read, so
  // 100 is not taken as 10.
  for (auto [text, cap] : {std::pair{"", 0}, {"%questionX", 0}, {"%question7", 7}, {"%question1 %question1", 1},
                           {"%question12 %question3", 12}, {"%question100", 100}})
    EXPECT_EQ(model_capacity(text), static_cast<std::size_t>(cap)) << text;
}
