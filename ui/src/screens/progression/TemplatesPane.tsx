// The templates a class's level can use, grouped by level and theme, searchable, each ticked into
// the period's basket. The pane, its groups and its rows are memoised: a new simulation answer or a
// click on one box redraws only what changed.
import { memo, useEffect, useMemo, useState } from "react";
import { groupTemplates, searchGroups, templateId, templateLabel, type TemplateGroup, type TemplateItem } from "./model";
import { useStable } from "./stable";
import { UnreadableMark } from "../../components/UnreadableMark";

export const TemplatesPane = memo(function TemplatesPane({
  templates,
  level,
  forClass,
  basket,
  setBasket,
  onPreview,
  onRemark,
}: {
  templates: TemplateItem[] | null;
  level: string;
  forClass: (all: TemplateItem[]) => TemplateItem[];
  basket: string[];
  setBasket: (ids: string[]) => void;
  onPreview: (t: TemplateItem) => void;
  onRemark: (t: TemplateItem) => void;
}) {
  const [query, setQuery] = useState("");
  const [chip, setChip] = useState<string | null>(null);
  useEffect(() => setChip(null), [level]);
  const mine = useMemo(() => forClass(templates ?? []), [templates, forClass]);
  const groups = useMemo(() => groupTemplates(mine, level), [mine, level]);
  const chips = useMemo(() => {
    const m = new Map<string, number>();
    for (const g of groups) m.set(g.level, (m.get(g.level) ?? 0) + g.templates.length);
    return [...m.entries()];
  }, [groups]);
  const activeChip = chip ?? (chips.some(([l]) => l === level) ? level : null);
  const shown = searchGroups(activeChip && chips.length > 1 ? groups.filter((g) => g.level === activeChip) : groups, query);
  const results = shown.reduce((n, g) => n + g.templates.length, 0);
  const inBasket = useMemo(() => new Set(basket), [basket]);
  const toggle = useStable((ids: string[], on: boolean) => setBasket(on ? [...basket, ...ids.filter((id) => !inBasket.has(id))] : basket.filter((id) => !ids.includes(id))));

  return (
    <div className="prog-pane" aria-label="Templates disponibles">
      <h3>Templates disponibles</h3>
      {chips.length > 1 && (
        <div className="chips">
          {chips.map(([l, n]) => (
            <button key={l} className={`chip ${activeChip === l ? "on" : ""}`} aria-pressed={activeChip === l} onClick={() => setChip(l)}>
              {l} ({n})
            </button>
          ))}
        </div>
      )}
      <input aria-label="Rechercher un template" placeholder="Rechercher un template…" value={query} onChange={(e) => setQuery(e.target.value)} />
      {query.trim() && (
        <p className="small muted">
          {results > 0 ? (
            `${results} résultat(s)`
          ) : (
            <>
              Aucun template pour « {query} »{" "}
              <button className="btn small ghost" onClick={() => setQuery("")}>
                Effacer
              </button>
            </>
          )}
        </p>
      )}
      {templates === null ? (
        <div className="spinner" />
      ) : templates.length === 0 ? (
        <p className="muted">Aucun template disponible. Vérifiez le dossier de templates.</p>
      ) : groups.length === 0 ? (
        <p className="muted">Aucun template pour les niveaux sélectionnés.</p>
      ) : (
        shown.map((g) => <Group key={`${g.level}/${g.theme}`} group={g} inBasket={inBasket} toggle={toggle} onPreview={onPreview} onRemark={onRemark} />)
      )}
    </div>
  );
});

function Group({
  group: g,
  inBasket,
  toggle,
  onPreview,
  onRemark,
}: {
  group: TemplateGroup;
  inBasket: Set<string>;
  toggle: (ids: string[], on: boolean) => void;
  onPreview: (t: TemplateItem) => void;
  onRemark: (t: TemplateItem) => void;
}) {
  const ids = g.templates.map(templateId);
  const count = ids.filter((id) => inBasket.has(id)).length;
  // A template that cannot be read never goes in the basket, not even with the others.
  const addable = g.templates.filter((t) => !t.error).map(templateId);
  const full = addable.every((id) => inBasket.has(id));
  return (
    <div className="prog-group">
      <div className="row prog-group-head">
        <strong>
          {g.level} · {g.theme}
        </strong>
        <span className="small muted">
          {count}/{ids.length}
        </span>
        <span className="spacer" />
        <button className="btn small ghost" onClick={() => (full ? toggle(ids, false) : toggle(addable, true))}>
          {full ? "Tout retirer" : "Tout ajouter"}
        </button>
      </div>
      {g.templates.map((t, i) => (
        <Row key={ids[i]} id={ids[i]} template={t} checked={inBasket.has(ids[i])} toggle={toggle} onPreview={onPreview} onRemark={onRemark} />
      ))}
    </div>
  );
}

/** One template: redrawn only when it, its box or a callback changes. */
const Row = memo(function Row({
  id,
  template: t,
  checked,
  toggle,
  onPreview,
  onRemark,
}: {
  id: string;
  template: TemplateItem;
  checked: boolean;
  toggle: (ids: string[], on: boolean) => void;
  onPreview: (t: TemplateItem) => void;
  onRemark: (t: TemplateItem) => void;
}) {
  return (
    <div className="row prog-template">
      <label className="row">
        <input type="checkbox" checked={checked} disabled={!!t.error && !checked} onChange={(e) => toggle([id], e.target.checked)} aria-label={t.name} />
        {templateLabel(t.name)}
      </label>
      {t.error && <UnreadableMark reason={t.error} />}
      <span className="spacer" />
      <button className="btn small ghost" onClick={() => onPreview(t)} aria-label={`Aperçu ${t.name}`}>
        Aperçu
      </button>
      <button className="btn small ghost" onClick={() => onRemark(t)} title="Signaler un problème" aria-label={`Signaler un problème ${t.name}`}>
        Signaler un problème
      </button>
    </div>
  );
});

