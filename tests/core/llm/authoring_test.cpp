// The authoring operations against a stand-in chat service: what is sent, what comes back.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "core/llm/authoring.hpp"
#include "core/template_creator/parser/sty_parser.hpp"
#include "core/template_creator/version_maker.hpp"
#include "core/util/log.hpp"
#include "tests/support/stub_http.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace vz::llm;
using vz::models::SingleQuestionDto;
using vz::test::ScopedEnv;
using vz::test::StubReply;
using vz::test::StubRequest;
using vz::test::StubServer;
using nlohmann::json;

const std::string kKey = "sk-test-ab12cd";

// An OpenAI chat answer whose text is `content`.
StubReply chat_answer(const std::string& content) {
  // `content` goes in as a string, so `dump()` escapes its quotes and line breaks and an answer
  // that is itself JSON arrives as text. `json::array` states that `choices` is a list, instead of
  // leaving the type to be inferred from the braces.
  json body = {{"id", "c1"},
               {"model", "gpt-4o-2024"},
               {"choices", json::array({{{"index", 0},
                                         {"message", {{"role", "assistant"}, {"content", content}}},
                                         {"finish_reason", "stop"}}})}};
  return StubReply::json(200, body.dump());
}

// The message is what tests look for in the resulting error: it is quoted for statuses 500 and
// 401, but not for 429.
StubReply openai_error(unsigned status, const std::string& message) {
  return StubReply::json(status, json{{"error", {{"message", message}, {"type", "x"}}}}.dump());
}

// The turns of a recorded chat request, as (role, content) pairs.
std::vector<std::pair<std::string, std::string>> turns(const StubRequest& r) {
  std::vector<std::pair<std::string, std::string>> out;
  // `at` throws when a field is absent, so a request without messages fails the test instead of
  // giving an empty list.
  const json body = json::parse(r.body);
  for (const auto& m : body.at("messages")) out.emplace_back(m.at("role"), m.at("content"));
  return out;
}

// Every member is filled, the optional path included, so that a test can tell a value that was
// kept from one that was dropped.
SingleQuestionDto sample_question() {
  return {"Fractions", "Calculer $\\dfrac{1}{2}+\\dfrac{1}{3}$", "$\\dfrac{5}{6}$", "On reduit au meme denominateur.",
          "prompt d'origine", std::string("templates/fractions.sty")};
}

// Every test talks to its own stand-in, reached through the documented address variables.
class Authoring : public ::testing::Test {
 protected:
  // Must stay above the two variables: members are initialised in the order of declaration and
  // both call `server.url()`. They are also destroyed in reverse, so the variables go before the
  // server does.
  StubServer server;
  // The OpenAI address includes "/v1", so a chat request arrives at "/v1/chat/completions". The
  // Ollama address is the bare server, whose root page the key test asks for.
  ScopedEnv openai{"VIZARAVU_OPENAI_BASE_URL", server.url() + "/v1"};
  ScopedEnv ollama{"VIZARAVU_OLLAMA_BASE_URL", server.url()};

  // Answers the scripted replies in order, then repeats the last one.
  void script(std::vector<StubReply> replies) {
    // The handler is called after `script` has returned, so the replies and the position are held
    // by shared pointers that it copies. Calling `script` again starts a new list from its first
    // reply but does not reset the server's record of requests.
    auto shared = std::make_shared<std::vector<StubReply>>(std::move(replies));
    auto next = std::make_shared<std::size_t>(0);
    server.set_handler([shared, next](const StubRequest&) {
      // With two replies, three requests get indexes 0, 1 and 1. The list must hold at least one
      // reply, since `size() - 1` is unsigned.
      std::size_t i = std::min(*next, shared->size() - 1);
      ++*next;
      return (*shared)[i];
    });
  }
};

