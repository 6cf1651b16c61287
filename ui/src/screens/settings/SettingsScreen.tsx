// "Paramètres": the user's preferences in seven tabs, saved automatically.
import { TabbedScreen } from "../../components/TabbedScreen";
import { CategoriesTab } from "./CategoriesTab";
import { CompilationTab } from "./CompilationTab";
import { DashboardTab } from "./DashboardTab";
import { EvaluationTab } from "./EvaluationTab";
import { GeneralTab } from "./GeneralTab";
import { LlmTab } from "./LlmTab";
import { PathsTab } from "./PathsTab";

const TABS = [
  { id: "general", label: "Général", el: GeneralTab },
  { id: "paths", label: "Chemins", el: PathsTab },
  { id: "llm", label: "LLM / IA", el: LlmTab },
  { id: "compilation", label: "Compilation", el: CompilationTab },
  { id: "evaluation", label: "Évaluation", el: EvaluationTab },
  { id: "dashboard", label: "Dashboard", el: DashboardTab },
  { id: "categories", label: "Catégories", el: CategoriesTab },
];

export default function SettingsScreen() {
  return <TabbedScreen className="settings" title="Paramètres" header={<p>Configuration de VIZaravu — les modifications sont enregistrées automatiquement</p>} tabs={TABS} />;
}
