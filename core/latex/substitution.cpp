/*
 * Fills LaTeX models with question texts and a timer duration, and writes exported questions as
 * JSON. Question slots are filled from the highest number to the lowest through replace_slot,
 * while the timer is set line by line through set_def_value. The functions that rewrite text
 * return a new string and leave their input alone; a text without the expected markers comes back
 * unchanged.
 */
#include "core/latex/substitution.hpp"
#include "core/json/writer.hpp"
#include "core/latex/text.hpp"

#include <charconv>

#include "core/json/fields.hpp"
#include "core/util/utf8.hpp"

namespace vz::latex {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }


}  // namespace

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty text would be found at the same position again and again, and the loop would never
  // end.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t at = text.find(from, pos);
    if (at == std::string_view::npos) break;
    out.append(text.substr(pos, at - pos));
    out.append(to);
    // The search goes on behind the match in the source, so what was just inserted is not replaced
    // again: "aaa" with "aa" turned into "b" gives "ba".
    pos = at + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::size_t count_question_slots(std::string_view model) {
  constexpr std::string_view kMarker = "%question";
  std::size_t best = 0;
  std::size_t pos = 0;
  while (model.size() - pos >= kMarker.size()) {
    std::size_t at = model.find(kMarker, pos);
    if (at == std::string_view::npos) break;
    pos = at + kMarker.size();
    if (pos < model.size() && is_digit(model[pos])) {
      std::size_t n = static_cast<std::size_t>(model[pos] - '0');
      if (pos + 1 < model.size() && is_digit(model[pos + 1])) n = n * 10 + static_cast<std::size_t>(model[pos + 1] - '0');
      // The highest number counts, not the last one or how many there are: markers 7, 12 and 3
      // give 12. The result is not held to kSlotCount.
      if (n > best) best = n;
    }
  }
  return best;
}

bool has_timer_settings(std::string_view model) { return model.find("\\def\\ZRtimerSeconds{") != std::string_view::npos; }

std::string set_def_value(std::string_view line, std::string_view macro, std::uint32_t value) {
  std::string_view rest = util::trim_ws_start(line);
  std::string_view lead = line.substr(0, line.size() - rest.size());
  std::string prefix = "\\def\\" + std::string(macro) + "{";
  if (!rest.starts_with(prefix)) return std::string(line);
  // The old value ends at the first closing brace, so it is expected to hold no braces itself. A
  // line without one is returned as it came.
  std::size_t close = rest.find('}', prefix.size());
  if (close == std::string_view::npos) return std::string(line);
  return std::string(lead) + prefix + json::number_text(value) + "}" + std::string(rest.substr(close + 1));
}

std::string apply_timer_settings(std::string_view model, std::uint32_t seconds) {
  if (!has_timer_settings(model)) return std::string(model);
  // A duration of 3 becomes 5, and 500 becomes 120.
  std::uint32_t v = seconds < kMinTimerSeconds ? kMinTimerSeconds : seconds > kMaxTimerSeconds ? kMaxTimerSeconds : seconds;
  std::string out;
  out.reserve(model.size());
  std::size_t start = 0;
  bool first = true;
  while (start < model.size()) {
    std::size_t nl = model.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? model.size() : nl;
    std::string_view line = model.substr(start, end - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!first) out += '\n';
    first = false;
    // A line begins with at most one of the two definitions, so at least one of these calls
    // returns its line unchanged.
    out += set_def_value(set_def_value(line, "ZRtimerSeconds", v), "ZRtimerSteps", v);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::string fill_question_slots(std::string_view model, const std::vector<models::SingleQuestion>& questions) {
  std::string text(model);
  static const std::string empty;
  // The unsigned counter stops at 0, before n - 1 could wrap. Questions after the twentieth are
  // not used.
  for (std::size_t n = kSlotCount; n >= 1; --n) {
    const bool have = n <= questions.size();
    const std::string& enonce = have ? questions[n - 1].enonce : empty;
    const std::string& reponse = have ? questions[n - 1].reponse : empty;
    const std::string& details = have ? questions[n - 1].details : empty;
    const std::string num = json::number_text(n);
    text = replace_slot(text, "%question" + num, enonce);
    text = replace_slot(text, "%reponse" + num, reponse);
    text = replace_slot(text, "%details" + num, details);
  }
  return text;
}

nlohmann::ordered_json to_ordered_json(const ExportedQuestion& q) {
  return json::write_fields(q, [](auto& r, auto&& f) { VZ_FIELDS(f, r, enonce, reponse, details, theme, prompt); });
}

std::string write_exported_questions(const std::vector<ExportedQuestion>& list) {
  // Starting from an array makes an empty list print as "[]"; a default JSON value would print as
  // "null".
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const auto& q : list) a.push_back(to_ordered_json(q));
  // dump throws when a string is not valid UTF-8.
  return a.dump(2);
}

}  // namespace vz::latex
