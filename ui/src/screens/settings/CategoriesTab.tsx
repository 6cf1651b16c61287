import { useEffect, useState } from "react";
import { call, userMessage } from "../../lib/invoke";
import { notify } from "../../lib/notices";
import { usePrefs } from "../../lib/store";
import { Card } from "./fields";

interface CategoriesConfig {
  categoriesParNiveau: Record<string, string[]>;
}

export function CategoriesTab() {
  const paths = usePrefs((p) => p.paths);
  const inputsPaths = paths.templatesFolders.length > 0 ? paths.templatesFolders.map((b) => b.path) : paths.templatesBasePath ? [paths.templatesBasePath] : [];
  const [config, setConfig] = useState<Record<string, string[]> | null>(null);
  const [busy, setBusy] = useState(false);
  const [adding, setAdding] = useState<Record<string, string>>({});
  const key = inputsPaths.join("\n");

  useEffect(() => {
    call<CategoriesConfig>("load_categories_config", { inputsPaths }).then(
      (c) => setConfig(c?.categoriesParNiveau ?? {}),
      (e) => {
        setConfig({});
        notify("error", "Impossible de charger les catégories", userMessage(e));
      },
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  async function detect() {
    setBusy(true);
    try {
      const c = await call<CategoriesConfig>("detect_categories", { inputsPaths });
      setConfig(c?.categoriesParNiveau ?? {});
    } catch (e) {
      notify("error", "Échec de la détection des catégories", userMessage(e));
    } finally {
      setBusy(false);
    }
  }

  async function save() {
    setBusy(true);
    try {
      await call("save_categories_config", { config: { categoriesParNiveau: config ?? {} } });
      notify("success", "Configuration des catégories sauvegardée");
    } catch (e) {
      notify("error", "Échec de la sauvegarde des catégories", userMessage(e));
    } finally {
      setBusy(false);
    }
  }

  const levels = Object.keys(config ?? {}).sort();
  return (
    <Card
      title="Catégories par niveau"
      desc="Les catégories correspondent aux sous-dossiers de chaque niveau dans vos banques de questions."
      actions={
        <>
          <button className="btn small" disabled={busy} onClick={detect}>
            Détecter automatiquement
          </button>
          <button className="btn small primary" disabled={busy || config === null} onClick={save}>
            Sauvegarder
          </button>
        </>
      }
    >
      {config === null && <p className="muted">Chargement…</p>}
      {config !== null && levels.length === 0 && <p className="muted">Aucune catégorie configurée. Utilisez « Détecter automatiquement » pour scanner le dossier inputs/.</p>}
      {levels.map((lvl) => (
        <div className="level-cats" key={lvl}>
          <strong>{lvl}</strong>
          <div className="chips">
            {config![lvl].map((c, i) => (
              <span className="chip" key={`${c}#${i}`}>
                {c}
                <button className="icon-btn" aria-label={`Retirer ${c}`} onClick={() => setConfig({ ...config!, [lvl]: config![lvl].filter((_, j) => j !== i) })}>
                  ×
                </button>
              </span>
            ))}
          </div>
          <div className="row">
            <input aria-label={`Nouvelle catégorie ${lvl}`} placeholder="Nouvelle catégorie" value={adding[lvl] ?? ""} onChange={(e) => setAdding({ ...adding, [lvl]: e.target.value })} />
            <button
              className="btn small"
              disabled={!(adding[lvl] ?? "").trim()}
              onClick={() => {
                setConfig({ ...config!, [lvl]: [...config![lvl], adding[lvl].trim()] });
                setAdding({ ...adding, [lvl]: "" });
              }}
            >
              Ajouter
            </button>
          </div>
        </div>
      ))}
    </Card>
  );
}
