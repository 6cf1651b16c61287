// The version maker.
#include "core/template_creator/version_maker.hpp"

#include <unordered_set>

#include "core/latex/substitution.hpp"
#include "core/template_creator/generators/arithmetic_number.hpp"
#include "core/template_creator/generators/exo_number.hpp"
#include "core/template_creator/generators/list_generator.hpp"
#include "core/template_creator/text.hpp"
#include "core/util/log_targets.hpp"

namespace vz::template_creator {

namespace {

// Goes unchanged into the last field of every question that export_versions_json writes.
constexpr std::string_view kPrompt = "Depuis la bibliotheque aleatoire";

// The outcome of one pass over the generators. The key holds the values alone, which is enough to
// compare attempts because one call builds its generators from the same template in the same
// order.
struct Attempt {
  std::string definitions;
  std::string key;
  std::string unmet;  // reason when a generator could not meet its declaration
};

// Draws every generator once, in order, each seeing the numbers drawn before it.
template <class Draw>
Attempt draw_all(std::vector<std::unique_ptr<ValueGenerator>>& gens, Draw&& draw) {
  Attempt a;
  DrawContext ctx;
  bool first = true;
  for (auto& g : gens) {
    draw(*g, ctx);
    // Only the first reason is kept, and the loop goes on, so the later generators still draw in
    // this pass.
    if (a.unmet.empty() && !g->last_draw_met()) a.unmet = g->unmet_reason();
    GeneratedValue v = g->current_value();
    // Values without a numeric form stay out of the context. A later generator with the same name
    // replaces the earlier number.
    if (auto x = numeric_value(v)) ctx.insert_or_assign(g->name(), *x);
    // Separators go in front of every entry but the first: values 3 and 5 give the key "3|5", with
    // nothing trailing.
    if (!first) {
      a.definitions += '\n';
      a.key += '|';
    }
    a.definitions += g->latex_definition();
    a.key += format_value(v);
    first = false;
  }
  return a;
}

std::string unmet_error(std::uint32_t n, const std::string& reason) {
  return "Impossible de tirer la version " + decimal(std::uint64_t{n}) + " : " + reason;
}

// Runs before anything is reserved or drawn. A count equal to the maximum passes, and 0 passes
// too, giving a result without versions.
std::expected<void, std::string> check_count(const StyTemplate& t) {
  if (t.version_count > kMaxVersionCount)
    return std::unexpected("Nombre de versions trop grand: " + decimal(std::uint64_t{t.version_count}) +
                           " (maximum " + decimal(std::uint64_t{kMaxVersionCount}) + ")");
  return {};
}

// The steady clock keeps the duration right when the system time is changed during a run.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

// The order matters to draw_all: variables come first, so their numbers are already in the context
// when the arithmetic blocks draw. A list variable without values gets an empty list.
std::vector<std::unique_ptr<ValueGenerator>> build_generators(const StyTemplate& t, util::RandomSource& rng) {
  std::vector<std::unique_ptr<ValueGenerator>> out;
  out.reserve(t.variables.size() + t.arithmetic_numbers.size());
  for (const auto& v : t.variables) {
    if (v.variable_type == VariableType::List)
      out.push_back(std::make_unique<ListGenerator>(v.name, v.list_values.value_or(std::vector<std::string>{}), rng));
    else
      out.push_back(std::make_unique<ExoNumber>(v, rng));
  }
  for (const auto& a : t.arithmetic_numbers) out.push_back(std::make_unique<ArithmeticNumberGenerator>(a, rng));
  return out;
}

std::expected<GenerationResult, std::string> make_versions(const StyTemplate& t, util::RandomSource& rng) {
  auto start = std::chrono::steady_clock::now();
  if (auto ok = check_count(t); !ok) return std::unexpected(ok.error());
  GenerationResult r;
  // The result carries its own copy of the template, from which export_versions_json later reads
  // the theme.
  r.tpl = t;
  r.requested = t.version_count;
  r.versions.reserve(t.version_count);
  std::unordered_set<std::string> seen;
  for (std::uint32_t n = 1; n <= t.version_count; ++n) {
    auto gens = build_generators(t, rng);
    // last_met remembers the latest attempt that met every declaration but repeated an earlier
    // version; it is the fallback when no new value set turns up.
    std::optional<Attempt> accepted, last_met;
    std::string reason;
    for (std::uint32_t attempt = 1; attempt <= kMaxAttempts && !accepted; ++attempt) {
      Attempt a = draw_all(gens, [](ValueGenerator& g, const DrawContext& ctx) { g.generate_with_context(ctx); });
      if (!a.unmet.empty()) {
        // Not a repeat: these values break a declaration; draw again.
        reason = std::move(a.unmet);
        // The failed attempt still uses up one of the kMaxAttempts tries, but does not count as a
        // collision.
        continue;
      }
      if (seen.empty() || !seen.contains(a.key)) {
        accepted = std::move(a);
        break;
      }
      // Summed over the whole call: with a single possible value set and three versions, versions
      // 2 and 3 each collide kMaxAttempts times.
      ++r.collisions;
      last_met = std::move(a);
    }
    if (!accepted) {
      // A repeat is preferred to a failure, so this is reached only when every attempt broke a
      // declaration. The error gives the reason of the last attempt, and the versions already made
      // are dropped with it.
      if (!last_met) return std::unexpected(unmet_error(n, reason));
      warn(log_target::kVersionMaker, "100 collisions consecutives, utilisation de la derniere valeur");
      accepted = std::move(last_met);
    }
    seen.insert(accepted->key);
    r.versions.push_back(make_version(accepted->definitions, n, t));
  }
  r.duration_ms = elapsed_ms(start);
  return r;
}

std::expected<GenerationResult, std::string> make_versions(const StyTemplate& t) {
  return make_versions(t, util::thread_random());
}

// Makes version_count versions, like make_versions, but keeps no set of seen keys, so repeats are
// accepted silently and collisions stays 0.
std::expected<GenerationResult, std::string> make_one_version(const StyTemplate& t, std::uint64_t start_index,
                                                              util::RandomSource& rng) {
  auto start = std::chrono::steady_clock::now();
  if (auto ok = check_count(t); !ok) return std::unexpected(ok.error());
  GenerationResult r;
  r.tpl = t;
  r.requested = t.version_count;
  for (std::uint32_t n = 1; n <= t.version_count; ++n) {
    auto gens = build_generators(t, rng);
    // n starts at 1, hence the subtraction: a start of 5 gives versions 1, 2 and 3 the indexes 5,
    // 6 and 7. The index stays the same through all retries of a version.
    const std::uint64_t index = start_index + n - 1;
    std::optional<Attempt> accepted;
    std::string reason;
    for (std::uint32_t attempt = 1; attempt <= kMaxAttempts && !accepted; ++attempt) {
      Attempt a = draw_all(gens, [index](ValueGenerator& g, const DrawContext& ctx) { g.generate_indexed(index, ctx); });
      if (a.unmet.empty()) accepted = std::move(a);
      else reason = std::move(a.unmet);
    }
    if (!accepted) return std::unexpected(unmet_error(n, reason));
    r.versions.push_back(make_version(accepted->definitions, n, t));
  }
  r.duration_ms = elapsed_ms(start);
  return r;
}

std::expected<GenerationResult, std::string> make_one_version(const StyTemplate& t, std::uint64_t start_index) {
  return make_one_version(t, start_index, util::thread_random());
}

// Only the line feeds of the definitions get a tab after them; further lines of the text are
// appended as they are.
std::string version_block(std::string_view definitions, std::string_view text, std::uint32_t number,
                          std::string_view kind) {
  std::string out = "%version " + decimal(std::uint64_t{number}) + " - ";
  out += kind;
  out += "\n\t";
  for (char c : definitions) {
    out += c;
    if (c == '\n') out += '\t';
  }
  out += "\n\t";
  out += text;
  return out;
}

std::string answer_line(std::string_view definitions, std::string_view answer) {
  std::string out;
  out.reserve(definitions.size() + answer.size());
  for (char c : definitions)
    if (c != '\n') out += c;
  std::size_t start = 0;
  while (true) {
    auto nl = answer.find('\n', start);
    std::string_view line = answer.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // The last line has no line end to convert, so it is appended whole, even with a comment in
    // it: nothing follows that the comment could swallow.
    if (nl == std::string_view::npos) {
      out += line;
      break;
    }
    // Drops the carriage return of a CRLF line end, which would otherwise stay in the middle of
    // the output.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A "%" not escaped by a backslash starts a comment, which LaTeX drops with its line end.
    std::size_t comment = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '%') continue;
      std::size_t bs = 0;
      while (bs < i && line[i - 1 - bs] == '\\') ++bs;
      // An even run of backslashes pairs up and leaves the "%" bare: "\\%" is a line break
      // followed by a comment, while "\%" is a literal percent sign.
      if (bs % 2 == 0) {
        comment = i;
        break;
      }
    }
    // No space follows a cut comment: "a%x" then "b" gives "ab", whereas "a" then "b" gives "a b".
    if (comment != std::string_view::npos) out += line.substr(0, comment);
    else (out += line) += ' ';
    start = nl + 1;
  }
  return std::string(trim(out));
}

// Every block gets the same definitions, so statement, details and answer agree on the values.
// qcm_block stays empty when the template has no multiple-choice text.
TemplateVersion make_version(std::string_view definitions, std::uint32_t number, const StyTemplate& t) {
  TemplateVersion v;
  v.statement_block = version_block(definitions, t.statement, number, "Court");
  v.details_block = version_block(definitions, t.details, number, "A completer");
  v.answer_line = answer_line(definitions, t.answer);
  if (t.qcm) v.qcm_block = version_block(definitions, *t.qcm, number, "QCM");
  v.definitions = std::string(definitions);
  v.number = number;
  return v;
}

// The multiple-choice block and the version number are not exported. An exception from the writer
// becomes an error value with a fixed text, without the exception's own message.
std::expected<std::string, std::string> export_versions_json(const GenerationResult& r) {
  std::vector<latex::ExportedQuestion> list;
  list.reserve(r.versions.size());
  for (const auto& v : r.versions)
    list.push_back({v.statement_block, v.answer_line, v.details_block, r.tpl.theme, std::string(kPrompt)});
  try {
    return latex::write_exported_questions(list);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Erreur de sérialisation JSON"));
  }
}

}  // namespace vz::template_creator
