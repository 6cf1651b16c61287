import { Icon } from "../../app/icons";
import { useEffect, useState } from "react";
import { DOC_KINDS, kindCapacity, ModelPicker, previewPicture, sortedModels, useLatexModels } from "../../components/ModelPicker";
import { call, userMessage } from "../../lib/invoke";
import { notify } from "../../lib/notices";
import type { CompilationPrefs } from "../../lib/prefs";
import { setPref, usePrefs } from "../../lib/store";
import { Card, IntField, PathField, Select, Switch } from "./fields";

const set = (patch: Partial<CompilationPrefs>) => setPref("compilation", patch);

export function CompilationTab() {
  const c = usePrefs((p) => p.compilation);
  const ev = usePrefs((p) => p.evaluation);
  const perSession = usePrefs((p) => p.dashboard.questionsPerSession);
  const [twoPass, setTwoPass] = useState(c.twoPassEnvironments.join(", "));
  const [testing, setTesting] = useState(false);
  const { models } = useLatexModels(c.latexTemplatesPath || undefined);
  useEffect(() => setTwoPass(c.twoPassEnvironments.join(", ")), [c.twoPassEnvironments]);

  async function testLualatex() {
    setTesting(true);
    const where = c.lualatexPath.trim() || "le PATH du système";
    try {
      const ok = await call<boolean>("check_lualatex", { path: c.lualatexPath.trim() });
      if (ok) notify("success", "LuaLaTeX détecté", `Trouvé dans ${where}.`);
      else notify("error", "LuaLaTeX introuvable", `Rien ne répond dans ${where}.`);
    } catch (e) {
      // Found, but a one-line document does not compile: the reason is LuaLaTeX's. A program not
      // called lualatex is refused (it may well answer: it is not LuaLaTeX).
      const text = userMessage(e);
      const title = text.startsWith("LuaLaTeX répond") ? "LuaLaTeX ne compile pas" : text.startsWith("Programme refusé") ? "Programme refusé" : "LuaLaTeX introuvable";
      notify("error", title, `${where} : ${text}`, 20000);
    } finally {
      setTesting(false);
    }
  }

  return (
    <>
      <Card title="LuaLaTeX" desc="Laissez vide pour utiliser le lualatex trouvé dans le PATH du système.">
        <div className="row">
          <input aria-label="Chemin de LuaLaTeX" placeholder="lualatex (PATH du système)" value={c.lualatexPath} onChange={(e) => set({ lualatexPath: e.target.value })} />
          <button className="btn" disabled={testing} onClick={testLualatex}>
            {testing ? "Test…" : "Tester"}
          </button>
        </div>
        <label className="field">
          <span>Environnements à deux passes (séparés par des virgules)</span>
          <input
            value={twoPass}
            onChange={(e) => setTwoPass(e.target.value)}
            onBlur={() =>
              set({
                twoPassEnvironments: twoPass
                  .split(",")
                  .map((s) => s.trim())
                  .filter(Boolean),
              })
            }
          />
        </label>
        <Switch label="Compresser les PDF compilés" checked={c.compileCompress} onChange={(v) => set({ compileCompress: v })} />
        <p className="muted small">Compression avec Ghostscript (préréglage /ebook) ; sans Ghostscript, le PDF est gardé tel quel.</p>
        <Switch label="Compilation automatique" checked={c.autoCompile} onChange={(v) => set({ autoCompile: v })} />
        <IntField label="Durée d'une diapositive (secondes)" value={c.slideTimerSeconds} min={5} max={120} onChange={(v) => set({ slideTimerSeconds: v })} />
      </Card>

      <Card title="Ouverture des PDF">
        <Select
          label="Ouvrir les PDF avec"
          value={c.pdfOpenMode}
          options={[
            { value: "system", label: "Lecteur du système" },
            { value: "preset", label: "Navigateur" },
            { value: "custom", label: "Programme personnalisé" },
          ]}
          onChange={(v) => set({ pdfOpenMode: v })}
        />
        {c.pdfOpenMode === "preset" && (
          <Select
            label="Navigateur"
            value={c.pdfViewer}
            options={[
              { value: "chrome", label: "Google Chrome" },
              { value: "edge", label: "Microsoft Edge" },
              { value: "firefox", label: "Mozilla Firefox" },
            ]}
            onChange={(v) => set({ pdfViewer: v })}
          />
        )}
        {c.pdfOpenMode === "custom" && <PathField label="Programme" value={c.customViewerPath} browse="file" onChange={(v) => set({ customViewerPath: v })} />}
        <Select
          label="Format des aperçus"
          value={c.previewFormat}
          options={[
            { value: "png", label: "PNG" },
            { value: "jpeg", label: "JPEG" },
            { value: "pdf", label: "PDF" },
            { value: "svg", label: "SVG" },
          ]}
          onChange={(v) => set({ previewFormat: v })}
        />
      </Card>

      <Card title="Modèle de compilation par défaut">
        <ModelPicker value={c.latexTemplate} onChange={(v) => set({ latexTemplate: v })} folder={c.latexTemplatesPath || undefined} questionCount={perSession} />
      </Card>

      <Card title="Versions supplémentaires" desc="Types de documents compilés en plus à chaque compilation.">
        <div className="kinds">
          {DOC_KINDS.map((k) => {
            const on = c.extraCompilationKinds.includes(k.id);
            const cap = kindCapacity(models, k.id, perSession);
            return (
              <label key={k.id} className={`kind ${on ? "selected" : ""} ${cap.off ? "disabled" : ""}`} title={cap.off ? cap.text : k.desc}>
                <img src={previewPicture(k.id)} alt="" />
                <span>
                  <input
                    type="checkbox"
                    checked={on}
                    disabled={cap.off && !on}
                    onChange={(e) => set({ extraCompilationKinds: e.target.checked ? [...c.extraCompilationKinds, k.id] : c.extraCompilationKinds.filter((x) => x !== k.id) })}
                  />{" "}
                  {k.label}
                </span>
                <small className="kind-capacity">{cap.text}</small>
                {k.timer && (
                  <small className="timer-mark">
                    <Icon name="clock" size={12} /> minuteur
                  </small>
                )}
              </label>
            );
          })}
        </div>
      </Card>

      <Card title="Templates LaTeX">
        <PathField label="Dossier des modèles LaTeX" value={c.latexTemplatesPath} onChange={(v) => set({ latexTemplatesPath: v })} />
        <div className="grid2">
          <Select
            label="Modèle des aperçus de questions"
            value={c.previewTemplate}
            options={[{ value: "", label: "Template par défaut" }, ...sortedModels(models).map((m) => ({ value: m.path, label: m.name }))]}
            onChange={(v) => set({ previewTemplate: v })}
          />
          <Select
            label="Modèle des évaluations"
            value={ev.evalTemplate}
            options={[{ value: "", label: "Template par défaut" }, ...sortedModels(models).map((m) => ({ value: m.path, label: m.name }))]}
            onChange={(v) => setPref("evaluation", { evalTemplate: v })}
          />
        </div>
      </Card>
    </>
  );
}
