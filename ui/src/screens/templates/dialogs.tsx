// The templates screen's dialogs: a new template, and a template drawn from a concrete question by the chat model.
import { chatModelArgs } from "../../lib/llm";
import { useState } from "react";
import { dialogs } from "../../lib/host";
import { call, userMessage } from "../../lib/invoke";
import { ChatWaitBar, useChatWait } from "../../components/ChatWait";
import { useEdited } from "../../components/Dialog";
import { notify } from "../../lib/notices";
import type { TemplatesFolder } from "../../lib/prefs";
import { usePrefs } from "../../lib/store";
import { Modal } from "../generator/shared";
import { draftFromSty, type TemplateDraft } from "./model";

const CHOSEN = -1;

/** The level and theme folders of a new template, as one relative path ("6eme/calcul"). */
export function templateSubfolder(level: string, themeFolder: string): string {
  return [level, ...themeFolder.split(/[\\/]+/)].map((p) => p.trim()).filter(Boolean).join("/");
}

export function CreateDialog({ banks, fallback, levels = [], initialLevel = "", onClose, onCreated }: { banks: TemplatesFolder[]; fallback: string; levels?: { id: string; label: string }[]; initialLevel?: string; onClose: () => void; onCreated: (path: string) => void }) {
  const [level, setLevel] = useState(initialLevel);
  const [themeFolder, setThemeFolder] = useState("");
  const [bank, setBank] = useState(() => (banks.length ? Math.max(0, banks.findIndex((b) => b.isDefault)) : CHOSEN));
  const [chosen, setChosen] = useState(banks.length ? "" : fallback);
  const [name, setName] = useState("");
  const [theme, setTheme] = useState("");
  const [error, setError] = useState<string | null>(null);
  const folder = bank === CHOSEN ? chosen.trim() : (banks[bank]?.path ?? "");

  async function browse() {
    const v = await dialogs.openDialog({ directory: true, multiple: false, title: "Dossier du template" });
    if (typeof v === "string" && v) setChosen(v);
  }

  async function create() {
    setError(null);
    try {
      // A name typed with its folders ("6eme/calcul/x") is filed the same way.
      const parts = name.trim().split(/[\\/]+/);
      const stem = parts.pop() ?? "";
      const subfolder = templateSubfolder(level, [themeFolder, ...parts].join("/"));
      if (subfolder.split("/").includes("..")) return setError("Le dossier de thème ne peut pas remonter hors de la banque (« .. » interdit).");
      const path = await call<string>("create_template", { folder, name: stem, theme: theme.trim(), ...(subfolder ? { subfolder } : {}) });
      notify("success", "Template créé avec succès", stem);
      onCreated(path);
    } catch (e) {
      setError(userMessage(e));
    }
  }

  return (
    <Modal title="Créer un nouveau template" onClose={onClose} dirty={name.trim() !== "" || theme.trim() !== "" || themeFolder.trim() !== ""} onSave={() => void create()} what="Le nouveau template">
      <label className="field">
        <span>Dossier</span>
        <select aria-label="Dossier" value={bank} onChange={(e) => setBank(Number(e.target.value))}>
          {banks.map((b, i) => (
            <option key={b.path} value={i}>
              {b.isDefault ? "(défaut)" : b.label || b.path}
            </option>
          ))}
          <option value={CHOSEN}>Autre dossier…</option>
        </select>
      </label>
      {bank === CHOSEN && (
        <div className="row">
          <input aria-label="Dossier choisi" value={chosen} onChange={(e) => setChosen(e.target.value)} placeholder="Chemin du dossier" />
          <button type="button" className="btn small" onClick={browse}>
            Parcourir
          </button>
        </div>
      )}
      <div className="row">
        <label className="field">
          <span>Niveau</span>
          <select aria-label="Niveau du template" value={level} onChange={(e) => setLevel(e.target.value)}>
            <option value="">À la racine du dossier</option>
            {levels.map((l) => (
              <option key={l.id} value={l.id}>
                {l.label}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span>Dossier de thème (facultatif)</span>
          <input aria-label="Dossier de thème" value={themeFolder} onChange={(e) => setThemeFolder(e.target.value)} placeholder="calcul" />
        </label>
      </div>
      <label className="field">
        <span>Nom</span>
        <input aria-label="Nom du template" value={name} onChange={(e) => setName(e.target.value)} placeholder="addition_entiers" autoFocus />
      </label>
      <label className="field">
        <span>Thème</span>
        <input aria-label="Thème du template" value={theme} onChange={(e) => setTheme(e.target.value)} />
      </label>
      {error && (
        <div className="alert error" role="alert">
          {error}
        </div>
      )}
      <div className="actions">
        <button className="btn" onClick={onClose}>
          Annuler
        </button>
        <button className="btn primary" disabled={name.trim() === "" || folder === ""} onClick={create}>
          Créer
        </button>
      </div>
    </Modal>
  );
}

export function AiDialog({ canInject, onClose, onInject }: { canInject: boolean; onClose: () => void; onInject: (d: TemplateDraft) => void }) {
  const llm = usePrefs((p) => p.llm);
  const [statement, setStatement] = useState("");
  const [theme, setTheme] = useState("mathematiques");
  const [answer, setAnswer] = useState("");
  const [result, setResult] = useState<string | null>(null);
  const wait = useChatWait("templates-ai", { stopOnLeave: true });
  // The theme comes filled in: changing it is typing too.
  const edited = useEdited({ statement: statement.trim(), theme: theme.trim(), answer: answer.trim() });
  const busy = wait.label !== null;

  async function run() {
    if (statement.trim() === "") {
      notify("error", "Énoncé requis", "Décrivez l'énoncé de la question concrète.");
      return;
    }
    try {
      const args = {
        question: { theme: theme.trim() || "mathematiques", enonce: statement, reponse: answer, details: "", prompt: "" },
        ...(await chatModelArgs(llm)),
      };
      const sty = await wait.run("Création en cours", (signal) => call<string>("abstract_to_template", args, { signal }));
      if (sty !== undefined) setResult(String(sty ?? ""));
    } catch (e) {
      notify("error", "Erreur lors de la création du template par l'IA", userMessage(e));
    }
  }

  async function copy() {
    try {
      await navigator.clipboard.writeText(result ?? "");
      notify("success", "Template copié dans le presse-papier");
    } catch (e) {
      notify("error", "Copie impossible", userMessage(e));
    }
  }

  return (
    <Modal title="Créer un template depuis une question avec l'IA" onClose={onClose} wide dirty={edited || result !== null}>
      <label className="field">
        <span>Énoncé de la question concrète</span>
        <textarea aria-label="Énoncé de la question concrète" rows={4} value={statement} onChange={(e) => setStatement(e.target.value)} />
      </label>
      <div className="grid2">
        <label className="field">
          <span>Thème</span>
          <input aria-label="Thème" value={theme} onChange={(e) => setTheme(e.target.value)} />
        </label>
        <label className="field">
          <span>Réponse (optionnelle)</span>
          <input aria-label="Réponse" value={answer} onChange={(e) => setAnswer(e.target.value)} />
        </label>
      </div>
      {result !== null && (
        <label className="field">
          <span>Template proposé</span>
          <textarea aria-label="Template proposé" className="mono" rows={12} readOnly value={result} />
        </label>
      )}
      <ChatWaitBar wait={wait} />
      <div className="actions">
        <button className="btn" onClick={onClose}>
          Fermer
        </button>
        {result !== null && (
          <>
            <button className="btn" onClick={copy}>
              Copier
            </button>
            <button className="btn" disabled={!canInject} title={canInject ? undefined : "Choisissez d'abord un template à éditer"} onClick={() => onInject(draftFromSty(result))}>
              Injecter dans l'éditeur
            </button>
          </>
        )}
        <button className="btn primary" disabled={busy} onClick={run}>
          {busy ? "Création en cours…" : "Créer le template"}
        </button>
      </div>
    </Modal>
  );
}
