// The texts the program shows or prints (errors, results, notices, LaTeX headings) are written in
// French with its accents. Every string literal of core/ and app/ that reads as a sentence is
// looked at, outside log lines and comments; the stored forms the planning keeps unaccented
// ("Periode 1", "Noel", "Ete") and the keys are the listed exceptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/support.hpp"

namespace {
namespace fs = std::filesystem;

// French words as they read without their accents; none of them is an English word or a key that
// a sentence of ours holds.
constexpr std::array kUnaccented = {
    "reponse", "reponses",  "evaluation", "prenom",   "ecran",     "enonce",    "activite",  "periode",
    "planifiee", "planifiees", "generee", "generees", "genere",   "compilee",  "compilees", "trouvee",
    "verifiez", "parametres", "nomme",   "echec",    "eleve",     "echouee",   "ecrit",     "creer",
    "deja",     "etre",      "tres",     "apres",    "reussie",   "donnees",   "cle",       "acces",
    "succes",   "resultat",  "resultats", "numero",  "selectionne", "modele",  "modeles",   "serie",
    "series",   "seance",    "seances",  "theme",    "themes",    "arretee",   "defaut",    "telechargement",
    "ecriture", "repertoire", "caractere", "debut",  "annee",     "difficulte", "reussite", "echouee",
    "supprime", "refusee",   "installe", "securise", "integrite", "creation",  "generation", "periodes"};

// A line that writes to the log, or a comment: not read by a person on a screen or a page.
bool is_log_or_comment(std::string_view line) {
  const auto first = line.find_first_not_of(" \t");
  if (first != std::string_view::npos && (line.substr(first).starts_with("//") || line.substr(first).starts_with("*")))
    return true;
  for (std::string_view mark : {"log()", "logger(", "spdlog", "->warn(", "->info(", "->debug(", "->error(",
                                "->trace(", "warn(log_target::", "info(log_target::", "debug(log_target::",
                                "warn(kLogTarget", "info(kLogTarget", "debug(kLogTarget"})
    if (line.find(mark) != std::string_view::npos) return true;
  return false;
}

// The stored forms that keep the unaccented text on purpose (files the planning writes, the LLM's
// prompts, the .tex comments of generated documents).
bool is_stored_form(std::string_view path, std::string_view line) {
  if (path.ends_with("core/models/school_calendar.cpp") || path.ends_with("core/models/school_calendar.hpp"))
    return true;  // "Periode k", "Noel", "Ete"
  if (path.ends_with("core/latex/model_catalogue.cpp")) return true;  // the header comment of a built model file
  if (path.ends_with("core/llm/authoring.cpp") || path.ends_with("core/llm/authoring.hpp") ||
      path.ends_with("core/resource_studio/recipe_ai.cpp"))
    return line.find("unexpected") == std::string_view::npos;  // prompts sent to the chat service
  // The field names a recipe is written with ("enonce", "reponse", ...) are keys.
  if (line.find("attendus : enonce, reponse") != std::string_view::npos) return true;
  for (std::string_view mark : {"\"% ", "\\n% ", "%%", "kPrompt", "document modele (type", "recette JSON demandee"})
    if (line.find(mark) != std::string_view::npos) return true;
  return false;
}

// The string literals of `line` ("..." with its escapes).
std::vector<std::string> literals(std::string_view line) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\'' && i + 2 < line.size()) {  // a character literal such as '"'
      i += line[i + 1] == '\\' ? 3 : 2;
      continue;
    }
    if (line[i] != '"' || (i > 0 && line[i - 1] == 'R')) continue;
    std::string text;
    std::size_t j = i + 1;
    for (; j < line.size() && line[j] != '"'; ++j) {
      if (line[j] == '\\' && j + 1 < line.size()) ++j;
      text += line[j];
    }
    out.push_back(text);
    i = j;
  }
  return out;
}

bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80; }

// The unaccented words of a sentence `text` (a literal with a space); a word glued to a marker
// ("%reponse1", "@@ENONCE@@", "modele_ZR", "lumidexZR-enonces") is a name, not a word.
std::vector<std::string> unaccented_words(const std::string& text) {
  std::vector<std::string> found;
  if (text.find(' ') == std::string::npos) return found;
  for (std::size_t i = 0; i < text.size();) {
    if (!letter(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && letter(text[j])) ++j;
    std::string word = text.substr(i, j - i);
    const char before = i > 0 ? text[i - 1] : ' ';
    const char after = j < text.size() ? text[j] : ' ';
    const bool name = std::string_view("_%@-\\/.").find(before) != std::string_view::npos ||
                      std::string_view("_@-/").find(after) != std::string_view::npos ||
                      (before == '\'' && after == '\'') ||
                      (after == '.' && j + 1 < text.size() && letter(text[j + 1])) ||
                      (after >= '0' && after <= '9') ||
                      std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    std::transform(word.begin(), word.end(), word.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    if (!name && std::find(kUnaccented.begin(), kUnaccented.end(), word) != kUnaccented.end()) found.push_back(word);
    i = j;
  }
  return found;
}

TEST(FrenchTexts, TheWordListFindsTheUnaccentedFormsOnly) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  for (const Case& c : std::vector<Case>{
           {"Evaluation non trouvee: ", {"evaluation", "trouvee"}},
           {"Taux d'echec eleve (", {"echec", "eleve"}},
           {"Programme refusé : seul un exécutable nommé lualatex est accepté (", {}},
           {"Aucun emplacement %reponse1 détecté : les réponses ne seront pas insérées.", {}},
           {"Sentinelle en double : @@ENONCE@@ apparaît", {}},
           {"modele_ZR.tex", {}},
           {"Manifeste de contenu invalide: champ 'revision' manquant", {}},
           {"\\usepackage{lumidexZR-enonces}\n", {}},
       })
    EXPECT_EQ(unaccented_words(c.text), c.words) << c.text;
}

TEST(FrenchTexts, EveryMessageOfTheProgramIsWrittenWithItsAccents) {
  const fs::path root = vz::test::source_dir();
  std::vector<std::string> faults;
  for (const char* top : {"core", "app"}) {
    for (const auto& e : fs::recursive_directory_iterator(root / top)) {
      const auto ext = e.path().extension();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
      std::ifstream in(e.path());
      const std::string path = fs::relative(e.path(), root).generic_string();
      bool in_log = false;
      int n = 0;
      for (std::string line; std::getline(in, line);) {
        ++n;
        const bool log = in_log || is_log_or_comment(line);
        in_log = log && line.find(';') == std::string::npos;
        if (log || is_stored_form(path, line)) continue;
        for (const auto& text : literals(line))
          for (const auto& word : unaccented_words(text)) faults.push_back(path + ":" + std::to_string(n) + ": \"" + word + "\" in \"" + text + "\"");
      }
    }
  }
  std::ostringstream all;
  for (const auto& f : faults) all << f << "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " texts without their accents:\n" << all.str();
}

}  // namespace
