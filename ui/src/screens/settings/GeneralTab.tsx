import { useEffect, useState } from "react";
import { useUpdates } from "../../app/UpdateDialog";
import { call, userMessage } from "../../lib/invoke";
import { notify } from "../../lib/notices";
import { THEMES, type TechnoLevel, type ThemeId } from "../../lib/prefs";
import { setPref, usePrefs } from "../../lib/store";
import { groupOf, technoId, templatesOfLevel, type TemplateRef } from "../../lib/techno";
import { Card, IntField, Select, Switch, TextField } from "./fields";

const SCHOOL_TYPES = ["Collège", "Lycée", "Primaire", "Autre"];

/** Where the school's name is printed: the only documents that carry a place for it. */
export const SCHOOL_NAME_REACH =
  "Le nom remplace %etablissement% dans les modèles de sujet d'évaluation qui le prévoient ; les séries, diaporamas et fiches n'affichent pas le nom.";

export function GeneralTab() {
  const ui = usePrefs((p) => p.ui);
  const dash = usePrefs((p) => p.dashboard);
  const [newLevel, setNewLevel] = useState("");
  const levelTaken = ui.classLevels.includes(newLevel.trim());

  return (
    <>
      <Card title="Établissement">
        <div className="grid2">
          <TextField label="Nom de l'établissement" value={ui.schoolName} onChange={(v) => setPref("ui", { schoolName: v })} />
          <Select
            label="Type d'établissement"
            value={ui.schoolType}
            options={[{ value: "", label: "—" }, ...SCHOOL_TYPES.map((t) => ({ value: t, label: t }))]}
            onChange={(v) => setPref("ui", { schoolType: v })}
          />
          <Select label="Zone scolaire" value={dash.schoolZone} options={["A", "B", "C"].map((z) => ({ value: z as "A", label: `Zone ${z}` }))} onChange={(v) => setPref("dashboard", { schoolZone: v })} />
        </div>
        <Switch label="Inclure le nom dans les documents générés" checked={ui.includeEtablissement} onChange={(v) => setPref("ui", { includeEtablissement: v })} />
        <p className="muted small">{SCHOOL_NAME_REACH}</p>
      </Card>

      <Card title="Niveaux de classe" desc="Les niveaux proposés dans le planning, le générateur et les templates.">
        <div className="chips">
          {ui.classLevels.length === 0 && <span className="muted">Aucun niveau.</span>}
          {ui.classLevels.map((l) => (
            <span className="chip" key={l}>
              {l}
              <button className="icon-btn" aria-label={`Retirer ${l}`} onClick={() => setPref("ui", { classLevels: ui.classLevels.filter((x) => x !== l) })}>
                ×
              </button>
            </span>
          ))}
        </div>
        <div className="row">
          <input aria-label="Nouveau niveau" aria-describedby="new-level-why" placeholder="Nouveau niveau (ex. 6eme)" value={newLevel} onChange={(e) => setNewLevel(e.target.value)} />
          <button
            className="btn"
            disabled={!newLevel.trim() || levelTaken}
            onClick={() => {
              setPref("ui", { classLevels: [...ui.classLevels, newLevel.trim()] });
              setNewLevel("");
            }}
          >
            Ajouter
          </button>
        </div>
        {levelTaken && (
          <small id="new-level-why" className="path-mark err" role="status">
            Le niveau « {newLevel.trim()} » existe déjà.
          </small>
        )}
      </Card>

      <TechnoLevels />

      <Card title="Apparence">
        <div className="grid2">
          <Select<ThemeId> label="Thème" value={ui.theme} options={THEMES.map((t) => ({ value: t.id, label: t.label }))} onChange={(v) => setPref("ui", { theme: v })} />
          <label className="field">
            <span>Arrondi des bords : {ui.borderRadius} px</span>
            <div className="range-row">
              <input type="range" min={0} max={20} value={ui.borderRadius} onChange={(e) => setPref("ui", { borderRadius: Number(e.target.value) })} />
            </div>
          </label>
          <label className="field">
            <span>Taille du texte : {ui.fontSize} px</span>
            <div className="range-row">
              <input type="range" min={10} max={20} value={ui.fontSize} onChange={(e) => setPref("ui", { fontSize: Number(e.target.value) })} />
            </div>
          </label>
        </div>
      </Card>

      <Card title="Éditeur" desc="Mode d'édition proposé à l'ouverture d'une question.">
        <Select
          label="Mode par défaut"
          value={ui.editorDefaultMode}
          options={[
            { value: "form", label: "Formulaire" },
            { value: "latex", label: "LaTeX brut" },
          ]}
          onChange={(v) => setPref("ui", { editorDefaultMode: v })}
        />
      </Card>

      <Card title="Progression" desc="Nombre de questions distinctes tirées pour chaque séance d'une progression.">
        <IntField label="Questions par séance" value={dash.questionsPerSession} min={1} max={10} onChange={(v) => setPref("dashboard", { questionsPerSession: v })} />
      </Card>

      <UpdatesCard />
    </>
  );
}

