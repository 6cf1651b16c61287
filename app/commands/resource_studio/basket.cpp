// Items drawn from a basket of question templates.
#include "app/commands/resource_studio/resource_studio.hpp"
#include "core/resource_studio/basket.hpp"
#include "core/template_creator/drawing.hpp"
#include "core/template_creator/template_file.hpp"
#include "core/util/path_check.hpp"
#include "core/util/time.hpp"

namespace vz::resource_studio {

namespace {

// Takes the question by value so its texts can be moved. The order of the four values must follow
// the fields of BasketVersion.
BasketVersion version_of(template_creator::TemplateQuestion q) {
  return {std::move(q.theme), std::move(q.enonce), std::move(q.reponse), std::move(q.details)};
}

}  // namespace

// draw_from_basket does the choosing; the two callbacks only turn a path into drawn versions, one
// or several at a time. The seed, or the current time without one, feeds the generator given to
// draw_from_basket; the callbacks do not receive it.
std::expected<std::vector<ResourceItemDto>, std::string> draw_questions_from_basket(
    const std::vector<std::string>& basket_paths, std::uint32_t count, std::optional<std::uint64_t> seed,
    std::vector<LeftOutTemplate>* left_out) {
  XorShift64Star rng(seed ? *seed : seed_from_time(util::now()));
  BasketGenerator generator;
  generator.one = [](const std::string& path) -> std::expected<BasketVersion, std::string> {
    auto q = template_creator::draw_question(path);
    if (!q) return std::unexpected(q.error());
    return version_of(std::move(*q));
  };
  generator.many = [](const std::string& path,
                      std::uint32_t n) -> std::expected<std::vector<BasketVersion>, std::string> {
    auto list = template_creator::draw_questions(path, n, true);
    if (!list) return std::unexpected(list.error());
    std::vector<BasketVersion> out;
    for (auto& q : *list) out.push_back(version_of(std::move(q)));
    return out;
  };
  std::vector<LeftOutTemplate> dropped;
  auto items = draw_from_basket(basket_paths, count, rng, generator, &dropped);
  // A template that cannot be read is said by why, without its path (shown beside its name).
  for (auto& d : dropped) {
    auto path = util::validate_path_string(d.path);
    if (!path) continue;
    // The template is read again only to learn why it failed. One that reads well was dropped for
    // another cause and keeps the reason it already had.
    if (auto t = template_creator::read_sty_template(*path); !t) d.reason = t.error().reason();
  }
  // The list is optional: a caller passing null gets the items without learning what was dropped.
  if (left_out) *left_out = std::move(dropped);
  return items;
}

nlohmann::ordered_json basket_draw_answer(const std::vector<ResourceItemDto>& items,
                                          const std::vector<LeftOutTemplate>& left_out) {
  nlohmann::ordered_json out;
  out["items"] = items;
  // Set to an array first, so an answer with nothing left out holds [] and not null.
  out["leftOut"] = nlohmann::ordered_json::array();
  for (const auto& d : left_out) out["leftOut"].push_back({{"path", d.path}, {"reason", d.reason}});
  return out;
}

}  // namespace vz::resource_studio
