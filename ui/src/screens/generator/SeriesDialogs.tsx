// The dialogs the generator opens over the screen: the template chooser, the unsaved-series
// question, the planning class choice, and the chat model's and feedback dialogs.
import { usePrefs } from "../../lib/store";
import { useKept } from "../../lib/kept";
import { AskTheme, Confirm, FeedbackDialog, ImproveDialog, PlanningChoice, UnsavedDialog } from "./dialogs";
import { work } from "./keep";
import { TemplateChooser } from "./TemplateChooser";
import type { QuestionEditing } from "./useQuestionEditing";
import type { SeriesBrowser } from "./useSeriesBrowser";

export function SeriesDialogs({ browser, editing }: { browser: SeriesBrowser; editing: QuestionEditing }) {
  const paths = usePrefs((p) => p.paths);
  const comp = usePrefs((p) => p.compilation);
  const ui = usePrefs((p) => p.ui);
  const gen = usePrefs((p) => p.generator);
  const st = useKept(work).series;
  const { level, activeClass, pending, resolvePending, candidates, closeCandidates, saveNotice, answerSaveNotice } = browser;
  const { chooser, setChooser, fromTemplate, dialog, setDialog, runGenerate, runImprove } = editing;
  const current = st.set ? st.set.questions[st.current] : undefined;
  return (
    <>
      {chooser !== null && (
        <TemplateChooser
          slot={chooser}
          banks={paths.templatesFolders}
          fusion={paths.inputsFusionMode}
          classe={level}
          classLevels={ui.classLevels}
          technoLevels={ui.technoLevels}
          previewsDir={paths.previewsBasePath}
          previewTemplate={comp.previewTemplate}
          lualatexHint={comp.lualatexPath}
          twoPass={comp.twoPassEnvironments}
          onChoose={(p) => void fromTemplate(chooser, p)}
          onClose={() => setChooser(null)}
        />
      )}
      {pending && <UnsavedDialog onCancel={() => void resolvePending("cancel")} onDiscard={() => void resolvePending("discard")} onSave={() => void resolvePending("save")} />}
      {saveNotice && <Confirm title="Une série existe déjà pour cette séance" text={saveNotice.text} ok="Enregistrer quand même" onClose={() => answerSaveNotice(false)} onOk={() => answerSaveNotice(true)} />}
      {candidates && (
        <PlanningChoice
          candidates={candidates.list}
          onClose={() => closeCandidates(undefined)}
          onPick={(c) => closeCandidates(c)}
        />
      )}
      {dialog === "theme" && <AskTheme onOk={(t) => void runGenerate(t)} onClose={() => setDialog(null)} />}
      {dialog === "overwrite" && (
        <Confirm
          title="Écraser la question ?"
          text="La question en cours a déjà du contenu. La génération le remplacera."
          ok="Écraser"
          onClose={() => setDialog(null)}
          onOk={() => {
            const q = current;
            if (q && q.theme.trim() !== "") void runGenerate(q.theme);
            else setDialog("theme");
          }}
        />
      )}
      {dialog === "improve" && <ImproveDialog onOk={(i) => void runImprove(i)} onClose={() => setDialog(null)} />}
      {(dialog === "feedback" || dialog === "request") && (
        <FeedbackDialog
          kind={dialog === "feedback" ? "zr_feedback" : "zr_request"}
          level={st.set?.classe || activeClass}
          initialTheme={current?.theme ?? ""}
          context={{ zrPath: gen.lastTemplatePaths[String(st.current)] || current?.sty_source || "", niveau: st.set?.classe || activeClass, theme: current?.theme ?? "", versionIndex: st.current }}
          onClose={() => setDialog(null)}
        />
      )}
    </>
  );
}
