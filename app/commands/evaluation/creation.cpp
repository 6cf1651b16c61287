// Creating an evaluation from the questions of its class's level, and previewing the candidate list.
// With `useProgression` half of the places go to the questions the class failed most in its
// earlier evaluations (the weak review); a top-up draw fills what the two lists leave free.
#include <algorithm>
#include <set>

#include "app/commands/evaluation/evaluation.hpp"
#include "app/commands/shared/class_folders.hpp"
#include "core/models/class_series.hpp"
#include "core/evaluation/rates.hpp"
#include "core/json/fields.hpp"
#include "core/util/levels.hpp"
#include "core/util/dd_mm_yyyy.hpp"
#include "core/util/path_check.hpp"

namespace vz::evaluation {
namespace fs = std::filesystem;

namespace {

constexpr float kDefaultTimePerQuestion = 1.66f;

struct Prepared {
  std::string classe;                // the class id stored: the class as typed, read as a planning class
  fs::path generated;
  fs::path questions;
  std::string folder;                // where the new test goes: the class's level folder
  std::vector<std::string> folders;  // every folder the class's earlier tests lie in
  models::EvaluationRequest request;
};

std::expected<Prepared, std::string> prepare(const CreationRequest& r, float time_per_question) {
  auto generated = util::validate_path_string(r.generatedBase);
  if (!generated) return std::unexpected(generated.error());
  auto questions = util::validate_path_string(r.questionsBase);
  if (!questions) return std::unexpected(questions.error());
  // The class as typed ("5e C") is its id in the planning ("5c"); a name that is no class of the
  // planning is refused, and without a planning it is kept as typed.
  auto classe = shared::typed_class_id(*generated, r.classe);
  if (!classe) return std::unexpected(classe.error());
  // A class's tests go to its level folder (the planning's level of the class); older ones stay
  // readable where they were stored.
  auto folders = models::class_evaluation_folders(*generated, *classe);
  std::string folder = folders.empty() ? util::normalize_level(*classe) : folders.front();
  auto dmin = util::parse_dd_mm_yyyy(r.dateMin);
  if (!dmin) return std::unexpected(dmin.error());
  auto dmax = util::parse_dd_mm_yyyy(r.dateMax);
  if (!dmax) return std::unexpected(dmax.error());
  // The draw reads the class's own series in its planning level's databases.
  auto level = models::class_test_level({*generated, *questions}, *classe, r.fallbackLevel);
  if (!level) return std::unexpected(level.error());
  auto index = models::evaluation_level_index(level->level);
  if (!index) return std::unexpected(models::unknown_class_level_text(*classe));
  models::EvaluationRequest request{r.questionCount, *dmin, *dmax, time_per_question, *index, level->owner, level->series};
  if (auto ok = models::validate_evaluation_request(request); !ok) return std::unexpected(ok.error());
  return Prepared{std::move(*classe), std::move(*generated), std::move(*questions), std::move(folder), std::move(folders),
                  request};
}

// Appends the questions of `drawn` after its first `skip` ones, up to `room` of them, leaving out
// every statement already in `seen`: a top-up never repeats a question of the list.
std::size_t top_up(std::vector<EvalQuestionDto>& dest, std::vector<EvalQuestionDto> drawn, std::size_t skip,
                   std::size_t room, std::set<std::string>& seen) {
  std::size_t added = 0;
  for (std::size_t i = skip; i < drawn.size() && added < room; ++i) {
    if (!seen.insert(drawn[i].enonce).second) continue;
    dest.push_back(std::move(drawn[i]));
    ++added;
  }
  return added;
}

std::set<std::string> statements(const std::vector<EvalQuestionDto>& a, const std::vector<EvalQuestionDto>& b) {
  std::set<std::string> out;
  for (const auto& q : a) out.insert(q.enonce);
  for (const auto& q : b) out.insert(q.enonce);
  return out;
}

void renumber(std::vector<EvalQuestionDto>& qs) {
  for (std::size_t i = 0; i < qs.size(); ++i) qs[i].index = i;
}

std::expected<std::vector<EvalQuestionDto>, std::string> draw_with_progression(
    const Prepared& p, const std::string& classe, std::size_t n, const std::optional<std::string>& fallback_level,
    util::RandomSource& rng) {
  const std::size_t half = n / 2;
  auto a = models::draw_level_questions(p.questions, p.request, n - half, rng);
  if (!a) return std::unexpected(a.error());
  // The review questions never repeat a drawn one.
  std::vector<EvalQuestionDto> b;
  auto seen_b = statements(*a, {});
  top_up(b, weak_review_questions(p.generated, p.folders, classe, half), 0, half, seen_b);
  if (fallback_level && b.size() < half) {
    auto more = weak_review_questions(p.generated, {*fallback_level}, classe, half - b.size());
    top_up(b, std::move(more), 0, half - b.size(), seen_b);
  }
  if (a->size() + b.size() < n) {
    auto d = models::draw_level_questions(p.questions, p.request, n - b.size(), rng);
    if (!d) return std::unexpected(d.error());
    auto seen = statements(*a, b);
    top_up(*a, std::move(*d), a->size(), n - a->size() - b.size(), seen);
  }
  std::vector<EvalQuestionDto> out = std::move(*a);
  out.insert(out.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
  if (out.size() > n) out.resize(n);
  renumber(out);
  return out;
}

}  // namespace

nlohmann::ordered_json to_json(const PreviewQuestionsSources& s) {
  return json::write_fields(s, [](auto& r, auto&& f) { VZ_FIELDS(f, r, recentZr, weakReview, fallback); });
}

nlohmann::ordered_json to_json(const PreviewQuestionsResult& r) {
  return json::write_fields(r, [](auto& m, auto&& f) { VZ_FIELDS(f, m, questions, sources, warning); });
}

void set_question_source(std::vector<EvalQuestionDto>& questions, std::string_view tag, bool from_progression) {
  for (auto& q : questions) {
    q.source = std::string(tag);
    q.fromProgression = from_progression;
  }
}

std::vector<EvalQuestionDto> weak_review_questions(const fs::path& base, const std::vector<std::string>& folders,
                                                   std::string_view classe, std::size_t max) {
  if (max == 0) return {};
  struct Candidate {
    float rate;
    EvalQuestionDto question;
  };
  std::vector<Candidate> candidates;
  for (const auto& folder : folders) {
    if (!models::check_evaluation_folder(folder)) continue;
    std::error_code ec;
    fs::directory_iterator it(base / folder / "evaluations", ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->path().extension() != ".json") continue;
      auto ev = models::read_evaluation(it->path());
      if (!ev || ev->classe != classe || !ev->results || ev->results->participants == 0) continue;
      // A question without any answer (replaced after the sitting) has no rate: it is no weak point.
      const float participants = static_cast<float>(ev->results->participants);
      each_answered(*ev, [&](std::size_t, const EvalQuestionDto& q, const EvalQuestionResultDto& r) {
        candidates.push_back({static_cast<float>(r.success) / participants, q});
      });
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& x, const Candidate& y) { return x.rate < y.rate; });
  std::vector<EvalQuestionDto> out;
  std::set<std::string> seen;
  for (auto& c : candidates) {
    if (out.size() >= max) break;
    if (seen.insert(c.question.enonce).second) out.push_back(std::move(c.question));
  }
  return out;
}

std::expected<EvaluationDto, std::string> create_evaluation(const CreationRequest& r, util::RandomSource& rng) {
  const float tpq = r.timePerQuestion.value_or(kDefaultTimePerQuestion);
  auto p = prepare(r, tpq);
  if (!p) return std::unexpected(p.error());
  // A fallback folder is a folder name of the base, nothing that leads outside it.
  if (r.fallbackLevel)
    if (auto ok = models::check_evaluation_folder(*r.fallbackLevel); !ok) return std::unexpected(ok.error());
  const auto n = static_cast<std::size_t>(r.questionCount);
  std::expected<std::vector<EvalQuestionDto>, std::string> questions;
  if (r.chosenQuestions) {
    if (r.chosenQuestions->empty()) return std::unexpected("Aucune question choisie pour l'évaluation");
    questions = *r.chosenQuestions;
  } else {
    questions = r.useProgression ? draw_with_progression(*p, p->classe, n, r.fallbackLevel, rng)
                                 : models::draw_level_questions(p->questions, p->request, n, rng);
  }
  if (!questions) return std::unexpected(questions.error());
  // A class test without a single question is no class test: the screen says why there is none.
  if (questions->empty()) {
    auto offer = models::offer_in_window(p->questions, p->request);
    if (!offer) return std::unexpected(offer.error());
    return std::unexpected(*models::class_test_shortfall(*offer, std::max<std::uint64_t>(r.questionCount, 1), 0));
  }

  EvaluationDto ev;
  ev.dateCreated = models::local_date_text();
  ev.id = models::make_evaluation_id(ev.dateCreated, p->classe);
  ev.classe = p->classe;
  ev.level = p->folder;
  ev.dateMin = r.dateMin;
  ev.dateMax = r.dateMax;
  ev.questionCount = questions->size();
  ev.timePerQuestion = tpq;
  ev.questions = std::move(*questions);
  ev.status = std::string(models::kStatusDraft);
  // Two creations within the same second get distinct identifiers rather than one file.
  if (auto w = models::store_new_evaluation(p->generated, p->folder, ev); !w) return std::unexpected(w.error());
  return ev;
}

std::expected<PreviewQuestionsResult, std::string> preview_evaluation_questions(const CreationRequest& r,
                                                                                util::RandomSource& rng) {
  auto p = prepare(r, kDefaultTimePerQuestion);
  if (!p) return std::unexpected(p.error());
  const auto n = static_cast<std::size_t>(r.questionCount);
  PreviewQuestionsResult out;
  if (!r.useProgression) {
    auto a = models::draw_level_questions(p->questions, p->request, n, rng);
    if (!a) return std::unexpected(a.error());
    set_question_source(*a, "recent_zr", true);
    out.sources.recentZr = a->size();
    out.questions = std::move(*a);
  } else {
    const std::size_t half = n / 2;
    auto a = models::draw_level_questions(p->questions, p->request, n - half, rng);
    if (!a) return std::unexpected(a.error());
    std::vector<EvalQuestionDto> b;
    auto seen_b = statements(*a, {});
    top_up(b, weak_review_questions(p->generated, p->folders, p->classe, half), 0, half, seen_b);
    set_question_source(*a, "recent_zr", true);
    set_question_source(b, "weak_review", true);
    out.sources = {a->size(), b.size(), 0};
    out.questions = std::move(*a);
    out.questions.insert(out.questions.end(), b.begin(), b.end());
    if (out.questions.size() < n) {
      auto d = models::draw_level_questions(p->questions, p->request, n, rng);
      std::vector<EvalQuestionDto> extra = d ? std::move(*d) : std::vector<EvalQuestionDto>{};
      set_question_source(extra, "fallback", false);
      auto seen = statements(out.questions, {});
      const std::size_t skip = out.questions.size();
      out.sources.fallback = top_up(out.questions, std::move(extra), skip, n - skip, seen);
    }
    renumber(out.questions);
  }
  if (out.questions.size() < n) {
    auto offer = models::offer_in_window(p->questions, p->request);
    if (!offer) return std::unexpected(offer.error());
    out.warning = models::class_test_shortfall(*offer, n, out.questions.size());
  }
  annotate_eval_questions(p->generated, p->folder, p->classe, out.questions);
  return out;
}

}  // namespace vz::evaluation
