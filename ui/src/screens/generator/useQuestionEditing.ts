// The content of the open series' questions: edits sent to the back end, a template's draw and its
// variable chips, a question written or improved by a chat model, and the dialogs they ask.
import { useState } from "react";
import { ALREADY_RUNNING, useChatWait } from "../../components/ChatWait";
import { chatModelArgs } from "../../lib/llm";
import { useClassLabel } from "../../lib/classLabels";
import { call } from "../../lib/invoke";
import { notify } from "../../lib/notices";
import { prefStore, setPref, usePrefs } from "../../lib/store";
import { useKept, useKeptField } from "../../lib/kept";
import { series, work } from "./keep";
import { applyChip, hasContent, normalQuestion, variableChips, type Question } from "./series";
import { commandError, displayDate } from "./shared";

interface Asked {
  classe: string;
  /** The class as the teacher reads it (its planning label), when the question was asked. */
  label: string;
  date: string;
  index: number;
}

const seriesName = (a: Asked) => `série ${a.label || "sans classe"} du ${displayDate(a.date)}, question ${a.index + 1}`;

/** The teacher is on another screen than the generator. */
const elsewhere = () => prefStore().get().ui.mode !== "generator";

/**
 * Whether a chat model's answer may be applied: the series it was asked for is still the open one
 * (the teacher may have left the generator meanwhile: the answer then lands in that series, and a
 * notice says so). When another series is open the answer is dropped, and the notice says that.
 */
function answerFor(asked: Asked, what: string): boolean {
  const now = series.get().set;
  if (!now || now.classe !== asked.classe || now.date !== asked.date || asked.index >= now.questions.length) {
    notify("warning", `${what} n'a pas été placée`, `Elle était demandée pour la ${seriesName(asked)}, qui n'est plus ouverte dans le générateur : la réponse du modèle d'IA est abandonnée.`, 12000);
    return false;
  }
  if (elsewhere()) notify("success", `${what} est arrivée`, `Placée dans la ${seriesName(asked)}.`, 8000);
  return true;
}

export type EditDialog = null | "theme" | "overwrite" | "improve" | "feedback" | "request";

