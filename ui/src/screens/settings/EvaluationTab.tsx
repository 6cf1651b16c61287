import { useLatexModels } from "../../components/ModelPicker";
import { setPref, usePrefs } from "../../lib/store";
import { Card, IntField, Select } from "./fields";

export function EvaluationTab() {
  const ev = usePrefs((p) => p.evaluation);
  const latexFolder = usePrefs((p) => p.compilation.latexTemplatesPath);
  const { models } = useLatexModels(latexFolder || undefined);
  return (
    <>
      <Card title="Cadence des évaluations" desc="Nombre de jours minimum entre deux évaluations sur un même sujet.">
        <IntField label="Intervalle (jours)" value={ev.evalInterval} min={1} max={60} onChange={(v) => setPref("evaluation", { evalInterval: v })} />
      </Card>
      <Card title="Valeurs par défaut">
        <div className="grid2">
          <IntField label="Nombre de questions" value={ev.evalDefaultCount} min={1} max={50} onChange={(v) => setPref("evaluation", { evalDefaultCount: v })} />
          <IntField label="Temps par question (min)" value={ev.evalDefaultTime} min={0.5} max={5} step={0.01} onChange={(v) => setPref("evaluation", { evalDefaultTime: v })} />
        </div>
      </Card>
      <Card title="Modèle d'évaluation">
        <Select
          label="Modèle"
          value={ev.evalTemplate}
          options={[{ value: "", label: "Template par défaut" }, ...models.map((m) => ({ value: m.path, label: m.name }))]}
          onChange={(v) => setPref("evaluation", { evalTemplate: v })}
        />
      </Card>
    </>
  );
}
