// A recipe derived from an uploaded document by one chat-model request.
#include "app/commands/resource_studio/resource_studio.hpp"
#include "core/llm/catalogue.hpp"
#include "core/llm/json_answer.hpp"
#include "core/resource_studio/recipes.hpp"
#include "core/util/utf8.hpp"

namespace vz::resource_studio {

// The content is inserted unchanged between two fence lines, which separate the instruction from
// the document for the chat model.
std::string recipe_user_message(const UploadedDocumentDto& document) {
  return "Voici le source du document modele (type: " + document.file_type + ", fidelite: " + document.fidelity +
         "). Extrais-en la recette JSON demandee.\n\n```\n" + document.content + "\n```";
}

// One request and no retry: the first failure at any stage ends the call with its own message. The
// same options shape the system prompt and the reading of the answer, so both must receive the
// same object.
std::expected<DocumentRecipeDto, std::string> abstract_document_to_recipe(const UploadedDocumentDto& document,
                                                                          const AnalyzeOptionsDto& options,
                                                                          std::string_view provider,
                                                                          const std::optional<std::string>& api_key,
                                                                          const std::optional<std::string>& model) {
  // Tested before the provider is resolved, so an empty document costs no request.
  if (util::is_blank(document.content))
    return std::unexpected(std::string("Le document fourni est vide : impossible d'en extraire une recette."));
  auto resolved = llm::resolve_provider(provider, api_key, model);
  if (!resolved) return std::unexpected(resolved.error());
  std::vector<llm::ChatMessage> messages{{llm::ChatRole::System, recipe_system_prompt(options)},
                                         {llm::ChatRole::User, recipe_user_message(document)}};
  llm::CompletionOptions opts;
  // The timeout is a minute and a half. The low temperature favours a steady extraction over
  // varied wording, and the token limit bounds the length of the answer.
  opts.timeout_ms = 90000;
  opts.temperature = 0.2f;
  opts.max_tokens = 8000;
  auto answer = resolved->provider->complete(resolved->model, std::move(messages), opts);
  if (!answer) return std::unexpected("Erreur LLM lors de l'analyse-recette : " + answer.error().user_text());
  // The answer is free text until it passes three steps: it must parse as JSON, then form a
  // recipe, then have a container that agrees with the fields its manifest declares.
  auto value = llm::parse_llm_json(answer->content);
  if (!value) return std::unexpected(value.error());
  auto recipe = recipe_from_ai_json(*value, options);
  if (!recipe) return std::unexpected(recipe.error());
  if (auto ok = validate_recipe_sentinels(recipe->container, recipe->manifest.container_fields); !ok)
    return std::unexpected("Recette IA invalide. " + ok.error());
  return std::move(*recipe);
}

}  // namespace vz::resource_studio
