// "Paramètres": the user's preferences in seven tabs, saved automatically.
import { useState } from "react";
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
  const [tab, setTab] = useState("general");
  const Tab = TABS.find((t) => t.id === tab)!.el;
  return (
    <section className="screen">
      <header className="screen-header">
        <h1>Paramètres</h1>
        <p>Configuration de VIZaravu — les modifications sont enregistrées automatiquement</p>
      </header>
      <div className="tabs" role="tablist">
        {TABS.map((t) => (
          <button key={t.id} role="tab" className="tab" aria-selected={tab === t.id} onClick={() => setTab(t.id)}>
            {t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel">
        <Tab />
      </div>
    </section>
  );
}
