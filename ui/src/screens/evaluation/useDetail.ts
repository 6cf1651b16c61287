// One evaluation's state and calls: loaded, its questions moved or replaced (a question replaced
// after the results were entered starts without results), deleted or duplicated to another class.
import { useEffect, useState } from "react";
import { call, userMessage } from "../../lib/invoke";
import { notify } from "../../lib/notices";
import type { Analysis, EvalQuestion, EvalSummary, Evaluation } from "./model";

export type DetailState = ReturnType<typeof useDetail>;

export function useDetail(base: string, summary: EvalSummary, onChanged: () => void, onDeleted: () => void) {
  const [ev, setEv] = useState<Evaluation | null>(null);
  // A test that cannot be read says so instead of loading for ever.
  const [loadError, setLoadError] = useState<string | null>(null);
  // Each question's rate as the analysis computes it (the one rule of every screen); null: no answer.
  const [rates, setRates] = useState<(number | null)[] | null>(null);
  const [dialog, setDialog] = useState<null | "results" | "sheet" | "recompile" | "delete" | "duplicate">(null);
  const [replacing, setReplacing] = useState<{ index: number; list: EvalQuestion[] } | null>(null);
  const [target, setTarget] = useState("");
  // The compiled sheet shows questions the test no longer holds (one was replaced or moved since).
  const [sheetOutdated, setSheetOutdated] = useState(false);
  const where = { generatedBase: base, evalId: summary.id, classe: summary.classe, level: summary.level };

  useEffect(() => {
    setLoadError(null);
    call<Evaluation>("get_evaluation", where).then(setEv, (e) => {
      setLoadError(userMessage(e));
      notify("error", "Impossible de charger l'évaluation", userMessage(e));
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [base, summary.id]);
  useEffect(() => {
    setRates(null);
    if (!ev?.results) return;
    let live = true;
    call<Analysis>("analyze_evaluation", { generatedBase: base, evalId: ev.id, classe: ev.classe, level: summary.level }).then(
      (a) => live && setRates(a?.perQuestionSuccessRate ?? null),
      () => live && setRates(null),
    );
    return () => void (live = false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [base, ev]);
  useEffect(() => {
    if (!ev || dialog === "sheet" || dialog === "recompile") return;
    let live = true;
    call<{ outdated?: boolean } | null>("get_evaluation_pdf_state", { generatedBase: base, level: ev.level, classe: ev.classe, evalId: ev.id }).then(
      (s) => live && setSheetOutdated(s?.outdated === true),
      () => live && setSheetOutdated(false),
    );
    return () => void (live = false);
  }, [base, ev, dialog]);
  const changed = (next: Evaluation) => (setEv(next), onChanged());
  // The back end clears the result of a replaced question: the detail reads "Sans résultats" from it.
  const replaced = (i: number, next: Evaluation) => {
    if (ev?.results) notify("info", `Question ${i + 1} remplacée : elle commence sans résultats.`);
    changed(next);
  };

  async function move(i: number, to: number) {
    try {
      const next = await call<Evaluation>("reorder_evaluation_questions", { ...where, fromIndex: i, toIndex: to });
      changed(next);
    } catch (e) {
      notify("error", "Impossible de réordonner les questions", userMessage(e));
    }
  }
  async function autoReplace(i: number) {
    try {
      replaced(i, await call<Evaluation>("auto_replace_evaluation_question", { ...where, questionIndex: i, sameTheme: true }));
    } catch (e) {
      notify("error", "Erreur lors du remplacement", userMessage(e));
    }
  }
  async function chooseReplacement(i: number) {
    try {
      setReplacing({ index: i, list: (await call<EvalQuestion[]>("get_available_replacement_questions", where)) ?? [] });
    } catch (e) {
      notify("error", "Erreur lors du remplacement", userMessage(e));
    }
  }
  async function replaceWith(q: EvalQuestion) {
    if (!replacing) return;
    try {
      replaced(replacing.index, await call<Evaluation>("replace_evaluation_question", { ...where, questionIndex: replacing.index, newQuestion: q }));
      setReplacing(null);
    } catch (e) {
      notify("error", "Erreur lors du remplacement", userMessage(e));
    }
  }
  async function remove() {
    setDialog(null);
    try {
      await call("delete_evaluation", where);
      onDeleted();
    } catch (e) {
      notify("error", "Erreur lors de la suppression", userMessage(e));
    }
  }
  async function duplicate(labelOf: (id: string) => string = (id) => id) {
    setDialog(null);
    try {
      // The copy's class is the id the program stored; the notice names it by its label.
      const copy = await call<{ classe?: string }>("duplicate_evaluation", { generatedBase: base, evalId: summary.id, sourceClasse: summary.classe, sourceLevel: summary.level, targetClasse: target.trim() });
      notify("success", `Évaluation dupliquée vers ${labelOf(copy?.classe || target.trim())}`);
      onChanged();
    } catch (e) {
      notify("error", "Erreur lors de la duplication", userMessage(e));
    }
  }

  return { ev, loadError, rates, sheetOutdated, dialog, setDialog, replacing, setReplacing, target, setTarget, changed, move, autoReplace, chooseReplacement, replaceWith, remove, duplicate };
}
