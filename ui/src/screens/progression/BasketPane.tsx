// The period's basket: its load gauge, the theme count, and each template's weight and advanced
// parameters.
import { basketThemes, hasAdvanced, loadGauge, templateId, templateLabel, themesNeeded, withWeight, type Analysis, type EngineParams, type TemplateItem } from "./model";
import { decimal } from "../../lib/format";

export function BasketPane({
  basket,
  templates,
  sessions,
  perSession,
  targetViews,
  analysis,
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
  analysis: Analysis | null;
  params: EngineParams;
  setParams: (p: EngineParams) => void;
  setBasket: (ids: string[]) => void;
  onPreview: (t: TemplateItem) => void;
  onAdvanced: (id: string, name: string) => void;
}) {
  // The engine spreads q = questions per session over the sessions, aiming at t views: the gauge
  // counts with the same q and t, so it agrees with the simulation beside it.
  const gauge = loadGauge(basket.length, sessions, perSession, targetViews);
  const themes = basketThemes(basket, analysis);
  const byId = new Map(templates.map((t) => [templateId(t), t]));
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
      {basket.length > 0 && themes < themesNeeded(perSession) && (
        <p className="alert info small">
          Seulement {themes} thème(s) différent(s). Minimum recommandé : {themesNeeded(perSession)}.
        </p>
      )}
      {basket.length === 0 && <p className="muted">Aucun template sélectionné pour cette période</p>}
      {basket.map((id) => {
        const t = byId.get(id);
        const name = t?.name ?? templateLabel(id);
        const w = params.template_weights[id] ?? 1;
        return (
          <div key={id} className="prog-basket-item">
            <div className="row">
              <strong>{templateLabel(name)}</strong>
              <span className="spacer" />
              {t && (
                <button className="btn small ghost" onClick={() => onPreview(t)}>
                  Aperçu
                </button>
              )}
              <button className={`btn small ghost ${hasAdvanced(params, id) ? "custom" : ""}`} onClick={() => onAdvanced(id, name)}>
                Paramètres avancés{hasAdvanced(params, id) ? " •" : ""}
              </button>
              <button className="btn small ghost danger" onClick={() => setBasket(basket.filter((x) => x !== id))} aria-label={`Retirer du panier ${name}`}>
                Retirer du panier
              </button>
            </div>
            <label className="row small">
              Poids ×{decimal(w, 2)}
              <input type="range" min={0.25} max={3} step={0.25} value={w} aria-label={`Poids ${name}`} onChange={(e) => setParams(withWeight(params, id, Number(e.target.value)))} />
            </label>
          </div>
        );
      })}
    </div>
  );
}
