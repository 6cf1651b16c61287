// The evaluation screen's list and classes: the evaluations read again on every change, the classes
// from the planning.
import { useCallback, useEffect, useState } from "react";
import { onRefresh } from "../../lib/events";
import { call, userMessage } from "../../lib/invoke";
import { notify } from "../../lib/notices";
import type { PathPrefs } from "../../lib/prefs";
import { planningBase } from "../progression/model";
import { readPlanning } from "../planning/model";
import type { ClassChoice } from "./dialogs";
import type { EvalSummary } from "./model";

export function useEvaluationList(base: string, paths: PathPrefs) {
  const [list, setList] = useState<EvalSummary[]>([]);
  const [classes, setClasses] = useState<ClassChoice[]>([]);

  const reload = useCallback(() => {
    if (!base) return;
    call<EvalSummary[]>("list_evaluations", { generatedBase: base }).then(
      (l) => setList(l ?? []),
      (e) => notify("error", "Impossible de charger les évaluations", userMessage(e)),
    );
  }, [base]);
  useEffect(() => reload(), [reload]);
  useEffect(() => onRefresh("evaluations", reload), [reload]);
  useEffect(() => {
    const pb = planningBase(paths);
    if (!pb) return;
    call("load_planning_config", { generatedBase: pb }).then(
      (v) => setClasses(Object.entries(readPlanning(v).classes).map(([id, c]) => ({ id, label: c.label || id, techno: /techno/i.test(c.level ?? ""), level: c.level ?? "" }))),
      () => setClasses([]),
    );
  }, [paths]);

  return { list, classes, reload };
}
