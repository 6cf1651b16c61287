#pragma once
// AI-assisted authoring: the operations behind the chat-model commands of the front end and the
// remote control. Each call resolves its own provider (core/llm/catalogue.hpp), sends one completion
// (two with the JSON repair turn) or one model listing, and drops the provider when it ends.
//
//   auto q = vz::llm::generate_question("5e", "Fractions", "openai", key, std::nullopt);
//   if (!q) return std::unexpected(q.error());      // French text, shown to the teacher as it is
//   show(q->enonce, q->reponse, q->details);        // q->prompt_used: the system message sent
//
//   auto better = vz::llm::improve_question(question, "Rends-la plus difficile", "mistral", key, {});
//   auto sty = vz::llm::abstract_to_template(question, "anthropic", key, {});   // a .sty text, not saved
//   auto text = vz::llm::ai_modify_content(content, "Simplifie", {.provider = "gemini", .api_key = key});
//   auto ok = vz::llm::test_api_key("openai", key, "gpt-4o-mini");             // true / false / error
//   auto ids = vz::llm::list_provider_models("openrouter", key);
//
// Completion options:
//   generate_question, improve_question (and the repair turn): 60000 ms, temperature 0.7, 1500 tokens, JSON mode
//   abstract_to_template: 90000 ms, 0.5, 2000 tokens       ai_modify_content: 60000 ms, 0.3, 2000 tokens
//   test_api_key: 15000 ms, 0.0, 10 tokens, one user turn "Reponds juste 'OK'."
//
// Errors (in the order they can occur): the resolution texts of resolve_provider, then
//   "Erreur LLM: " + LlmError text                     (first completion of every command)
//   "Erreur LLM (reparation JSON): " + LlmError text    (the repair turn)
//   the parse_llm_json text of the second answer
//   generate_question: "Champ 'enonce' manquant dans la reponse", "Champ 'reponse' manquant dans la reponse"
//   improve_question: "Champ 'enonce', 'reponse' ou 'details' manquant dans la reponse" when the answer holds
//     none of the three as a string (an answer that changes nothing is not a success)
//   test_api_key: "Failed to create Ollama provider: " + text, "Erreur de connexion: " + text
//   list_provider_models: "Impossible de lister les modeles (" + provider + ") : " + text
//
// The key test answers false when the service refuses the key: an LlmError of kind Authentication, or
// an Api error with status 401 or 403. Any other failure is an error. It uses the model the teacher
// chose, else the catalogue's default. For "ollama" it only asks the local server whether it answers
// (GET of its base address, 10 s): true for a 2xx status, false otherwise; the key is not used.
//
// The statement and the details of generated or improved questions are checked for LaTeX macros the
// program may not handle; a match logs one warning (target va_vodaze::commands::llm) and changes
// nothing else.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/llm/catalogue.hpp"
#include "core/llm/provider.hpp"
#include "core/models/question_set.hpp"