/** `activeClass`: the class a generated question is written for when the series names none. */
export function useQuestionEditing(activeClass: string) {
  const gen = usePrefs((p) => p.generator);
  const llm = usePrefs((p) => p.llm);
  const labelOf = useClassLabel();
  const st = useKept(work).series;
  const [chips, setChips] = useKeptField(work, "chips");
  const [chooser, setChooser] = useState<number | null>(null);
  const [dialog, setDialog] = useState<EditDialog>(null);

  // ---- editing ---------------------------------------------------------------------------------
  function commit(index: number, patch: Partial<Question>) {
    const before = series.get().set?.questions[index];
    if (!before) return;
    series.dispatch({ type: "edit", index, patch });
    const now = series.get();
    if (!now.set) return;
    const question = now.set.questions[index];
    call("update_question", { questionSet: now.set, index, question }).catch((e) => {
      commandError("Échec de la mise à jour : ", e);
      const cur = series.get().set?.questions[index];
      if (cur && JSON.stringify(cur) === JSON.stringify(question)) series.dispatch({ type: "replace", index, question: before });
    });
  }

  function changeChip(index: number, name: string, value: string) {
    const q = series.get().set?.questions[index];
    if (!q) return;
    const out = applyChip(q, name, value);
    commit(index, { enonce: out.enonce, reponse: out.reponse, details: out.details });
    setChips((c) => ({ ...c, [index]: (c[index] ?? []).map((x) => (x.name === name ? { ...x, value } : x)) }));
  }

  function openChooser(index: number) {
    if (!series.get().set) {
      notify("error", "Aucune série chargée. Créez ou chargez une série avant de choisir un template.");
      return;
    }
    setChooser(index);
  }

  async function fromTemplate(index: number, path: string) {
    setChooser(null);
    try {
      const r = (await call<Record<string, unknown>>("generate_from_template", { path, count: 1 })) ?? {};
      const q = normalQuestion({ ...r, prompt: "" });
      q.sty_source = typeof r.templatePath === "string" && r.templatePath ? r.templatePath : path;
      series.dispatch({ type: "replace", index, question: q });
      const now = series.get();
      if (now.set) call("update_question", { questionSet: now.set, index, question: q }).catch((e) => commandError("Échec de la mise à jour : ", e));
      setPref("generator", { lastTemplatePaths: { ...prefStore().get().generator.lastTemplatePaths, [String(index)]: path } });
      setChips((c) => ({ ...c, [index]: variableChips(typeof r.variableDefinitions === "string" ? r.variableDefinitions : "") }));
    } catch (e) {
      commandError("Échec de la génération depuis le template : ", e);
    }
  }

  function regenerate(index: number) {
    const path = gen.lastTemplatePaths[String(index)] || st.set?.questions[index]?.sty_source;
    if (!path) {
      notify("info", "Aucun template utilisé pour cette question.");
      return;
    }
    void fromTemplate(index, path);
  }

  // ---- chat model ------------------------------------------------------------------------------
  const llmArgs = () => chatModelArgs(llm);
  // The generator's one wait on a chat model: it goes on while the teacher is on another screen.
  const chatWait = useChatWait("generator");

  function generate() {
    if (chatWait.label !== null) return void notify("info", ALREADY_RUNNING);
    const s = series.get();
    if (!s.set) {
      notify("error", "Aucune série chargée. Créez ou chargez une série avant de générer une question.");
      return;
    }
    const q = s.set.questions[s.current];
    if (q && hasContent(q)) setDialog("overwrite");
    else if (!q || q.theme.trim() === "") setDialog("theme");
    else void runGenerate(q.theme);
  }

  async function runGenerate(theme: string) {
    setDialog(null);
    const s = series.get();
    if (!s.set) return;
    const index = s.current;
    const asked = { classe: s.set.classe, label: labelOf(s.set.classe), date: s.set.date, index };
    try {
      const args = { classe: s.set.classe || activeClass, theme, ...(await llmArgs()) };
      const r = await chatWait.run("Génération en cours", (signal, requestId) => call<Record<string, unknown>>("generate_question", { ...args, requestId }, { signal }));
      if (r === undefined) return;
      const q = normalQuestion({ ...r, prompt: typeof r?.promptUsed === "string" ? r.promptUsed : "" });
      if (!q.theme) q.theme = theme;
      if (answerFor(asked, "La question générée")) commit(index, q);
    } catch (e) {
      commandError(elsewhere() ? `Échec de la génération IA (${seriesName(asked)}) : ` : "Échec de la génération IA : ", e);
    }
  }

  async function runImprove(instruction: string) {
    setDialog(null);
    const s = series.get();
    const q = s.set?.questions[s.current];
    if (!q) return;
    const index = s.current;
    const asked = { classe: s.set!.classe, label: labelOf(s.set!.classe), date: s.set!.date, index };
    try {
      const args = { question: q, instruction, ...(await llmArgs()) };
      const r = await chatWait.run("Amélioration en cours", (signal, requestId) => call("improve_question", { ...args, requestId }, { signal }));
      if (r === undefined) return;
      if (answerFor(asked, "La question améliorée")) commit(index, normalQuestion(r));
    } catch (e) {
      commandError(elsewhere() ? `Échec de l'amélioration IA (${seriesName(asked)}) : ` : "Échec de l'amélioration IA : ", e);
    }
  }

  return { chips, chooser, setChooser, dialog, setDialog, chatWait, commit, changeChip, openChooser, fromTemplate, regenerate, generate, runGenerate, runImprove };
}

export type QuestionEditing = ReturnType<typeof useQuestionEditing>;