TEST_F(Authoring, GeneratedQuestionComesBackAsStatementAnswerAndDetailsFromTheExactPrompts) {
  script({chat_answer(R"({"enonce":"Calculer $2+3$","reponse":"$5$","details":"On ajoute.","theme":"autre"})")});
  auto q = generate_question("5e", "Addition", "openai", kKey, std::nullopt);
  ASSERT_TRUE(q) << q.error();
  EXPECT_EQ(q->theme, "Addition");  // the argument, not the model's
  EXPECT_EQ(q->enonce, "Calculer $2+3$");
  EXPECT_EQ(q->reponse, "$5$");
  EXPECT_EQ(q->details, "On ajoute.");

  // The prompt is compared whole, so a change of wording has to be made here as well. The level is
  // inserted in three places and the theme in one.
  const std::string expected_system =
      "Tu es un professeur de mathematiques expert. Tu dois generer une question flash pour des eleves de 5e.\n"
      "\n"
      "CONTEXTE:\n"
      "- Niveau scolaire: 5e\n"
      "- Theme/Domaine: Addition\n"
      "\n"
      "REGLES STRICTES:\n"
      "1. La question doit etre adaptee au niveau 5e\n"
      "2. Utilise le format LaTeX pour les mathematiques: $...$ pour inline, $$...$$ pour display\n"
      "3. Utilise \\dfrac pour les fractions (jamais \\frac)\n"
      "4. Utilise la virgule comme separateur decimal francais (pas le point)\n"
      "5. La question doit pouvoir etre resolue en 2-3 minutes maximum\n"
      "6. Donne une reponse claire et concise\n"
      "7. Fournis une explication detaillee dans les details\n"
      "\n"
      "IMPORTANT: Tu dois retourner UNIQUEMENT un objet JSON valide avec cette structure exacte:\n"
      "{\n"
      "  \"enonce\": \"La question en LaTeX\",\n"
      "  \"reponse\": \"La reponse courte\",\n"
      "  \"details\": \"L'explication detaillee avec le raisonnement\"\n"
      "}\n"
      "\n"
      "Ne retourne RIEN d'autre que ce JSON. Pas de texte avant ou apres.";
  // The prompt kept with the question is the system turn, not the short user request.
  EXPECT_EQ(q->prompt_used, expected_system);

  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);  // JSON at once: no repair turn
  EXPECT_EQ(log[0].target, "/v1/chat/completions");
  EXPECT_EQ(log[0].header("Authorization").value_or(""), "Bearer " + kKey);
  auto body = json::parse(log[0].body);
  EXPECT_EQ(body.at("model"), "gpt-4o");
  // Comparing the serialised text catches a value widened from `float`, which would be sent as
  // 0.699999988079071 instead of 0.7.
  EXPECT_EQ(body.at("temperature").dump(), "0.7");
  EXPECT_EQ(body.at("max_tokens"), 1500);
  EXPECT_EQ(body.at("response_format").at("type"), "json_object");
  auto t = turns(log[0]);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], std::make_pair(std::string("system"), expected_system));
  EXPECT_EQ(t[1].second, "Genere une question flash de mathematiques sur le theme 'Addition' pour le niveau 5e.");
  // `ordered_json` keeps the order of insertion, so this checks the order of the keys as well as
  // their names and values.
  EXPECT_EQ(to_json(*q).dump(),
            nlohmann::ordered_json({{"theme", "Addition"}, {"enonce", "Calculer $2+3$"}, {"reponse", "$5$"},
                                    {"details", "On ajoute."}, {"promptUsed", expected_system}})
                .dump());
}

