#include "core/latex/model_catalogue.hpp"

#include <charconv>
#include <vector>

#include "core/json/writer.hpp"
#include "core/latex/assembly.hpp"
#include "core/latex/model_builder.hpp"
#include "core/latex/model_layout.hpp"

namespace vz::latex {

std::string_view model_kind_from_file_name(std::string_view file_name) {
  std::string lower(file_name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const auto rows = layout_kinds();
  auto held = [&](std::string_view id) { return lower.find(id) != std::string::npos; };
  // The order teachers' names have always been read in: a name holding two layouts' words
  // ("questionnaire_partage") keeps the kind it has always had.
  for (std::string_view id : kNamePrecedence)
    for (const auto& row : rows)
      if (row.generated && row.id == id && held(id)) return row.id;
  // A layout row outside that order, after it, in the rows' order; an id held within another held
  // id ("questionnaire" in "questionnaire_enum") yields to it.
  auto listed = [](std::string_view id) {
    for (std::string_view p : kNamePrecedence)
      if (p == id) return true;
    return false;
  };
  auto outdone = [&](const LayoutKind& row) {
    for (const auto& other : rows)
      if (other.generated && other.id != row.id && held(other.id) && other.id.find(row.id) != std::string_view::npos)
        return true;
    return false;
  };
  for (const auto& row : rows)
    if (row.generated && !listed(row.id) && held(row.id) && !outdone(row)) return row.id;
  return rows.front().id;  // the classic row
}

std::string shipped_model_file_name(ModelKind kind, std::uint64_t n) {
  return "modele_" + std::string(model_kind_name(kind)) + "_" + json::number_text(n) + ".tex";
}

std::expected<std::string, std::string> shipped_model_text(ModelKind kind, std::uint64_t n, std::string_view base_model) {
  auto preamble = extract_preamble(base_model);
  if (!preamble) return std::unexpected(preamble.error());
  // The base model's own description ("trois questions") does not describe this model.
  std::string_view rest = *preamble;
  while (rest.starts_with("%")) {
    std::size_t nl = rest.find('\n');
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  std::string head = "% Modele " + std::string(model_kind_name(kind)) + " pour " + json::number_text(n) +
                     " questions, construit par le generateur de modeles a partir de modele_ZR.tex.\n";
  head += rest;
  return build_model_document(kind, head, n, kShippedSlideSeconds, std::nullopt);
}

namespace {

// The value of "\\def\\<macro>{<digits>}" in the text.
std::optional<std::uint32_t> def_value(std::string_view text, std::string_view macro) {
  const std::string opening = "\\def\\" + std::string(macro) + "{";
  const std::size_t at = text.find(opening);
  if (at == std::string_view::npos) return std::nullopt;
  const char* first = text.data() + at + opening.size();
  const char* last = text.data() + text.size();
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || p == last || *p != '}') return std::nullopt;
  return v;
}

// "% Modele <layout> pour <n> questions" of the builder's first line, with the new count.
std::string recounted_head(std::string_view preamble, std::size_t count) {
  std::string text(preamble);
  const std::size_t line_end = text.find('\n');
  const std::size_t at = text.find(" pour ");
  const std::size_t words = at == std::string::npos ? at : text.find(" questions", at);
  if (!text.starts_with("% Modele ") || words == std::string::npos || words > line_end) return text;
  text.replace(at + 6, words - at - 6, json::number_text(count));
  return text;
}

// The generated layout's model rebuilt for `slots`, or none when the model is not in the builder's form.
std::optional<std::string> rebuilt_for(std::string_view model, std::string_view file_stem, Slots slots) {
  const ModelLayout layout = model_layout(file_stem, model);
  auto kind = parse_model_kind(layout.kind);
  if (!kind) return std::nullopt;
  const std::size_t own = model.find(kLayoutPartOpening);
  const std::size_t document = model.find("\\begin{document}");
  if (own == std::string_view::npos || document == std::string_view::npos || own > document) return std::nullopt;
  const std::uint32_t seconds = def_value(model, "ZRtimerSeconds").value_or(kShippedSlideSeconds);
  const std::optional<std::uint32_t> steps = def_value(model, "ZRtimerSteps");
  auto built = build_model_document_for_slots(*kind, recounted_head(model.substr(0, own), slots.size()), slots, seconds, steps);
  if (!built) return std::nullopt;
  return std::move(*built);
}

}  // namespace

std::string model_for_set(std::string_view model, std::string_view file_stem, const models::QuestionSet& all) {
  const models::QuestionSet set = printed_questions(all);
  std::vector<std::uint64_t> slots;
  for (std::size_t i = 0; i < set.questions.size(); ++i)
    if (is_printed(set.questions[i])) slots.push_back(i + 1);
  std::string text(model);
  const bool exact = slots.size() == highest_slot_number(model) && (slots.empty() || slots.back() == slots.size());
  if (!exact && !slots.empty())
    if (auto rebuilt = rebuilt_for(model, file_stem, slots)) text = std::move(*rebuilt);
  for (std::size_t i = 0; i < set.questions.size(); ++i)
    if (is_blank_field(set.questions[i].details)) text = without_details_box(text, i + 1);
  return text;
}

}  // namespace vz::latex
