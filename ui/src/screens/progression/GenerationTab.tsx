// The period's generation tab: the three steps (generate, compile, retention curve), the next one
// marked.
import { plural, type SessionCounts } from "./model";

export function GenerationTab({ basket, counts, onGenerate, onCompile, onRetention }: { basket: string[]; counts: SessionCounts | null; onGenerate: () => void; onCompile: () => void; onRetention: () => void }) {
  const generated = counts?.generatedSessions ?? 0;
  const next = generated === 0 ? 1 : generated > (counts?.compiledSessions ?? 0) ? 2 : 3;
  return (
    <div className="prog-generation">
      <p>
        {basket.length} {plural(basket.length, "template")} {plural(basket.length, "sélectionné")}.
        {counts && ` ${counts.totalSessions} sessions planifiées, ${counts.generatedSessions} générées, ${counts.compiledSessions} compilées.`}
      </p>
      <div className="prog-steps">
        <div className={`prog-step ${next === 1 ? "next" : ""}`}>
          <button className="btn primary" disabled={basket.length === 0} onClick={onGenerate}>
            1 · Générer
          </button>
          {basket.length === 0 && <small>Ajoutez au moins un template à cette période pour pouvoir générer.</small>}
        </div>
        <div className={`prog-step ${next === 2 ? "next" : ""}`}>
          <button className="btn" disabled={generated === 0} onClick={onCompile}>
            2 · Compiler
          </button>
          {generated === 0 && <small>Aucune séance générée à compiler. Lancez d'abord « Générer ».</small>}
        </div>
        <div className={`prog-step ${next === 3 ? "next" : ""}`}>
          <button className="btn" disabled={generated === 0} onClick={onRetention}>
            3 · Courbe d'oubli
          </button>
          {generated === 0 && <small>Aucune séance générée. Générez d'abord les sessions pour afficher la courbe.</small>}
        </div>
      </div>
      <p className="small muted">
        <strong>Progressif</strong> — Les modèles à variantes de choix progressent automatiquement au fil des séances (de la 1re à la dernière). Le contenu est figé à la génération — la compilation produit les PDF depuis ce contenu figé, sans re-tirer.
      </p>
    </div>
  );
}
