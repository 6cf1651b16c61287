// The audit of a LaTeX model.
#include <gtest/gtest.h>

#include "core/resource_studio/inspection.hpp"

using namespace vz::resource_studio;

namespace {
// The bytes \xE2\x80\xA6 are the UTF-8 form of the ellipsis. Problems are compared as whole
// strings, so any change of accent, spacing or punctuation in the message has to be made here too.
const std::string kNoSlot =
    "Aucun emplacement de question (%question1, %question2, \xE2\x80\xA6) n'a été trouvé : l'application ne saura pas "
    "où insérer les questions.";
const std::string kNoReponse = "Aucun emplacement %reponse1 détecté : les réponses ne seront pas insérées.";
const std::string kNoMetadata = "Pas de %metadata : la classe et la date ne s'afficheront pas dans l'en-tête.";
const std::string kTimerAdvice =
    "Pour un diaporama minute, incluez une ligne \\def\\ZRtimerSeconds{20} ; la durée sera réglable dans "
    "l'application.";
}  // namespace

TEST(ModelInspection, ReportsCapacityMarkersProblemsAndAdvice) {
  auto empty = inspect_model_text("mon-modele.tex", "");
  // The guidelines are copied from the result itself, so this comparison leaves them out of
  // account; their number and first text are checked separately below.
  EXPECT_EQ(empty, (ModelInspection{0, false, false, false, "classic", false, false, {kNoSlot, kNoReponse, kNoMetadata},
                                    empty.guidelines}));
  ASSERT_EQ(empty.guidelines.size(), 3u);
  EXPECT_EQ(empty.guidelines[0],
            "Numérotez chaque emplacement : %question1, %reponse1, %details1, puis %question2, \xE2\x80\xA6 jusqu'au "
            "nombre de questions voulu.");

  // The layout word stands in the text and not in the file name, and is still detected. One
  // numbered answer marker is enough, and missing details set a flag without adding a problem.
  std::string five = "% Modele questionnaire_enum pour 5 questions\n%metadata\n";
  for (int i = 1; i <= 5; ++i) five += "%question" + std::to_string(i) + "\n";
  five += "%reponse1";
  auto r = inspect_model_text("liste_du_lundi.tex", five);
  EXPECT_EQ(r.capacity, 5u);
  EXPECT_TRUE(r.usable);
  EXPECT_TRUE(r.problems.empty());
  EXPECT_FALSE(r.has_details);
  EXPECT_EQ(r.detected_kind, "questionnaire_enum");

  // A lone %question7 gives capacity 7, as the JSON below shows, so the highest number counts and
  // not how many markers there are. The unnumbered %reponse is accepted as an answer marker.
  auto timed = inspect_model_text("Minute_du_lundi.tex", "%question7 %reponse \\def\\ZRtimerSeconds{15}");
  EXPECT_EQ(timed.detected_kind, "classic");  // a teacher's own model, named with no layout's word
  EXPECT_TRUE(timed.has_reponse);
  EXPECT_EQ(timed.problems, std::vector<std::string>{kNoMetadata});
  ASSERT_EQ(timed.guidelines.size(), 4u);
  EXPECT_EQ(timed.guidelines[3], kTimerAdvice);

  nlohmann::ordered_json j = timed;
  // Only the start is compared, up to the problems list, because the long messages after it have
  // already been checked on the struct.
  EXPECT_TRUE(j.dump().starts_with(
      R"({"capacity":7,"hasReponse":true,"hasDetails":false,"hasMetadata":false,"detectedKind":"classic",)"
      R"("hasTimer":true,"usable":true,"problems":[)"))
      << j.dump();
  nlohmann::ordered_json cancelled = ModelImportResult{true, false, {}, {}, {}};
  EXPECT_EQ(cancelled.dump(), R"({"cancelled":true,"imported":false,"destPath":null,"name":null,"report":null})");
}