function UpdatesCard() {
  const u = useUpdates();
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    call<string>("plugin:app|version").then(setVersion, () => setVersion(null));
  }, []);
  return (
    <Card title="Mises à jour">
      <p className="muted">Version installée : {version ?? "inconnue"}</p>
      <div className="row">
        <button className="btn" disabled={u.phase === "checking" || u.phase === "downloading"} onClick={() => u.check(false)}>
          {u.phase === "checking" ? "Vérification…" : "Rechercher une mise à jour"}
        </button>
        {u.info && u.phase === "available" && (
          <button className="btn primary" onClick={() => u.install()}>
            Version {u.info.version} disponible
          </button>
        )}
        {u.phase === "failed" && <span className="path-mark err">Échec lors de l'installation — réessayez depuis la boîte de dialogue.</span>}
      </div>
    </Card>
  );
}

function TechnoLevels() {
  const ui = usePrefs((p) => p.ui);
  const paths = usePrefs((p) => p.paths);
  const [label, setLabel] = useState("");
  const [base, setBase] = useState("");
  const [templates, setTemplates] = useState<TemplateRef[] | null>(null);
  const [open, setOpen] = useState<string | null>(null);

  const folder = paths.templatesPath || paths.templatesBasePath;
  useEffect(() => {
    if (!open || templates || !folder) return;
    call<TemplateRef[]>("list_templates_with_colors", { folder }).then(
      (t) => setTemplates(Array.isArray(t) ? t : []),
      (e) => {
        setTemplates([]);
        notify("error", "Impossible de lire les templates", userMessage(e));
      },
    );
  }, [open, templates, folder]);

  const update = (id: string, patch: Partial<TechnoLevel>) => setPref("ui", { technoLevels: ui.technoLevels.map((t) => (t.id === id ? { ...t, ...patch } : t)) });
  const toggle = (list: string[], v: string, on: boolean) => (on ? [...list.filter((x) => x !== v), v] : list.filter((x) => x !== v));

  return (
    <Card title="Niveaux techno" desc="Un niveau techno reprend les templates d'un niveau de base, moins ceux que vous excluez, plus ceux d'autres niveaux.">
      <div className="row">
        <input aria-label="Nom du niveau techno" placeholder="Nom (ex. 1ère STMG)" value={label} onChange={(e) => setLabel(e.target.value)} />
        <select aria-label="Niveau de base" value={base} onChange={(e) => setBase(e.target.value)}>
          <option value="">Niveau de base…</option>
          {ui.classLevels.map((l) => (
            <option key={l} value={l}>
              {l}
            </option>
          ))}
        </select>
        <button
          className="btn"
          disabled={!label.trim() || !base}
          onClick={() => {
            const t: TechnoLevel = { id: technoId(label, ui.technoLevels.map((x) => x.id)), label: label.trim(), baseLevel: base, excludedTemplates: [], extraTemplates: [] };
            setPref("ui", { technoLevels: [...ui.technoLevels, t] });
            setLabel("");
          }}
        >
          Ajouter
        </button>
      </div>
      {ui.technoLevels.map((t) => {
        const own = templates ? templatesOfLevel(templates, t.baseLevel) : [];
        const others = templates ? templates.filter((x) => !own.includes(x)) : [];
        return (
          <div className="techno" key={t.id}>
            <div className="row">
              <strong>{t.label}</strong>
              <span className="muted">base {t.baseLevel}</span>
              <span className="spacer" />
              <button className="btn small" onClick={() => setOpen(open === t.id ? null : t.id)}>
                {open === t.id ? "Fermer" : "Templates"}
              </button>
              <button className="btn small danger" onClick={() => setPref("ui", { technoLevels: ui.technoLevels.filter((x) => x.id !== t.id) })}>
                Supprimer
              </button>
            </div>
            {open === t.id && (
              <>
                {!templates && <p className="muted">Chargement…</p>}
                {templates && (
                  <>
                    <h3>Templates du niveau {t.baseLevel} à exclure</h3>
                    <div className="techno-templates">
                      {own.length === 0 && <span className="muted">Aucun template pour ce niveau.</span>}
                      {own.map((x) => (
                        <label key={x.relativePath}>
                          <input type="checkbox" checked={t.excludedTemplates.includes(x.relativePath)} onChange={(e) => update(t.id, { excludedTemplates: toggle(t.excludedTemplates, x.relativePath, e.target.checked) })} />
                          {x.name} <small className="muted">{groupOf(x)}</small>
                        </label>
                      ))}
                    </div>
                    <h3>Inclure des templates d'autres niveaux</h3>
                    <div className="techno-templates">
                      {others.map((x) => (
                        <label key={x.relativePath}>
                          <input type="checkbox" checked={t.extraTemplates.includes(x.relativePath)} onChange={(e) => update(t.id, { extraTemplates: toggle(t.extraTemplates, x.relativePath, e.target.checked) })} />
                          {x.name} <small className="muted">{groupOf(x)}</small>
                        </label>
                      ))}
                    </div>
                  </>
                )}
              </>
            )}
          </div>
        );
      })}
    </Card>
  );
}