namespace vz::llm {

// {"theme","enonce","reponse","details","promptUsed"}, in this order.
struct GeneratedQuestion {
  std::string theme;
  std::string enonce;
  std::string reponse;
  std::string details;
  std::string prompt_used;
};
nlohmann::ordered_json to_json(const GeneratedQuestion& q);

// {"content","modelUsed"}, in this order.
struct ModifiedContent {
  std::string content;
  std::string model_used;
};
nlohmann::ordered_json to_json(const ModifiedContent& m);

// ---- operations

// The time-out of each request the authoring operations send to a chat model (the one limit the
// teacher is told): above what a service itself takes on a long answer. A question's repair turn
// sends a second request under the same limit.
inline constexpr std::uint64_t kChatRequestTimeoutMs = 120000;

// generate_question and improve_question end at once, "Erreur LLM: Network error: request
// cancelled", when `cancel` is set while they wait (the request's connection is closed).

std::expected<GeneratedQuestion, std::string> generate_question(std::string_view classe, std::string_view theme,
                                                                std::string_view provider,
                                                                const std::optional<std::string>& api_key,
                                                                const std::optional<std::string>& model,
                                                                std::shared_ptr<const net::Cancel> cancel = {});

// theme and prompt stay those of `question`; each of enonce, reponse, details is the answer's string
// (an empty one counts) or the question's own; sty_source is left out.
std::expected<models::SingleQuestionDto, std::string> improve_question(const models::SingleQuestionDto& question,
                                                                       std::string_view instruction,
                                                                       std::string_view provider,
                                                                       const std::optional<std::string>& api_key,
                                                                       const std::optional<std::string>& model,
                                                                       std::shared_ptr<const net::Cancel> cancel = {});

std::expected<std::string, std::string> abstract_to_template(const models::SingleQuestionDto& question,
                                                             std::string_view provider,
                                                             const std::optional<std::string>& api_key,
                                                             const std::optional<std::string>& model);

std::expected<bool, std::string> test_api_key(std::string_view provider, const std::string& api_key,
                                              const std::optional<std::string>& model);

std::expected<std::vector<std::string>, std::string> list_provider_models(std::string_view provider,
                                                                          const std::optional<std::string>& api_key);

// The answer trimmed (Unicode white space), and the model the provider was resolved with.
std::expected<ModifiedContent, std::string> ai_modify_content(const std::string& content, const std::string& prompt,
                                                              const AiModelConfig& config);

// The model choice of a request: {"provider": text, "apiKey"?: text or null, "model"?: text or null};
// other keys ignored, a key given twice or a value of another type refused.
std::expected<AiModelConfig, std::string> read_ai_model_config(const nlohmann::json& value);

// ---- pieces (tests and other commands)

std::string generation_system_prompt(std::string_view classe, std::string_view theme);
std::string generation_user_prompt(std::string_view classe, std::string_view theme);
std::string improvement_system_prompt(std::string_view instruction);
std::string improvement_user_prompt(const models::SingleQuestionDto& q);
std::string abstraction_system_prompt();
std::string abstraction_user_prompt(const models::SingleQuestionDto& q);
std::string rewrite_system_prompt();
std::string rewrite_user_prompt(std::string_view content, std::string_view instruction);
inline constexpr std::string_view kJsonRepairRequest =
    "Ta reponse n'etait pas un JSON valide. Renvoie UNIQUEMENT le JSON demande, rien d'autre.";

// One completion; when its text holds no JSON (with `accept`: no JSON value that `accept` takes), the
// answer and kJsonRepairRequest are appended and the model is asked once more with the same options.
// The second answer gives its accepted value, else its first JSON value.
using JsonAccept = std::function<bool(const nlohmann::json&)>;
std::expected<nlohmann::json, std::string> complete_json_with_repair(const LlmProvider& provider,
                                                                     const std::string& model,
                                                                     std::vector<ChatMessage> messages,
                                                                     const CompletionOptions& options,
                                                                     const JsonAccept& accept = {});

// The macros of the fixed list ("\def", "\acc", "\fpeval", "\newcommand", "\renewcommand",
// "\Simplification", "\SimplificationRacine", "\DeclareMathOperator", "\tikz", "\begin{tikzpicture}",
// "\pgf") that `text` contains as substrings, in list order.
std::vector<std::string> list_custom_latex_macros(std::string_view text);
bool uses_custom_latex_macros(std::string_view text);
// "Champ '<field>' contient des macros LaTeX potentiellement incompatibles : [\"\\\\fpeval\", ...]".
std::optional<std::string> incompatible_latex_warning(std::string_view field, std::string_view text);
void warn_incompatible_latex(std::string_view field, std::string_view text);

// A template answer without its Markdown fence: trimmed; when it begins with ``` the opening fence
// line is dropped and the text ends where the last ``` begins (to the end when there is none after it).
std::string strip_code_fence(std::string_view text);

}  // namespace vz::llm
