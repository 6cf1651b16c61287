// "Démo STY": the worked template examples one at a time, advancing by themselves.
import { STY_EXAMPLES } from "./examples";
import { speedHint, useCarousel } from "./carousel";

export function StyDemo() {
  const [s, dispatch] = useCarousel(STY_EXAMPLES.length);
  const ex = STY_EXAMPLES[s.index];
  const hint = speedHint(s.speed);
  return (
    <div className="card info-demo">
      <div className="info-demo-head">
        <h2>
          Exemples de templates STY ({s.index + 1}/{STY_EXAMPLES.length})
        </h2>
        <div className="row">
          <button className="btn" title={hint} aria-label={hint} onClick={() => dispatch({ type: "cycleSpeed" })}>
            {hint}
          </button>
          <button className="btn" onClick={() => dispatch({ type: "togglePlay" })}>
            {s.playing ? "Pause" : "Lecture automatique"}
          </button>
        </div>
      </div>
      <div className="info-slide-row">
        <button className="btn info-arrow" aria-label="Exemple précédent" title="Exemple précédent" onClick={() => dispatch({ type: "previous" })}>
          ‹
        </button>
        <article className="info-slide" aria-live="polite">
          <h3>{ex.title}</h3>
          <pre className="info-code mono">{ex.code.join("\n")}</pre>
          <p className="info-result">
            <strong>Résultat :</strong> <span>{ex.result}</span>
          </p>
        </article>
        <button className="btn info-arrow" aria-label="Exemple suivant" title="Exemple suivant" onClick={() => dispatch({ type: "next" })}>
          ›
        </button>
      </div>
      <div className="info-dots" role="group" aria-label="Exemples">
        {STY_EXAMPLES.map((e, i) => (
          <button
            key={e.title}
            className={i === s.index ? "info-dot on" : "info-dot"}
            aria-label={`Exemple ${i + 1} : ${e.title}`}
            aria-current={i === s.index ? "true" : undefined}
            onClick={() => dispatch({ type: "go", index: i })}
          />
        ))}
      </div>
    </div>
  );
}
