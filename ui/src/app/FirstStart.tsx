// First-start screen: choose or create the workspace folder.
import { useEffect, useState } from "react";
import { call, errorText } from "../lib/invoke";
import { dialogs } from "../lib/host";
import { joinPath, trimTrailingSeparators } from "../lib/paths";
import { LS } from "../lib/prefs";
import { storedRoot, writeJson } from "../lib/storage";
import { prefStore } from "../lib/store";
import { rebasePrefs } from "../screens/settings/rebase";
import { CATALOGUE_UNAVAILABLE } from "../screens/dashboard/model";
import { pageStorage } from "../lib/pageStorage";

type Choice = "local" | "home" | "custom" | "existing";

async function shellFolder(cmd: string): Promise<string | null> {
  try {
    const v = await call<string>(cmd);
    return typeof v === "string" && v.trim() !== "" ? v : null;
  } catch {
    return null;
  }
}

const OFFLINE = /offline|réseau|reseau|network/i;

export function FirstStart({ onDone }: { onDone: () => void }) {
  const [localBase, setLocalBase] = useState<string | null>(null);
  const [homeBase, setHomeBase] = useState<string | null>(null);
  const [choice, setChoice] = useState<Choice>("local");
  const [custom, setCustom] = useState("");
  const [existing, setExisting] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [step, setStep] = useState<1 | 2>(1);
  const [downloading, setDownloading] = useState(false);
  const [downloadError, setDownloadError] = useState<string | null>(null);

  // A build without the catalogue service: said in one sentence, no download offered.
  const [unavailable, setUnavailable] = useState(false);
  useEffect(() => {
    if (step !== 2) return;
    void call<{ reason?: string }>("check_official_inputs")
      .then((c) => setUnavailable(c?.reason === "not_configured"))
      .catch(() => undefined);
  }, [step]);

  useEffect(() => {
    void shellFolder("plugin:path|app_local_data_dir").then((v) => {
      setLocalBase(v);
      // Without the shell's folder the first choice cannot be offered.
      if (v === null) setChoice((c) => (c === "local" ? "custom" : c));
    });
    void shellFolder("plugin:path|home_dir").then(setHomeBase);
  }, []);

  const localPath = localBase ? joinPath(localBase, ".zrgen") : "";
  // The home folder's own .zrgen is refused by the back end (the data of an installed program live
  // beside it): the user's choice is a named folder of its own.
  const homePath = homeBase ? joinPath(homeBase, "VIZaravu") : "";
  const chosen = { local: localPath, home: homePath, custom, existing }[choice].trim();

  async function browse(set: (v: string) => void, title: string) {
    try {
      const v = await dialogs.openDialog({ directory: true, multiple: false, title });
      if (typeof v === "string" && v) set(v);
    } catch (e) {
      setError(`Impossible de configurer VIZaravu : ${errorText(e)}`);
    }
  }

  async function start() {
    const root = trimTrailingSeparators(chosen);
    if (!root) return;
    setBusy(true);
    setError(null);
    try {
      // The root is accepted first, so a refused folder is never scaffolded.
      await call("set_zrgen_root", { path: root });
      if (choice !== "existing") await call("create_default_config", { configRoot: `${root}/config` });
      // Paths the preferences derived from an earlier root follow to the new one.
      const store = prefStore();
      let prefs = store.get();
      for (const old of new Set([prefs.paths.zrgenRoot, storedRoot(pageStorage()) ?? ""])) if (old) prefs = rebasePrefs(prefs, old, root);
      store.load(prefs);
      writeJson(pageStorage(), LS.zrgenRoot, root);
      pageStorage().removeItem(LS.configRoot);
      if (choice === "existing") onDone();
      else setStep(2);
    } catch (e) {
      setError(`Impossible de configurer VIZaravu : ${errorText(e)}`);
    } finally {
      setBusy(false);
    }
  }

  async function download() {
    setDownloading(true);
    setDownloadError(null);
    try {
      await call("sync_official_inputs", { force: false, allowDev: false });
      onDone();
    } catch (e) {
      const text = errorText(e);
      if (text === CATALOGUE_UNAVAILABLE) setUnavailable(true);
      else setDownloadError(text);
    } finally {
      setDownloading(false);
    }
  }

  if (step === 2) {
    return (
      <div className="first-start">
        <div className="first-card">
          <h1>Télécharger le catalogue</h1>
          <p className="muted">
            VIZaravu peut installer le contenu officiel : des templates de questions flash classés par niveau, prêts à l'emploi. Vous pourrez aussi le faire plus tard.
          </p>
          {unavailable && (
            <p className="muted" role="note">
              {CATALOGUE_UNAVAILABLE} Passez cette étape pour démarrer sans contenu officiel.
            </p>
          )}
          {downloadError !== null && !unavailable && (
            <div className="alert error" role="alert">
              <strong>Impossible de télécharger le contenu : {downloadError}</strong>
              {OFFLINE.test(downloadError) && <p>Vérifiez votre connexion et réessayez, ou passez cette étape pour démarrer sans contenu officiel.</p>}
            </div>
          )}
          <div className="actions">
            <button className="btn" disabled={downloading} onClick={onDone}>
              Passer cette étape
            </button>
            <button className="btn primary" disabled={downloading || unavailable} onClick={download}>
              {downloading ? "Téléchargement en cours…" : downloadError !== null ? "Réessayer" : "Télécharger le contenu officiel"}
            </button>
          </div>
        </div>
      </div>
    );
  }

  return (
    <div className="first-start">
      <div className="first-card">
        <div className="brand-mark" aria-hidden>
          VZ
        </div>
        <h1>Bienvenue dans VIZaravu</h1>
        <p className="muted">Aucune configuration trouvée. Choisissez où stocker vos données VIZaravu.</p>
        <div className="choices" role="radiogroup" aria-label="Emplacement des données">
          <label className={`choice ${choice === "local" ? "selected" : ""} ${localBase === null ? "disabled" : ""}`}>
            <input type="radio" name="loc" disabled={localBase === null} checked={choice === "local"} onChange={() => setChoice("local")} />
            <span>
              <strong>Local (Recommandé)</strong>
              <small>{localPath || "Dossier de données de l'application"}</small>
            </span>
          </label>
          <label className={`choice ${choice === "home" ? "selected" : ""} ${homeBase === null ? "disabled" : ""}`}>
            <input type="radio" name="loc" disabled={homeBase === null} checked={choice === "home"} onChange={() => setChoice("home")} />
            <span>
              <strong>Dossier utilisateur</strong>
              <small>{homePath || "Votre dossier personnel"}</small>
            </span>
          </label>
          <label className={`choice ${choice === "custom" ? "selected" : ""}`}>
            <input type="radio" name="loc" checked={choice === "custom"} onChange={() => setChoice("custom")} />
            <span>
              <strong>Personnalisé</strong>
              <small>Un dossier de votre choix</small>
            </span>
          </label>
          {choice === "custom" && (
            <div className="path-row">
              <input aria-label="Dossier personnalisé" placeholder="/chemin/vers/.zrgen" value={custom} onChange={(e) => setCustom(e.target.value)} />
              <button className="btn" onClick={() => browse(setCustom, "Choisir un dossier")}>
                Parcourir
              </button>
            </div>
          )}
          <label className={`choice ${choice === "existing" ? "selected" : ""}`}>
            <input type="radio" name="loc" checked={choice === "existing"} onChange={() => setChoice("existing")} />
            <span>
              <strong>J'ai déjà un dossier VIZaravu</strong>
              <small>Un dossier .zrgen existant</small>
            </span>
          </label>
          {choice === "existing" && (
            <div className="path-row">
              <input aria-label="Dossier VIZaravu existant" placeholder="/chemin/vers/.zrgen" value={existing} onChange={(e) => setExisting(e.target.value)} />
              <button className="btn" onClick={() => browse(setExisting, "Choisir le dossier .zrgen")}>
                Parcourir
              </button>
            </div>
          )}
        </div>
        {error !== null && (
          <div className="alert error" role="alert">
            {error}
          </div>
        )}
        <div className="actions">
          <button className="btn primary" disabled={chosen === "" || busy} onClick={start}>
            {busy ? "Configuration…" : "Démarrer VIZaravu"}
          </button>
        </div>
      </div>
    </div>
  );
}
