import { setPref, usePrefs } from "../../lib/store";
import { Card, IntField, Select, Switch, TextField } from "./fields";

export function DashboardTab() {
  const d = usePrefs((p) => p.dashboard);
  return (
    <>
      <Card title="Affichage">
        <Switch label="Barres de niveau sur le dashboard" checked={d.showLevelBars} onChange={(v) => setPref("dashboard", { showLevelBars: v })} />
        <Switch label="Afficher la section planning" checked={d.showPlanningSection} onChange={(v) => setPref("dashboard", { showPlanningSection: v })} />
        <div className="grid2">
          <Select
            label="Graphique par défaut"
            value={d.defaultView}
            options={[
              { value: "pie", label: "Camembert (pie)" },
              { value: "bar", label: "Barres (bar)" },
            ]}
            onChange={(v) => setPref("dashboard", { defaultView: v })}
          />
          <Select
            label="Tri par défaut"
            value={d.defaultSort}
            options={[
              { value: "alpha", label: "Alphabétique" },
              { value: "count", label: "Par nombre de questions" },
            ]}
            onChange={(v) => setPref("dashboard", { defaultSort: v })}
          />
        </div>
      </Card>
      <Card title="Calendrier scolaire">
        <div className="grid2">
          <Select label="Zone scolaire" value={d.schoolZone} options={["A", "B", "C"].map((z) => ({ value: z as "A", label: `Zone ${z}` }))} onChange={(v) => setPref("dashboard", { schoolZone: v })} />
          <TextField label="Année scolaire" value={d.schoolYear} placeholder="2026-2027" onChange={(v) => /^\d{0,4}(-\d{0,4})?$/.test(v) && setPref("dashboard", { schoolYear: v })} />
        </div>
      </Card>
      <Card title="Objectif de vues par template" desc="Nombre d'utilisations d'un template avant qu'il soit considéré comme maîtrisé.">
        <IntField label="Vues" value={d.targetViewsPerTemplate} min={1} max={20} onChange={(v) => setPref("dashboard", { targetViewsPerTemplate: v })} />
      </Card>
    </>
  );
}