TEST_F(Authoring, AnswerInProseGetsExactlyOneRepairTurn) {
  // The second reply is JSON inside a Markdown fence and without `details`, so this also covers
  // reading through a fence and filling in an optional field.
  script({chat_answer("Voici une question sympathique sur l'addition."),
          chat_answer("```json\n{\"enonce\":\"E\",\"reponse\":\"R\"}\n```")});
  auto q = generate_question("6e", "Addition", "openai", kKey, std::string("gpt-4o-mini"));
  ASSERT_TRUE(q) << q.error();
  EXPECT_EQ(q->enonce, "E");
  // A missing `details` gives an empty text, whereas a missing `enonce` or `reponse` is an error.
  EXPECT_EQ(q->details, "");
  auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  auto first = turns(log[0]);
  auto second = turns(log[1]);
  // The repair request repeats the whole conversation: the two original turns, the answer that
  // could not be read, then the demand for JSON. A chat request carries its own history, so
  // without the first turns the model would not know the task.
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(second[0], first[0]);
  EXPECT_EQ(second[1], first[1]);
  EXPECT_EQ(second[2], std::make_pair(std::string("assistant"), std::string("Voici une question sympathique sur l'addition.")));
  EXPECT_EQ(second[3], std::make_pair(std::string("user"), std::string(kJsonRepairRequest)));
  // Both bodies are cut where the messages begin, and everything written before that point must be
  // identical. The temperature is compared separately below, wherever it stands in the body.
  EXPECT_EQ(log[0].body.substr(0, log[0].body.find(",\"messages\"")),
            log[1].body.substr(0, log[1].body.find(",\"messages\"")));  // same model
  EXPECT_EQ(json::parse(log[1].body).at("model"), "gpt-4o-mini");
  EXPECT_EQ(json::parse(log[1].body).at("temperature"), json::parse(log[0].body).at("temperature"));

  // Prose twice: the second answer's parse error, and no third request.
  StubServer again;
  // Replaces the address set by the fixture for the rest of this test, so the count below covers
  // this last call alone.
  ScopedEnv env("VIZARAVU_OPENAI_BASE_URL", again.url() + "/v1");
  // A single `reply` serves both requests: the first answer and the one to the repair turn are the
  // same prose.
  again.reply(chat_answer("Toujours pas de JSON."));
  auto failed = generate_question("6e", "Addition", "openai", kKey, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Impossible d'extraire un JSON valide de la réponse : Toujours pas de JSON.");
  EXPECT_EQ(again.request_count(), 2u);
}

// A sample object in the prose is passed over for the one holding the fields; with only the sample,
// the repair turn is asked for the question.
TEST_F(Authoring, TheAnswersObjectWithTheFieldsIsTaken) {
  script({chat_answer(R"(Exemple de format: {"cle": "valeur"}. Réponse: {"enonce": "Calculer $3 \times 4$", "reponse": "$12$"})")});
  auto q = generate_question("6e", "Produits", "openai", kKey, std::nullopt);
  ASSERT_TRUE(q) << q.error();
  // In strict JSON the `\t` of `\times` would be a tab. The expected text shows that a LaTeX
  // command written with a single backslash is kept as it was.
  EXPECT_EQ(q->enonce, "Calculer $3 \\times 4$");
  EXPECT_EQ(server.request_count(), 1u);

  script({chat_answer(R"(Exemple de format: {"cle": "valeur"})"), chat_answer(R"({"enonce": "E", "reponse": "R"})")});
  auto repaired = generate_question("6e", "Produits", "openai", kKey, std::nullopt);
  ASSERT_TRUE(repaired) << repaired.error();
  EXPECT_EQ(repaired->reponse, "R");
  // The count runs over the whole test: one request for the first question, two for the repaired
  // one.
  EXPECT_EQ(server.request_count(), 3u);
}

TEST_F(Authoring, GenerationFailuresNameTheirCause) {
  struct Case {
    std::vector<StubReply> replies;
    std::string error;
  };
  // A number or a null in a required field counts as a missing field and is not converted to text.
  // The last case fails during the repair turn, which has its own prefix so that the two failures
  // can be told apart.
  const Case cases[] = {
      {{chat_answer(R"([{"enonce":"E","reponse":"R"}])")}, "Champ 'enonce' manquant dans la réponse"},
      {{chat_answer(R"({"enonce":12,"reponse":"R"})")}, "Champ 'enonce' manquant dans la réponse"},
      {{chat_answer(R"({"enonce":"E","reponse":null})")}, "Champ 'reponse' manquant dans la réponse"},
      {{openai_error(500, "boom")}, "Erreur LLM: le service de discussion a répondu par une erreur (statut HTTP 500) : boom"},
      // What a teacher reads when the service cannot be read or sends her elsewhere: French, saying what happened.
      {{StubReply::text(302, "")},
       "Erreur LLM: le service de discussion a répondu par une redirection (statut HTTP 302), qui n'est pas suivie : "
       "vérifiez l'adresse du service"},
      {{StubReply::text(200, "pas du JSON", "application/json")},
       "Erreur LLM: la réponse du service de discussion est illisible (elle n'a pas la forme d'une réponse de discussion)"},
      {{chat_answer("prose"), openai_error(500, "boom")}, "Erreur LLM (réparation JSON): le service de discussion a répondu par une erreur (statut HTTP 500) : boom"},
  };
  for (const auto& c : cases) {
    // Each case starts again from its first reply; without this the position of the case before
    // would carry over.
    script(c.replies);
    auto q = generate_question("5e", "T", "openai", kKey, std::nullopt);
    ASSERT_FALSE(q);
    EXPECT_EQ(q.error(), c.error);
  }
  // Resolution errors come first, without any request.
  std::size_t before = server.request_count();
  // A key made of blanks counts as no key, and provider names are compared with their case, so
  // "OpenAI" is unknown although "openai" is valid.
  EXPECT_EQ(generate_question("5e", "T", "openai", std::string("  "), std::nullopt).error(), "Clé API OpenAI requise");
  EXPECT_EQ(generate_question("5e", "T", "OpenAI", kKey, std::nullopt).error(), "Provider inconnu: OpenAI");
  EXPECT_EQ(server.request_count(), before);
}

TEST_F(Authoring, ImprovementKeepsWhatTheAnswerLeavesOutAndFailsWhenItGivesNothing) {
  const SingleQuestionDto q = sample_question();
  // In the raw string `\\dfrac` is the JSON spelling of `\dfrac`. The answer also offers a theme
  // and a prompt, which must not replace those of the question.
  script({chat_answer(R"({"enonce":"Calculer $\\dfrac{1}{4}+\\dfrac{1}{4}$","theme":"Autre","prompt":"x"})")});
  auto better = improve_question(q, "Rends-la plus simple", "openai", kKey, std::nullopt);
  ASSERT_TRUE(better) << better.error();
  // The statement comes from the answer, the four other texts from the original question. The
  // template path is not carried over: the sample has one, the result has none.
  EXPECT_EQ(*better, (SingleQuestionDto{"Fractions", "Calculer $\\dfrac{1}{4}+\\dfrac{1}{4}$", q.reponse, q.details,
                                        q.prompt, std::nullopt}));
  // `back()` is the latest request. The user turn shows the current theme, statement, answer and
  // details, while the instruction goes in the system turn.
  auto t = turns(server.requests().back());
  EXPECT_EQ(t[1].second,
            "Voici la question actuelle:\n\nTheme: Fractions\nEnonce: Calculer $\\dfrac{1}{2}+\\dfrac{1}{3}$\n"
            "Reponse: $\\dfrac{5}{6}$\nDetails: On reduit au meme denominateur.\n\n"
            "Applique l'instruction demandee et retourne la version modifiee.");
  EXPECT_TRUE(t[0].second.starts_with("Tu es un professeur de mathematiques expert. Tu dois modifier la question selon "
                                      "ces instructions:\n\nINSTRUCTION: Rends-la plus simple\n\nREGLES STRICTES:\n"));
  EXPECT_TRUE(t[0].second.ends_with("  \"details\": \"L'explication detaillee mise a jour\"\n}\n\n"
                                    "Ne retourne RIEN d'autre que ce JSON. Pas de texte avant ou apres."));

  // An empty string counts as a value.
  script({chat_answer(R"({"details":""})")});
  // An empty text replaces the old details; only a field absent from the answer keeps its old
  // value.
  EXPECT_EQ(improve_question(q, "i", "openai", kKey, std::nullopt)->details, "");

  // Nothing usable in the answer: a failure, not the question handed back as if improved.
  for (const char* answer : {R"([1,2])", R"({"enonce":3,"autre":"x"})"}) {
    script({chat_answer(answer)});
    auto r = improve_question(q, "i", "openai", kKey, std::nullopt);
    ASSERT_FALSE(r) << answer;
    EXPECT_EQ(r.error(), "Champ 'enonce', 'reponse' ou 'details' manquant dans la réponse");
  }
}

TEST_F(Authoring, AbstractionYieldsATemplateOurParserReadsAndDrawsVersionsFrom) {
  // The first line asks for 12 versions. Each variable is an integer from 2 to 9, that is 8
  // values, so there are 64 pairs to draw from. The `%%` lines separate the blocks that the parser
  // reads.
  const std::string sty =
      "12\n%%\n\\def\\na{2<=x<=9 int}\n\\def\\nb{2<=x<=9 int}\n%%\n%court\n\\acc{Calculer} : $\\na + \\nb$\n%%\n%help\n"
      "\\xdef\\somme{\\fpeval{\\na+\\nb}}\n$\\na + \\nb = \\somme$\n%%\n%qcm\n$\\fpeval{\\na+\\nb}$\n$1$\n$2$\n$3$\n%%\n"
      "\\xdef\\somme{\\fpeval{\\na+\\nb}}$\\somme$\n%%\ncategorie = \"Calcul mental\"\ntheme     = \"Addition\"\n"
      "programme = \"6e\"";
  // The fence and the line break after it are added around the template, and the result must equal
  // the bare template.
  script({chat_answer("```latex\n" + sty + "\n```\n")});
  auto text = abstract_to_template(sample_question(), "openai", kKey, std::nullopt);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, sty);
  // Comparing the text shows that the answer arrived intact; parsing it and then drawing the
  // versions shows that it is a usable template.
  auto tpl = vz::template_creator::parse_sty_template(*text);
  ASSERT_TRUE(tpl) << tpl.error();
  EXPECT_EQ(tpl->version_count, 12u);
  auto versions = vz::template_creator::make_versions(*tpl);
  ASSERT_TRUE(versions) << versions.error();
  EXPECT_EQ(versions->versions.size(), 12u);

  const auto req = server.requests().back();
  auto body = json::parse(req.body);
  EXPECT_EQ(body.at("temperature").dump(), "0.5");
  EXPECT_EQ(body.at("max_tokens"), 2000);
  // The answer expected here is a template and not an object, so the request must not ask for JSON
  // as question generation does.
  EXPECT_FALSE(body.contains("response_format"));
  auto t = turns(req);
  // The system prompt takes no argument: everything about the question goes in the user turn.
  EXPECT_EQ(t[0].second, abstraction_system_prompt());
  EXPECT_TRUE(t[0].second.starts_with(
      "Tu es un expert en creation de Vivuzuzuz Adadi parametriques au format .sty de VIZaravu.\n"
      "Tu transformes une question concrete en un template .sty GENERATIF et COMPILABLE.\n\n"));
  EXPECT_TRUE(t[0].second.ends_with("jusqu'au bloc TOML), sans bloc de code markdown, sans aucun texte autour."));
  EXPECT_NE(t[0].second.find("\n  \\def\\na{2<=x<=8 int}            % entier entre 2 et 8\n"), std::string::npos);
  // The three escaped bytes are a dash, U+2014, in UTF-8.
  EXPECT_NE(t[0].second.find("(%court, %help, %qcm, reponse) \xE2\x80\x94 c'est obligatoire.\n"), std::string::npos);
  EXPECT_EQ(t[1].second,
            "Transforme cette question concrete en template .sty parametrable:\n\nTheme: Fractions\n"
            "Enonce: Calculer $\\dfrac{1}{2}+\\dfrac{1}{3}$\nReponse: $\\dfrac{5}{6}$\n"
            "Details: On reduit au meme denominateur.\n\n"
            "Cree un template avec des variables aleatoires pour pouvoir generer des versions differentes de cette "
            "question.");

  // The example inside the prompt is itself a template our parser reads.
  const std::string& prompt = t[0].second;
  // 23 is the length of the text searched for, line break included, so `start` falls on the first
  // character of the example. The number must follow any change to that text.
  auto start = prompt.find("(addition d'entiers) :\n") + 23;
  auto end = prompt.find("\n\nIMPORTANT : Retourne");
  auto example = vz::template_creator::parse_sty_template(prompt.substr(start, end - start));
  ASSERT_TRUE(example) << example.error();
  // 30 is the count that the example itself asks for, so this value changes with the prompt.
  EXPECT_EQ(example->version_count, 30u);
}

