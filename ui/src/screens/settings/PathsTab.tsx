import { useSession } from "../../app/session";
import { dialogs } from "../../lib/host";
import { call, userMessage } from "../../lib/invoke";
import { notify } from "../../lib/notices";
import { trimTrailingSeparators } from "../../lib/paths";
import { LS, type PathPrefs } from "../../lib/prefs";
import type { AppPaths } from "../../lib/settings";
import { writeJson } from "../../lib/storage";
import { prefStore, setPref, usePrefs } from "../../lib/store";
import { Card, PathField, Select, Switch } from "./fields";
import { rebasePrefs } from "./rebase";
import { pageStorage } from "../../lib/pageStorage";

async function chooseFolder(title: string): Promise<string | null> {
  try {
    const v = await dialogs.openDialog({ directory: true, multiple: false, title });
    return typeof v === "string" && v ? v : null;
  } catch (e) {
    notify("error", "Impossible d'ouvrir le sélecteur", userMessage(e));
    return null;
  }
}

const set = (patch: Partial<PathPrefs>) => setPref("paths", patch);

export function PathsTab() {
  const session = useSession();
  const p = usePrefs((s) => s.paths);

  async function changeRoot() {
    const folder = await chooseFolder("Emplacement des données");
    if (!folder) return;
    const root = trimTrailingSeparators(folder);
    try {
      await call("set_zrgen_root", { path: root });
      // The new workspace gets what the first start gives one (config, resources, images...);
      // only what is missing is added, so an existing workspace keeps its files.
      await call("create_default_config", { configRoot: `${root}/config` });
      // Paths derived from the old root (banks, models folder, images, ...) follow to the new one.
      const store = prefStore();
      store.load(rebasePrefs(store.get(), session.root, root));
      writeJson(pageStorage(), LS.zrgenRoot, root);
      // The page starts again from what the program keeps: every change must have reached it first.
      if (!(await pageStorage().flushed())) throw new Error("Le nouvel emplacement n'a pas pu être enregistré.");
      window.location.reload();
    } catch (e) {
      notify("error", "Impossible de changer l'emplacement", userMessage(e));
    }
  }

  async function addBank() {
    const folder = await chooseFolder("Ajouter une banque de questions");
    if (!folder || p.templatesFolders.some((b) => b.path === folder)) return;
    const label = folder.split(/[\\/]/).filter(Boolean).pop() ?? folder;
    set({ templatesFolders: [...p.templatesFolders, { path: folder, label, isDefault: p.templatesFolders.length === 0 }] });
  }

  async function addImageFolder() {
    const folder = await chooseFolder("Ajouter un dossier d'images");
    if (folder && !p.imagePaths.includes(folder)) set({ imagePaths: [...p.imagePaths, folder] });
  }

  async function reset() {
    if (!(await dialogs.confirm("Réinitialiser les chemins aux valeurs par défaut du dossier de données ?", { title: "Réinitialisation" }))) return;
    try {
      const a = await call<AppPaths>("resolve_app_paths");
      set({
        generatedBasePath: a.generated,
        templatesBasePath: a.inputs,
        templatesPath: a.inputs,
        previewsBasePath: a.previews,
        stickerPath: a.sticker,
        imageCalculatricePath: a.calculatrice,
        imagePaths: [a.images],
        templatesFolders: [{ path: a.inputs, label: "Défaut", isDefault: true }],
      });
      notify("success", "Chemins réinitialisés");
    } catch (e) {
      notify("error", "Erreur lors de la réinitialisation", userMessage(e));
    }
  }

  const banks = p.templatesFolders;
  return (
    <>
      <Card title="Emplacement des données" desc="Le dossier .zrgen qui contient vos templates, vos séries générées et votre configuration.">
        <div className="row">
          <span className="muted">Racine active</span>
          <code className="mono">{session.root}</code>
          <span className="spacer" />
          <button className="btn" onClick={changeRoot}>
            Parcourir
          </button>
        </div>
        <Switch label="Utiliser ZRgen local" checked={p.useLocalZrgen} onChange={(v) => set({ useLocalZrgen: v })} />
      </Card>

      <Card title="Dossiers de sortie">
        <PathField label="Dossier des séries générées" value={p.generatedBasePath} onChange={(v) => set({ generatedBasePath: v })} />
        <PathField label="Dossier du planning" value={p.planningBasePath} onChange={(v) => set({ planningBasePath: v })} />
        <PathField label="Dossier des aperçus" value={p.previewsBasePath} onChange={(v) => set({ previewsBasePath: v })} />
        <PathField label="Dossier des remarques" value={p.remarksBasePath} onChange={(v) => set({ remarksBasePath: v })} />
        <PathField label="Dossier de reliure (copies des PDF compilés)" value={p.bindingBasePath} onChange={(v) => set({ bindingBasePath: v })} />
      </Card>

      <Card title="Templates LaTeX (mise en page)">
        <PathField label="Fichier ou dossier de mise en page personnel" value={p.templatesPath} onChange={(v) => set({ templatesPath: v })} />
        <PathField label="Dossier de base des templates" value={p.templatesBasePath} onChange={(v) => set({ templatesBasePath: v })} />
      </Card>

      <Card
        title="Banques de questions (.sty)"
        actions={
          <button className="btn small" onClick={addBank}>
            Parcourir
          </button>
        }
      >
        {banks.length === 0 && p.templatesPath && (
          <button className="btn" onClick={() => set({ templatesFolders: [{ path: p.templatesPath, label: "Défaut", isDefault: true }] })}>
            Importer comme banque « Défaut »
          </button>
        )}
        <div className="list-rows">
          {banks.map((b, i) => (
            <div className="list-row" key={b.path}>
              <input
                aria-label="Nom de la banque"
                value={b.label}
                style={{ width: "10rem" }}
                onChange={(e) => set({ templatesFolders: banks.map((x, j) => (j === i ? { ...x, label: e.target.value } : x)) })}
              />
              <span className="path" title={b.path}>
                {b.path}
              </span>
              {b.isDefault ? (
                <span className="tag">Par défaut</span>
              ) : (
                <button className="btn small" onClick={() => set({ templatesFolders: banks.map((x, j) => ({ ...x, isDefault: j === i })) })}>
                  Par défaut
                </button>
              )}
              <button
                className="icon-btn"
                aria-label={`Retirer ${b.label}`}
                onClick={() => {
                  const rest = banks.filter((_, j) => j !== i);
                  if (b.isDefault && rest.length > 0 && !rest.some((x) => x.isDefault)) rest[0] = { ...rest[0], isDefault: true };
                  set({ templatesFolders: rest, activeFolderIndex: 0 });
                }}
              >
                ×
              </button>
            </div>
          ))}
        </div>
      </Card>

      <Card title="Mode de fusion des banques">
        <Select
          label="Mode"
          value={p.inputsFusionMode}
          options={[
            { value: "merge", label: "Fusion (une seule liste de templates partout)" },
            { value: "separate", label: "Séparation (un sélecteur de banque là où l'on choisit un template)" },
          ]}
          onChange={(v) => set({ inputsFusionMode: v })}
        />
      </Card>

      <Card
        title="Dossiers d'images"
        desc="Transmis à LaTeX comme chemins d'images ; sans dossier, LaTeX cherche dans le dossier courant."
        actions={
          <button className="btn small" onClick={addImageFolder}>
            Parcourir
          </button>
        }
      >
        <div className="list-rows">
          {p.imagePaths.map((f) => (
            <div className="list-row" key={f}>
              <span className="path">{f}</span>
              <button className="icon-btn" aria-label={`Retirer ${f}`} onClick={() => set({ imagePaths: p.imagePaths.filter((x) => x !== f) })}>
                ×
              </button>
            </div>
          ))}
        </div>
      </Card>

      <Card title="Images du modèle">
        <PathField label="Sticker (\stickerEclair)" value={p.stickerPath} browse="image" onChange={(v) => set({ stickerPath: v })} />
        <PathField label="Icône calculatrice (\imageCalculatrice)" value={p.imageCalculatricePath} browse="image" onChange={(v) => set({ imageCalculatricePath: v })} />
      </Card>

      <Card title="Réinitialisation" desc="Remet les chemins aux valeurs par défaut du dossier de données. Les dossiers du planning, de reliure et des remarques restent inchangés.">
        <button className="btn danger" onClick={reset}>
          Réinitialiser les chemins
        </button>
      </Card>
    </>
  );
}
