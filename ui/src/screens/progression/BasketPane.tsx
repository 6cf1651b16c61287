// The period's basket: its load gauge, the theme count, and each template's weight and advanced
// parameters. The pane and its items are memoised: a new simulation answer does not redraw them, a
// weight moved redraws its own item.
import { memo, useMemo } from "react";
import { hasAdvanced, loadGauge, templateId, templateLabel, withWeight, type EngineParams, type TemplateItem } from "./model";

// The basket's themes below which the pane advises more.
const MIN_THEMES = 3;
import { decimal } from "../../lib/format";
import { useStable } from "./stable";

export const BasketPane = memo(function BasketPane({
  basket,
  templates,
  sessions,
  perSession,
  targetViews,
  themes,
  params,
  setParams,
  setBasket,
  onPreview,
  onAdvanced,
}: {
  basket: string[];
  templates: TemplateItem[];
  sessions: number | null;
  perSession: number;
  targetViews: number;
  /** The basket's distinct themes (the simulation's count once it answered). */
  themes: number;
  params: EngineParams;
  setParams: (p: EngineParams) => void;
  setBasket: (ids: string[]) => void;
  onPreview: (t: TemplateItem) => void;
  onAdvanced: (id: string, name: string) => void;
}) {
  // The engine spreads q = questions per session over the sessions, aiming at t views: the gauge
  // counts with the same q and t, so it agrees with the simulation beside it.
  const gauge = loadGauge(basket.length, sessions, perSession, targetViews);
  const byId = useMemo(() => new Map(templates.map((t) => [templateId(t), t])), [templates]);
  const remove = useStable((id: string) => setBasket(basket.filter((x) => x !== id)));
  const weigh = useStable((id: string, w: number) => setParams(withWeight(params, id, w)));
  return (
    <div className="prog-pane" aria-label="Panier">
      <div className="row">
        <h3>Panier ({basket.length})</h3>
        <span className="spacer" />
        <button className="btn small ghost" disabled={basket.length === 0} onClick={() => setBasket([])}>
          Tout retirer
        </button>
      </div>
      <div className={`prog-gauge ${gauge.tone}`}>
        <div className="progress">
          <div style={{ width: `${gauge.fill}%` }} />
        </div>
        <span className="small">{gauge.text}</span>
      </div>
      {basket.length > 0 && themes < MIN_THEMES && (
        <p className="alert info small">
          Seulement {themes} thème(s) différent(s). Minimum recommandé : {MIN_THEMES}.
        </p>
      )}
      {basket.length === 0 && <p className="muted">Aucun template sélectionné pour cette période</p>}
      {basket.map((id) => (
        <Item
          key={id}
          id={id}
          template={byId.get(id)}
          weight={params.template_weights[id] ?? 1}
          advanced={hasAdvanced(params, id)}
          onPreview={onPreview}
          onAdvanced={onAdvanced}
          onRemove={remove}
          onWeight={weigh}
        />
      ))}
    </div>
  );
});

/** One template of the basket: redrawn only when it, its weight or its advanced mark changes. */
const Item = memo(function Item({
  id,
  template: t,
  weight: w,
  advanced,
  onPreview,
  onAdvanced,
  onRemove,
  onWeight,
}: {
  id: string;
  template: TemplateItem | undefined;
  weight: number;
  advanced: boolean;
  onPreview: (t: TemplateItem) => void;
  onAdvanced: (id: string, name: string) => void;
  onRemove: (id: string) => void;
  onWeight: (id: string, w: number) => void;
}) {
  const name = t?.name ?? templateLabel(id);
  return (
    <div className="prog-basket-item">
      <div className="row">
        <strong>{templateLabel(name)}</strong>
        <span className="spacer" />
        {t && (
          <button className="btn small ghost" onClick={() => onPreview(t)}>
            Aperçu
          </button>
        )}
        <button className={`btn small ghost ${advanced ? "custom" : ""}`} onClick={() => onAdvanced(id, name)}>
          Paramètres avancés{advanced ? " •" : ""}
        </button>
        <button className="btn small ghost danger" onClick={() => onRemove(id)} aria-label={`Retirer du panier ${name}`}>
          Retirer du panier
        </button>
      </div>
      <label className="row small">
        Poids ×{decimal(w, 2)}
        <input type="range" min={0.25} max={3} step={0.25} value={w} aria-label={`Poids ${name}`} onChange={(e) => onWeight(id, Number(e.target.value))} />
      </label>
    </div>
  );
});
