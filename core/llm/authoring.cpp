/*
 * Writes, improves and rewrites French mathematics questions by asking a chat model, and checks
 * keys and lists models for the settings. The question operations resolve a provider, send a
 * system and a user prompt, then read the answer either as a JSON object (enonce, reponse,
 * details) or as plain text. JSON answers go through complete_json_with_repair, which asks a
 * second time when the first answer is unusable; plain ones are just trimmed or freed of a code
 * fence. The prompts and the code that reads the answers must agree on the field names. A failed
 * chat is logged in technical words and returned in words for the teacher. Nothing is kept between
 * calls.
 */
#include "core/llm/authoring.hpp"

#include <array>
#include <algorithm>
#include <initializer_list>

#include "core/json/fields.hpp"
#include "core/llm/json_answer.hpp"
#include "core/net/http_client.hpp"
#include "core/util/log.hpp"
#include "core/util/utf8.hpp"
#include "core/util/log_targets.hpp"

namespace vz::llm {

namespace {


// For the answers read as JSON. The temperature is the highest of the four presets, so repeated
// requests on one theme vary more. The same options serve the first request and the repair, so the
// caller's cancel covers both.
CompletionOptions question_options(std::shared_ptr<const net::Cancel> cancel) {
  return {.timeout_ms = kChatRequestTimeoutMs, .stop = {}, .temperature = 0.7f, .max_tokens = 1500, .stream = false,
          .json_mode = true, .cancel = std::move(cancel)};
}

// JSON mode is off because the answer is a template in plain text, with its own section marks.
CompletionOptions abstraction_options() {
  return {.timeout_ms = kChatRequestTimeoutMs, .stop = {}, .temperature = 0.5f, .max_tokens = 2000, .stream = false, .json_mode = false, .cancel = {}};
}
// The lowest temperature of the three writing presets: a rewrite should change what the
// instruction asks and stay close to the rest.
CompletionOptions rewrite_options() {
  return {.timeout_ms = kChatRequestTimeoutMs, .stop = {}, .temperature = 0.3f, .max_tokens = 2000, .stream = false, .json_mode = false, .cancel = {}};
}
// Only the success of the call matters, not its text, so ten tokens are enough, and the wait is 15
// seconds because somebody is watching the test.
CompletionOptions key_test_options() {
  return {.timeout_ms = 15000, .stop = {}, .temperature = 0.0f, .max_tokens = 10, .stream = false, .json_mode = false, .cancel = {}};
}

// Searched as plain substrings. The size must equal the number of entries: a size too large would
// leave empty entries at the end, and an empty string is found in every text, so every question
// would be reported.
constexpr std::array<std::string_view, 11> kCustomMacros{
    "\\def", "\\acc", "\\fpeval", "\\newcommand", "\\renewcommand", "\\Simplification", "\\SimplificationRacine",
    "\\DeclareMathOperator", "\\tikz", "\\begin{tikzpicture}", "\\pgf"};

// Opens the JSON example of a prompt. The prompt adds its field lines, then kJsonAnswerEnd, which
// closes the brace; one used without the other would show the model a broken object.
constexpr std::string_view kJsonAnswerRules =
    "IMPORTANT: Tu dois retourner UNIQUEMENT un objet JSON valide avec cette structure exacte:\n"
    "{\n";
constexpr std::string_view kJsonAnswerEnd =
    "}\n"
    "\n"
    "Ne retourne RIEN d'autre que ce JSON. Pas de texte avant ou apres.";

// Adds up the sizes first so that the long prompts are built with one reservation. The parts are
// views: temporaries written in the call's braces live until it returns, but a list stored
// beforehand could dangle.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  std::size_t n = 0;
  for (auto p : parts) n += p.size();
  out.reserve(n);
  for (auto p : parts) out += p;
  return out;
}

// The four fields of a question as the prompts quote them, after `intro`, then `outro`.
std::string quoted_question(std::string_view intro, const models::SingleQuestionDto& q, std::string_view outro) {
  return cat({intro, "\n\nTheme: ", q.theme, "\nEnonce: ", q.enonce, "\nReponse: ", q.reponse, "\nDetails: ", q.details,
              "\n\n", outro});
}

std::vector<ChatMessage> system_and_user(std::string system, std::string user) {
  return {{ChatRole::System, std::move(system)}, {ChatRole::User, std::move(user)}};
}

// The string under the key, or null when the value is not an object, the key is missing or it
// holds another type: {"reponse": 12} gives null. An empty string counts as present. The pointer
// leads into v, so it is valid only while v lives unchanged.
const std::string* string_field(const nlohmann::json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// A refused key: the service said so in its own words (Authentication) or by its status.
// A chat failure as the teacher reads it (LlmError::user_text after `prefix`); the technical text
// goes to the log.
std::string chat_failure(std::string_view prefix, const LlmError& e) {
  util::logger(log_target::kLlmCommands)->warn("{}{}", prefix, e.text());
  return std::string(prefix) + e.user_text();
}

// The kind alone is not enough: map_anthropic_error, for one, gives Authentication for a 401 with
// a readable body, but an Api error with status 401 when the body is not its JSON, and an Api
// error for a 403.
bool is_refused_key(const LlmError& e) {
  return e.kind == LlmErrorKind::Authentication ||
         (e.kind == LlmErrorKind::Api && (e.status == 401 || e.status == 403));
}

}  // namespace

// ---------------------------------------------------------------------------------------------- records

nlohmann::ordered_json to_json(const GeneratedQuestion& q) {
  // The member names are the JSON keys, in camel case: prompt_used is written as promptUsed.
  // Renaming a member therefore changes what the readers of this JSON receive.
  return json::write_fields(
      q, [](auto& r, auto&& f) { VZ_FIELDS(f, r, theme, enonce, reponse, details, prompt_used); }, json::Naming::Camel);
}

nlohmann::ordered_json to_json(const ModifiedContent& m) {
  return json::write_fields(m, [](auto& r, auto&& f) { VZ_FIELDS(f, r, content, model_used); }, json::Naming::Camel);
}

json::Result read_value(const json::Node& in, AiModelConfig& out) {
  // Keys are in camel case here too, so the key is expected as apiKey.
  return json::read_fields(
      in, out, "struct AiModelConfig", [](auto& r, auto&& f) { VZ_FIELDS(f, r, provider, api_key, model); },
      json::Naming::Camel, json::Forms::KeyedOnly);
}

std::expected<AiModelConfig, std::string> read_ai_model_config(const nlohmann::json& value) {
  return json::read_json_as<AiModelConfig>(value);
}

// ---------------------------------------------------------------------------------------------- prompts

std::string generation_system_prompt(std::string_view classe, std::string_view theme) {
  // The keys in the JSON example are the ones generate_question looks up, so a rename must be made
  // in both places. Backslashes are doubled for C++: the model sees \dfrac.
  return cat({"Tu es un professeur de mathematiques expert. Tu dois generer une question flash pour des eleves de ",
              classe,
              ".\n"
              "\n"
              "CONTEXTE:\n"
              "- Niveau scolaire: ",
              classe,
              "\n"
              "- Theme/Domaine: ",
              theme,
              "\n"
              "\n"
              "REGLES STRICTES:\n"
              "1. La question doit etre adaptee au niveau ",
              classe,
              "\n"
              "2. Utilise le format LaTeX pour les mathematiques: $...$ pour inline, $$...$$ pour display\n"
              "3. Utilise \\dfrac pour les fractions (jamais \\frac)\n"
              "4. Utilise la virgule comme separateur decimal francais (pas le point)\n"
              "5. La question doit pouvoir etre resolue en 2-3 minutes maximum\n"
              "6. Donne une reponse claire et concise\n"
              "7. Fournis une explication detaillee dans les details\n"
              "\n",
              kJsonAnswerRules,
              "  \"enonce\": \"La question en LaTeX\",\n"
              "  \"reponse\": \"La reponse courte\",\n"
              "  \"details\": \"L'explication detaillee avec le raisonnement\"\n",
              kJsonAnswerEnd});
}

std::string generation_user_prompt(std::string_view classe, std::string_view theme) {
  return cat({"Genere une question flash de mathematiques sur le theme '", theme, "' pour le niveau ", classe, "."});
}

std::string improvement_system_prompt(std::string_view instruction) {
  // The teacher's instruction comes first and the format rules after it, so the expected JSON is
  // the last thing the model reads. The keys are those improve_question looks up.
  return cat({"Tu es un professeur de mathematiques expert. Tu dois modifier la question selon ces instructions:\n"
              "\n"
              "INSTRUCTION: ",
              instruction,
              "\n"
              "\n"
              "REGLES STRICTES:\n"
              "1. Garde le meme format et style\n"
              "2. Utilise le format LaTeX pour les mathematiques: $...$ pour inline\n"
              "3. Utilise \\dfrac pour les fractions\n"
              "4. Utilise la virgule comme separateur decimal francais\n"
              "5. La question doit rester resolvable en 2-3 minutes\n"
              "\n",
              kJsonAnswerRules,
              "  \"enonce\": \"La question modifiee en LaTeX\",\n"
              "  \"reponse\": \"La nouvelle reponse\",\n"
              "  \"details\": \"L'explication detaillee mise a jour\"\n",
              kJsonAnswerEnd});
}

std::string improvement_user_prompt(const models::SingleQuestionDto& q) {
  return quoted_question("Voici la question actuelle:", q,
                         "Applique l'instruction demandee et retourne la version modifiee.");
}

std::string abstraction_system_prompt() {
  // A raw string, so the LaTeX keeps its single backslashes; whatever is written between the
  // delimiters, a remark included, goes to the model. The example shows seven parts split by six
  // lines of %%: count, variables, %court, %help, %qcm, short answer, TOML. With \na = 12 and \nb
  // = 30 its right answer is 42 and the wrong ones are 52, 41 and 360. An edit to the rules must
  // keep the example in step with them.
  return R"PROMPT(Tu es un expert en creation de Vivuzuzuz Adadi parametriques au format .sty de VIZaravu.
Tu transformes une question concrete en un template .sty GENERATIF et COMPILABLE.

STRUCTURE EXACTE DU FICHIER (sections separees par une ligne contenant uniquement %%) :

[Ligne 1] un entier = nombre de versions (ex : 30)
%%
[Section 1 - VARIABLES] definitions \def, JAMAIS de \fpeval ici :
  \def\na{2<=x<=8 int}            % entier entre 2 et 8
  \def\nb{1<=x<=7 int x!=\na}     % entier different de \na
  \def\op[1,2,3,4,5]             % choix d'un cas (liste)
%%
%court
[Section 2 - ENONCE]
  - recalcule d'abord les valeurs derivees avec \xdef\x{\fpeval{...}} et un \ifcase\op...\or...\fi si besoin
  - puis l'enonce : \acc{Calculer} : \begin{center}$ ... $\end{center}
  - mathematiques en $...$, fractions avec \dfrac (JAMAIS \frac), virgule decimale francaise
%%
%help
[Section 3 - CORRECTION DETAILLEE]
  - RECALCULE les memes \xdef qu'en %court (sinon les valeurs seraient differentes / vides)
  - methode a gauche, puis \columnbreak, puis application chiffree
  - conclusion encadree : \encadrer[defi]{$ ... $}
%%
%qcm
[Section 4 - 4 PROPOSITIONS] (recalcule les \xdef), une bonne reponse + 3 distracteurs plausibles :
  $...bonne reponse...$
  $...distracteur 1...$
  $...distracteur 2...$
  $...distracteur 3...$
%%
[Section 5 - REPONSE CONDENSEE] recalcul sur une ligne puis la reponse finale : $ ... $
%%
[Section 6 - METADONNEES TOML]
categorie = "..."
theme     = "..."
programme = "..."

REGLES IMPERATIVES :
1. TOUT calcul passe par \fpeval{...} (sauf section 1). Jamais de calcul non evalue.
2. Recalcule les \xdef dans CHAQUE section (%court, %help, %qcm, reponse) — c'est obligatoire.
3. Fractions : \dfrac ; separateur decimal : la virgule francaise.
4. Pour simplifier sans signe negatif parasite : gcd(abs(num),abs(den)).
5. Choix de cas : \def\cas[1,2,3] PUIS \ifcase\cas\or...\or...\fi (PAS \list[...]).
6. Accents francais corrects dans tout le texte visible (enonce, correction).
7. Pas de \tikz, \newcommand, \def en dehors de la section 1, ni de macros exotiques.

EXEMPLE MINIMAL CORRECT (addition d'entiers) :
30
%%
\def\na{12<=x<=89 int}
\def\nb{12<=x<=89 int}
%%
%court
\acc{Calculer} :
\begin{center}$\na + \nb$\end{center}
%%
%help
\xdef\somme{\fpeval{\na+\nb}}
On additionne les unites puis les dizaines.

\columnbreak

\textbf{Application :}
$$\na + \nb = \somme$$
\encadrer[defi]{$= \somme$}
%%
%qcm
\xdef\somme{\fpeval{\na+\nb}}
$\somme$
$\fpeval{\na+\nb+10}$
$\fpeval{\na+\nb-1}$
$\fpeval{\na*\nb}$
%%
\xdef\somme{\fpeval{\na+\nb}}$\somme$
%%
categorie = "Calcul mental"
theme     = "Addition de deux entiers a deux chiffres."
programme = "6e - Nombres et calculs"

IMPORTANT : Retourne UNIQUEMENT le contenu du fichier .sty (de la ligne du nombre de versions
jusqu'au bloc TOML), sans bloc de code markdown, sans aucun texte autour.)PROMPT";
}

std::string abstraction_user_prompt(const models::SingleQuestionDto& q) {
  return quoted_question(
      "Transforme cette question concrete en template .sty parametrable:", q,
      "Cree un template avec des variables aleatoires pour pouvoir generer des versions differentes de cette question.");
}

std::string rewrite_system_prompt() {
  // Asks for the bare text because ai_modify_content returns the answer as the new content: an
  // explanation or a JSON wrapper would land in the question itself.
  return "Tu es un assistant specialise en mathematiques et en LaTeX.\n"
         "L'utilisateur te donne un contenu (texte, enonce, reponse, ou details d'une question de mathematiques)\n"
         "et une instruction de modification.\n"
         "\n"
         "REGLES:\n"
         "1. Applique UNIQUEMENT l'instruction demandee\n"
         "2. Conserve le format LaTeX existant ($...$ pour inline)\n"
         "3. Utilise \\dfrac pour les fractions, virgule comme separateur decimal\n"
         "4. Retourne UNIQUEMENT le contenu modifie, sans explication ni commentaire\n"
         "5. Ne retourne PAS de JSON, juste le texte modifie directement";
}

std::string rewrite_user_prompt(std::string_view content, std::string_view instruction) {
  return cat({"CONTENU A MODIFIER:\n", content, "\n\nINSTRUCTION:\n", instruction});
}

// ---------------------------------------------------------------------------------------------- helpers

std::expected<nlohmann::json, std::string> complete_json_with_repair(const LlmProvider& provider,
                                                                     const std::string& model,
                                                                     std::vector<ChatMessage> messages,
                                                                     const CompletionOptions& options,
                                                                     const JsonAccept& accept) {
  // The messages are not moved here, as the repair below needs them again. A failed call ends at
  // once: the second request is for answers that came but cannot be used, not for network or key
  // errors.
  auto first = provider.complete(model, messages, options);
  if (!first) return std::unexpected(chat_failure("Erreur LLM: ", first.error()));
  // With an accept test, JSON that parses but lacks the wanted fields is also sent to repair;
  // without one, whatever parses is enough.
  if (accept) {
    if (auto v = find_llm_json(first->content, accept)) return std::move(*v);
  } else if (auto v = parse_llm_json(first->content)) {
    return std::move(*v);
  }
  // The model's own answer goes back as its turn, followed by the repair request, so it can
  // correct what it wrote. From a system and a user message the conversation grows to four, and
  // there is no third attempt.
  messages.push_back({ChatRole::Assistant, std::move(first->content)});
  messages.push_back({ChatRole::User, std::string(kJsonRepairRequest)});
  auto second = provider.complete(model, std::move(messages), options);
  if (!second) return std::unexpected(chat_failure("Erreur LLM (réparation JSON): ", second.error()));
  if (accept)
    if (auto v = find_llm_json(second->content, accept)) return std::move(*v);
  // The last resort, also reached when the accept test refused the second answer: a value that
  // parses is returned all the same. Callers must therefore check the fields again, which lets
  // them name the missing one instead of reporting bad JSON.
  return parse_llm_json(second->content);
}

// The macros found, once each and in the table's order, not the text's. As the search is by
// substring, a longer name also brings in the shorter one it starts with: \SimplificationRacine
// lists \Simplification too.
std::vector<std::string> list_custom_latex_macros(std::string_view text) {
  std::vector<std::string> found;
  for (auto m : kCustomMacros)
    if (text.find(m) != std::string_view::npos) found.emplace_back(m);
  return found;
}

// Same search as list_custom_latex_macros, but stops at the first hit and builds no list.
bool uses_custom_latex_macros(std::string_view text) {
  for (auto m : kCustomMacros)
    if (text.find(m) != std::string_view::npos) return true;
  return false;
}

std::optional<std::string> incompatible_latex_warning(std::string_view field, std::string_view text) {
  if (!uses_custom_latex_macros(text)) return std::nullopt;
  // Writes the macros as a list of quoted strings with their backslashes doubled: a text with \def
  // and \acc gives ["\\def", "\\acc"]. The first flag keeps a comma from opening the list.
  std::string list = "[";
  bool first = true;
  for (const auto& m : list_custom_latex_macros(text)) {
    if (!first) list += ", ";
    first = false;
    list += '"';
    for (char c : m) {
      if (c == '\\') list += '\\';
      list += c;
    }
    list += '"';
  }
  list += ']';
  return cat({"Champ '", field, "' contient des macros LaTeX potentiellement incompatibles : ", list});
}

// Only logs: the question is returned to the caller unchanged, macros included.
void warn_incompatible_latex(std::string_view field, std::string_view text) {
  if (auto w = incompatible_latex_warning(field, text)) util::logger(log_target::kLlmCommands)->warn("{}", *w);
}

// Takes off a Markdown fence around the whole answer, which models add even when told not to. Text
// that does not begin with a fence is just trimmed, and a fence further down stays in place.
std::string strip_code_fence(std::string_view text) {
  std::string_view t = util::trim_ws(text);
  if (!t.starts_with("```")) return std::string(t);
  std::size_t start;
  // Drops the whole opening line, language name included: after a fence marked latex the newline
  // is at 8, so the content starts at 9. With no newline the start is clamped to the length, so
  // that three backquotes alone give an empty text and not a range error.
  if (auto lf = t.find('\n'); lf != std::string_view::npos)
    start = lf + 1;
  else
    start = std::min<std::size_t>(4, t.size());
  std::size_t end = t.size();
  // Without a closing fence the search finds the opening one at 0. The test against start ignores
  // it, which keeps the text up to its end and keeps end - start from wrapping below zero.
  if (auto last = t.rfind("```"); last != std::string_view::npos && last >= start) end = last;
  return std::string(util::trim_ws(t.substr(start, end - start)));
}

// ---------------------------------------------------------------------------------------------- operations

std::expected<GeneratedQuestion, std::string> generate_question(std::string_view classe, std::string_view theme,
                                                                std::string_view provider,
                                                                const std::optional<std::string>& api_key,
                                                                const std::optional<std::string>& model,
                                                                std::shared_ptr<const net::Cancel> cancel) {
  auto resolved = resolve_provider(provider, api_key, model);
  if (!resolved) return std::unexpected(resolved.error());
  // Kept in a variable because it is used twice: copied into the request, then moved into the
  // result as the prompt used. Moving it into the request would leave the result without it.
  std::string system = generation_system_prompt(classe, theme);
  auto value = complete_json_with_repair(*resolved->provider, resolved->model,
                                         system_and_user(system, generation_user_prompt(classe, theme)),
                                         question_options(std::move(cancel)), [](const nlohmann::json& v) {
                                           // Details may be missing, but a question without a
                                           // statement or an answer is worth a second request.
                                           return string_field(v, "enonce") && string_field(v, "reponse");
                                         });
  if (!value) return std::unexpected(value.error());
  // Checked again because complete_json_with_repair can return a value the test above refused:
  // {"enonce": "..."} twice in a row ends here with the message about 'reponse'. The pointers lead
  // into value, and the strings are copied into q while it lives.
  const std::string* enonce = string_field(*value, "enonce");
  if (!enonce) return std::unexpected("Champ 'enonce' manquant dans la réponse");
  const std::string* reponse = string_field(*value, "reponse");
  if (!reponse) return std::unexpected("Champ 'reponse' manquant dans la réponse");
  const std::string* details = string_field(*value, "details");
  // The theme is the one asked for, not one read from the answer, and missing details become an
  // empty string.
  GeneratedQuestion q{std::string(theme), *enonce, *reponse, details ? *details : std::string(), std::move(system)};
  warn_incompatible_latex("enonce", q.enonce);
  warn_incompatible_latex("details", q.details);
  return q;
}

// Changes a question by an instruction. The model may send back only the fields it changed, so one
// of the three is enough, where generate_question needs two; the rest is taken from the question
// given.
std::expected<models::SingleQuestionDto, std::string> improve_question(const models::SingleQuestionDto& question,
                                                                       std::string_view instruction,
                                                                       std::string_view provider,
                                                                       const std::optional<std::string>& api_key,
                                                                       const std::optional<std::string>& model,
                                                                       std::shared_ptr<const net::Cancel> cancel) {
  auto resolved = resolve_provider(provider, api_key, model);
  if (!resolved) return std::unexpected(resolved.error());
  auto value = complete_json_with_repair(
      *resolved->provider, resolved->model,
      system_and_user(improvement_system_prompt(instruction), improvement_user_prompt(question)),
      question_options(std::move(cancel)),
      [](const nlohmann::json& v) {
        return string_field(v, "enonce") || string_field(v, "reponse") || string_field(v, "details");
      });
  if (!value) return std::unexpected(value.error());
  const std::string* enonce = string_field(*value, "enonce");
  const std::string* reponse = string_field(*value, "reponse");
  const std::string* details = string_field(*value, "details");
  // An answer that carries none of the fields changed nothing: that is a failure, not an improvement.
  if (!enonce && !reponse && !details)
    return std::unexpected("Champ 'enonce', 'reponse' ou 'details' manquant dans la réponse");
  // Field by field, the new text or else the old: an answer of {"reponse": "12"} keeps the former
  // statement and details. Theme and prompt are never taken from the answer.
  models::SingleQuestionDto out{question.theme,
                                enonce ? *enonce : question.enonce,
                                reponse ? *reponse : question.reponse,
                                details ? *details : question.details,
                                question.prompt,
                                std::nullopt};
  warn_incompatible_latex("enonce", out.enonce);
  warn_incompatible_latex("details", out.details);
  return out;
}

// Asks once, with no repair request, since the answer is plain text and has no JSON to check. The
// template is returned as the model wrote it, less a surrounding fence; nothing here compiles it.
std::expected<std::string, std::string> abstract_to_template(const models::SingleQuestionDto& question,
                                                             std::string_view provider,
                                                             const std::optional<std::string>& api_key,
                                                             const std::optional<std::string>& model) {
  auto resolved = resolve_provider(provider, api_key, model);
  if (!resolved) return std::unexpected(resolved.error());
  auto answer = resolved->provider->complete(
      resolved->model, system_and_user(abstraction_system_prompt(), abstraction_user_prompt(question)),
      abstraction_options());
  if (!answer) return std::unexpected(chat_failure("Erreur LLM: ", answer.error()));
  return strip_code_fence(answer->content);
}

namespace {

// Whether the local Ollama server answers at its base address.
std::expected<bool, std::string> ollama_answers() {
  // Ollama takes no key, so the test asks whether its server is there instead of paying for a
  // completion. It usually listens on the local machine over plain HTTP, which both the
  // configuration and the client must allow.
  ProviderConfig cfg;
  cfg.kind = ProviderKind::Ollama;
  cfg.base_url = base_url_override(ProviderKind::Ollama);
  cfg.timeout_ms = 10000;
  cfg.enabled = true;
  cfg.allow_loopback_http = true;
  auto provider = create_provider(cfg);
  if (!provider) return std::unexpected("Failed to create Ollama provider: " + provider.error().text());
  auto client = net::HttpClient::create({.timeout_ms = cfg.timeout_ms, .allow_loopback_http = true});
  if (!client)
    return std::unexpected("Failed to create Ollama provider: " +
                           LlmError::make(LlmErrorKind::Internal, "Failed to create HTTP client: " + client.error()).text());
  auto res = client->send(net::HttpRequest::get(cfg.base_url.value_or(default_base_url(ProviderKind::Ollama))));
  // A failed connection is a plain false, like a status outside 200 to 299. The error result is
  // left for a provider or client that could not be set up.
  return res && res->status >= 200 && res->status <= 299;
}

}  // namespace

// Three outcomes: true when the model answered, false when the service refused the key, an error
// when neither is known, as with a network failure.
std::expected<bool, std::string> test_api_key(std::string_view provider, const std::string& api_key,
                                              const std::optional<std::string>& model) {
  // Decided before a provider is resolved; the key and the model play no part.
  if (provider == "ollama") return ollama_answers();
  // An empty chosen model means "the provider's default", as in the settings screen.
  std::optional<std::string> chosen = model && !util::is_blank(*model) ? model : std::nullopt;
  auto resolved = resolve_provider(provider, api_key, chosen);
  if (!resolved) return std::unexpected(resolved.error());
  auto answer = resolved->provider->complete(resolved->model, {{ChatRole::User, "Reponds juste 'OK'."}},
                                             key_test_options());
  if (answer) return true;
  // A refusal answers the question asked, so it must be caught before the general error: a 401
  // gives false, while a 429 says nothing about the key and is returned as an error.
  if (is_refused_key(answer.error())) return false;
  return std::unexpected(chat_failure("Erreur de connexion: ", answer.error()));
}

std::expected<std::vector<std::string>, std::string> list_provider_models(std::string_view provider,
                                                                          const std::optional<std::string>& api_key) {
  // No model is passed, as listing the models is how one gets chosen.
  auto resolved = resolve_provider(provider, api_key, std::nullopt);
  if (!resolved) return std::unexpected(resolved.error());
  auto ids = resolved->provider->list_models();
  if (!ids) return std::unexpected(chat_failure(cat({"Impossible de lister les modèles (", provider, ") : "}), ids.error()));
  return std::move(*ids);
}

std::expected<ModifiedContent, std::string> ai_modify_content(const std::string& content, const std::string& prompt,
                                                              const AiModelConfig& config) {
  auto resolved = resolve_provider_from_config(config);
  if (!resolved) return std::unexpected(resolved.error());
  auto answer = resolved->provider->complete(
      resolved->model, system_and_user(rewrite_system_prompt(), rewrite_user_prompt(content, prompt)),
      rewrite_options());
  if (!answer) return std::unexpected(chat_failure("Erreur LLM: ", answer.error()));
  // Reports the resolved model, the name the request was sent with, and not the one written in the
  // configuration.
  return ModifiedContent{std::string(util::trim_ws(answer->content)), resolved->model};
}

}  // namespace vz::llm