TEST(CodeFence, IsStrippedFromTemplateAnswers) {
  // The rest of the opening line is dropped with the fence, so "```x" leaves nothing. Backticks in
  // the middle of a line are not a closing fence and stay in the text.
  const std::pair<std::string, std::string> cases[] = {
      {"  12\n%%\nx  \n", "12\n%%\nx"},
      {"```latex\n12\n%%\nx\n```", "12\n%%\nx"},
      {"```\n12\n%%\nx", "12\n%%\nx"},  // no closing fence
      {"ab", "ab"},
      {"```", ""},
      {"```x", ""},
      {"```sty\nA ``` B\n```\n", "A ``` B"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_code_fence(in), out) << in;
}

TEST(LatexMacros, AreReportedInListOrderWithDoubledBackslashes) {
  // The text uses `\tikz` first but the message names `\fpeval` first: the order is that of the
  // known list. The names are quoted as in JSON, so each backslash appears twice in the message.
  EXPECT_EQ(incompatible_latex_warning("enonce", "$\\tikz x$ puis \\fpeval{1+2}"),
            "Champ 'enonce' contient des macros LaTeX potentiellement incompatibles : [\"\\\\fpeval\", \"\\\\tikz\"]");
  // Names are searched as plain text, without looking at where a command ends: `\definecolor`
  // reports `\def`, and `\SimplificationRacine` also reports the shorter `\Simplification`.
  EXPECT_EQ(list_custom_latex_macros("\\definecolor \\SimplificationRacine"),
            (std::vector<std::string>{"\\def", "\\Simplification", "\\SimplificationRacine"}));
  // No listed macro gives no message at all, not an empty one.
  EXPECT_EQ(incompatible_latex_warning("details", "$\\dfrac{1}{2}$"), std::nullopt);
}

TEST_F(Authoring, GeneratedStatementWithCustomMacrosLogsOneWarningAndStillSucceeds) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  auto log = vz::util::logger("va_vodaze::commands::llm");
  // The extra sink copies what this logger writes into `out`. The logger is looked up by name, so
  // the name must be the one the authoring code logs under.
  log->sinks().push_back(sink);
  script({chat_answer(R"({"enonce":"\\fpeval{2+3} et \\tikz","reponse":"\\fpeval{5}","details":"ok"})")});
  auto q = generate_question("5e", "T", "openai", kKey, std::nullopt);
  // Removed before the first ASSERT, which leaves the function when it fails: the logger would
  // otherwise keep a sink that writes to a stream already destroyed.
  log->sinks().pop_back();
  ASSERT_TRUE(q) << q.error();
  std::string text = out.str();
  EXPECT_NE(text.find("Champ 'enonce' contient des macros LaTeX potentiellement incompatibles : "
                      "[\"\\\\fpeval\", \"\\\\tikz\"]"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("reponse"), std::string::npos);  // the answer is not checked
  EXPECT_EQ(text.find("Champ 'details'"), std::string::npos);
}

TEST_F(Authoring, RewriteFollowsItsInstructionAndAnswersTheTrimmedText) {
  // The stand-in applies the instruction it finds in the request.
  server.set_handler([](const StubRequest& r) {
    auto user = json::parse(r.body).at("messages").at(1).at("content").get<std::string>();
    // 20 is the length of "CONTENU A MODIFIER:" with its line break, and 15 below that of the
    // instruction heading with its three line breaks. Both depend on the exact layout of the user
    // prompt, which is compared in full further down.
    auto content = user.substr(20, user.find("\n\nINSTRUCTION:\n") - 20);
    auto instruction = user.substr(user.find("\n\nINSTRUCTION:\n") + 15);
    std::string answer = content;
    // Any other instruction returns the text unchanged, so "$3+3$" can only come back if the
    // instruction reached the service word for word.
    if (instruction == "Remplace 2 par 3")
      for (auto& c : answer)
        if (c == '2') c = '3';
    // The blank lines and spaces around the answer are there to be trimmed by the caller.
    return chat_answer("\n\n  " + answer + "  \n");
  });
  auto r = ai_modify_content("Calculer $2+2$", "Remplace 2 par 3", {.provider = "openai", .api_key = kKey});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->content, "Calculer $3+3$");
  // No model was given, so the default one is used, and its name is reported to the caller.
  EXPECT_EQ(r->model_used, "gpt-4o");
  EXPECT_EQ(to_json(*r).dump(), R"({"content":"Calculer $3+3$","modelUsed":"gpt-4o"})");

  const auto req = server.requests().back();
  auto t = turns(req);
  EXPECT_EQ(t[0].second, rewrite_system_prompt());
  // The comparison above uses the function itself and would accept any wording; the length and the
  // ending are what hold the text in place.
  EXPECT_EQ(t[0].second.size(), 519u);
  EXPECT_TRUE(t[0].second.ends_with("\n5. Ne retourne PAS de JSON, juste le texte modifie directement"));
  EXPECT_EQ(t[1].second, "CONTENU A MODIFIER:\nCalculer $2+2$\n\nINSTRUCTION:\nRemplace 2 par 3");
  EXPECT_EQ(json::parse(req.body).at("temperature").dump(), "0.3");

  // Empty content still keeps its place: one line break ends the heading and two more come before
  // the instruction.
  EXPECT_EQ(rewrite_user_prompt("", "x"), "CONTENU A MODIFIER:\n\n\nINSTRUCTION:\nx");
  server.reply(openai_error(401, "Incorrect API key"));
  EXPECT_EQ(ai_modify_content("a", "b", {.provider = "openai", .api_key = kKey}).error(),
            "Erreur LLM: clé API refusée par le service de discussion : Incorrect API key");
}

