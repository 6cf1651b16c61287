#pragma once
// Items become questions: the question set of a resource, the stem of its files, the capacity of a
// model.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/question_set.hpp"
#include "core/resource_studio/records.hpp"

namespace vz::resource_studio {

// One question per item, in order: enonce, reponse, details and theme copied, no prompt, no KaTeX forms.
std::vector<models::SingleQuestion> items_to_questions(const std::vector<ResourceItemDto>& items);
// classe = the name unchanged, date = `date`, the questions of the first 20 items, no icon choice.
models::QuestionSet build_resource_question_set(const std::vector<ResourceItemDto>& items, std::string name,
                                                std::string date);
// The slug of the name, or "ressource" when the slug is empty.
std::string resource_file_stem(std::string_view name);
// The highest number written after a "%question" marker, every digit read ("%question100" is 100,
// "%question123" is 123); 0 without markers.
std::size_t model_capacity(std::string_view model);

}  // namespace vz::resource_studio
