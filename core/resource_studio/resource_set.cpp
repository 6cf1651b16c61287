/*
 * Copies resource items into question records and derives a resource's question set and file stem
 * from them and its name.
 */
#include "core/resource_studio/resource_set.hpp"

#include "core/util/slug.hpp"

namespace vz::resource_studio {

std::vector<models::SingleQuestion> items_to_questions(const std::vector<ResourceItemDto>& items) {
  std::vector<models::SingleQuestion> out;
  out.reserve(items.size());
  // Items keep the order of the vector; `num` is neither read nor carried over, so a caller
  // wanting numeric order sorts beforehand.
  for (const auto& it : items) {
    models::SingleQuestion q;
    q.enonce = it.enonce;
    q.reponse = it.reponse;
    q.details = it.details;
    q.theme = it.theme;
    out.push_back(std::move(q));
  }
  return out;
}

models::QuestionSet build_resource_question_set(const std::vector<ResourceItemDto>& items, std::string name,
                                                std::string date) {
  models::QuestionSet set;
  set.classe = std::move(name);
  set.date = std::move(date);
  // Extra items are dropped without an error: 25 items give a set of 20.
  set.questions = models::keep_first_twenty(items_to_questions(items));
  return set;
}

std::string resource_file_stem(std::string_view name) {
  std::string slug = util::slugify(name);
  return slug.empty() ? std::string("ressource") : slug;
}

}  // namespace vz::resource_studio