TEST(ModelConfig, IsReadFromTheFrontEndsRecord) {
  // The unknown member `x` is ignored.
  auto full = read_ai_model_config(json::parse(R"({"provider":"gemini","apiKey":"k","model":"m","x":1})"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->provider, "gemini");
  EXPECT_EQ(full->api_key, "k");
  EXPECT_EQ(full->model, "m");
  auto nulls = read_ai_model_config(json::parse(R"({"provider":"gemini","apiKey":null,"model":null})"));
  ASSERT_TRUE(nulls);
  EXPECT_EQ(nulls->api_key, std::nullopt);
  EXPECT_EQ(nulls->model, std::nullopt);
  // Null stands for an absent value in `apiKey` and `model`, but `provider` must be a text. A
  // model of the wrong type is refused rather than treated as not chosen.
  for (const char* bad : {R"({"apiKey":"k"})", R"({"provider":null})", R"({"provider":3})", R"({"provider":"a","model":4})"})
    EXPECT_FALSE(read_ai_model_config(json::parse(bad))) << bad;
}

TEST_F(Authoring, KeyTestDecidesOnTheKindOfErrorAndUsesTheChosenModel) {
  struct Case {
    StubReply reply;
    std::optional<bool> answer;  // nullopt: an error
    std::string error;
  };
  // Statuses 401 and 403 are answers about the key, so they give false. Statuses 500 and 429 say
  // nothing about it and come back as errors, so that a good key is not reported as refused.
  const Case cases[] = {
      {chat_answer("Bonjour"), true, ""},
      {openai_error(401, "Incorrect API key provided"), false, ""},
      {openai_error(403, "Project does not have access"), false, ""},
      // A message that happens to hold "401" is not a refused key.
      {openai_error(500, "upstream 401 cache"), std::nullopt, "Erreur de connexion: le service de discussion a répondu par une erreur (statut HTTP 500) : upstream 401 cache"},
      {openai_error(429, "slow down"), std::nullopt, "Erreur de connexion: le service de discussion limite les demandes : réessayez plus tard"},
  };
  for (const auto& c : cases) {
    server.reply(c.reply);
    auto r = test_api_key("openai", kKey, std::string("gpt-4o-mini"));
    if (c.answer) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, *c.answer);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // This reads the request of the last case, but the request is built the same way for every case,
  // since the replies alone differ.
  auto body = json::parse(server.requests().back().body);
  EXPECT_EQ(body.at("model"), "gpt-4o-mini");
  EXPECT_EQ(body.at("max_tokens"), 10);
  // "0.0" means that the temperature is sent as a floating number; an integer zero would be
  // written "0".
  EXPECT_EQ(body.at("temperature").dump(), "0.0");
  EXPECT_EQ(body.at("messages"), json::parse(R"([{"role":"user","content":"Reponds juste 'OK'."}])"));

  server.reply(chat_answer("OK"));
  ASSERT_TRUE(test_api_key("openai", kKey, std::nullopt));
  EXPECT_EQ(json::parse(server.requests().back().body).at("model"), "gpt-4o");  // no choice: the default
  EXPECT_EQ(test_api_key("openai", "", std::nullopt).error(), "Clé API OpenAI requise");
  // The key is empty here too, yet the error is about the provider: the name is checked before the
  // key.
  EXPECT_EQ(test_api_key("Ollama", "", std::nullopt).error(), "Provider inconnu: Ollama");

  // Points the OpenAI address at a closed local port for the rest of the test, so the connection
  // is refused instead of answered.
  ScopedEnv closed("VIZARAVU_OPENAI_BASE_URL", "http://127.0.0.1:" + std::to_string(vz::test::closed_loopback_port()));
  auto down = test_api_key("openai", kKey, std::nullopt);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error(), "Erreur de connexion: le service de discussion n'a pas pu être joint : serveur injoignable (connexion refusée)");
}

