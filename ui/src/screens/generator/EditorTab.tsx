// The "Édition" tab: the open series' questions as tabs, the actions on the current question
// (template, chat model, feedback) and its editor; a placeholder when no series is open.
import { ChatWaitBar } from "../../components/ChatWait";
import { usePrefs } from "../../lib/store";
import { useKept } from "../../lib/kept";
import { series, work } from "./keep";
import { QuestionEditor } from "./QuestionEditor";
import { hasContent, hasStatement } from "./series";
import type { QuestionEditing } from "./useQuestionEditing";

export function EditorTab({ editing, mode, onNewSeries }: { editing: QuestionEditing; mode: "form" | "latex"; onNewSeries: () => void }) {
  const gen = usePrefs((p) => p.generator);
  const st = useKept(work).series;
  const { chips, chatWait, commit, changeChip, openChooser, regenerate, generate, setDialog } = editing;
  const current = st.set ? st.set.questions[st.current] : undefined;
  return st.set ? (
    <div role="tabpanel">
      <div className="gen-qtabs" role="tablist" aria-label="Questions">
        {st.set.questions.map((q, i) => (
          <button key={i} role="tab" aria-selected={st.current === i} className={`gen-qtab ${hasStatement(q) ? "filled" : "empty"}`} onClick={() => series.dispatch({ type: "select", index: i })}>
            Q{i + 1} <small>{hasStatement(q) ? "avec énoncé" : "vide"}</small>
          </button>
        ))}
      </div>
      {current && (
        <>
          <div className="row gen-qactions">
            <button className="btn" onClick={() => openChooser(st.current)}>
              Template Q{st.current + 1}
            </button>
            <button className="btn" onClick={() => regenerate(st.current)} disabled={!gen.lastTemplatePaths[String(st.current)] && !current.sty_source}>
              Régénérer
            </button>
            <button className="btn" onClick={generate} title="Ctrl+G">
              Générer
            </button>
            <button className="btn" onClick={() => setDialog("improve")} disabled={!hasContent(current)}>
              Améliorer
            </button>
            <span className="spacer" />
            <button className="btn small ghost" onClick={() => setDialog("feedback")}>
              Signaler / suggérer sur cette ZR
            </button>
            <button className="btn small ghost" onClick={() => setDialog("request")}>
              Demander une nouvelle Question Flash
            </button>
          </div>
          <ChatWaitBar wait={chatWait} />
          <QuestionEditor key={`${st.zrId ?? "new"}-${st.current}`} q={current} index={st.current} mode={mode} chips={chips[st.current] ?? []} onCommit={(p) => commit(st.current, p)} onChip={(name, v) => changeChip(st.current, name, v)} />
        </>
      )}
    </div>
  ) : (
    <div className="placeholder-panel" role="status">
      <h2>Aucune série chargée</h2>
      <p>Choisissez une classe et une date, puis créez une nouvelle série ou ouvrez-en une dans l'historique.</p>
      <button className="btn primary" onClick={onNewSeries}>
        Nouvelle série
      </button>
    </div>
  );
}