TEST_F(Authoring, OllamaKeyTestOnlyAsksWhetherTheServerAnswers) {
  server.reply(StubReply::text(200, "Ollama is running"));
  // An empty key is accepted, unlike with OpenAI, and no model is involved: a plain GET of the
  // root page decides.
  EXPECT_EQ(test_api_key("ollama", "", std::nullopt), true);
  EXPECT_EQ(server.requests().back().target, "/");
  EXPECT_EQ(server.requests().back().method, "GET");
  server.reply(StubReply::text(500, "no"));
  // A status of 500 gives false here, where the OpenAI test gives an error, and the key passed in
  // makes no difference.
  EXPECT_EQ(test_api_key("ollama", "ignored", std::nullopt), false);
  ScopedEnv closed("VIZARAVU_OLLAMA_BASE_URL", "http://127.0.0.1:" + std::to_string(vz::test::closed_loopback_port()));
  // A server that cannot be reached is also a plain false, not an error.
  EXPECT_EQ(test_api_key("ollama", "", std::nullopt), false);
}

TEST_F(Authoring, ModelListingPassesTheServicesOrderOrNamesTheProvider) {
  // The names are deliberately out of alphabetical order, so a sort added on the way would be
  // noticed.
  server.reply(StubReply::json(200, R"({"data":[{"id":"gpt-b"},{"id":"gpt-a"}]})"));
  EXPECT_EQ(list_provider_models("openai", kKey).value(), (std::vector<std::string>{"gpt-b", "gpt-a"}));
  server.reply(openai_error(401, "bad key"));
  EXPECT_EQ(list_provider_models("openai", kKey).error(),
            "Impossible de lister les modèles (openai) : clé API refusée par le service de discussion : bad key");
  // An unknown provider must be refused before anything is sent, so the count stays the same.
  std::size_t before = server.request_count();
  EXPECT_EQ(list_provider_models("chatgpt", kKey).error(), "Provider inconnu: chatgpt");
  EXPECT_EQ(server.request_count(), before);
}

}  // namespace
