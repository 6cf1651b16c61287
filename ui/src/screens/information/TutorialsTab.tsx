// "Tutoriels": the shipped tutorials as cards; opening one shows its page in a frame.
import { useEffect, useState } from "react";
import { boldPieces, difficultyLabel, readManifest, TUTORIALS_BASE, type Tutorial } from "./tutorials";

function Rich({ text }: { text: string }) {
  return (
    <>
      {boldPieces(text).map((p, i) => (p.bold ? <strong key={i}>{p.text}</strong> : <span key={i}>{p.text}</span>))}
    </>
  );
}

export function TutorialsTab() {
  const [list, setList] = useState<Tutorial[] | null | "failed">(null);
  const [open, setOpen] = useState<Tutorial | null>(null);

  useEffect(() => {
    let live = true;
    fetch(`${TUTORIALS_BASE}manifest.json`)
      .then((r) => (r.ok ? r.json() : Promise.reject(new Error(String(r.status)))))
      .then((v) => live && setList(readManifest(v) ?? "failed"))
      .catch(() => live && setList("failed"));
    return () => {
      live = false;
    };
  }, []);

  if (list === null) return <p className="muted">Chargement des tutoriels…</p>;
  if (list === "failed" || list.length === 0) return <p className="muted info-empty">Aucun tutoriel disponible pour le moment.</p>;

  if (open)
    return (
      <div className="info-viewer">
        <div className="row info-viewer-head">
          <button className="btn" onClick={() => setOpen(null)}>
            ← Tous les tutoriels
          </button>
          <h2>{open.title}</h2>
        </div>
        {/* The pages are static documents: no script, no access to the application. */}
        <iframe className="info-frame" title={open.title} src={TUTORIALS_BASE + open.file} sandbox="" />
      </div>
    );

  return (
    <div className="info-cards">
      {list.map((t) => (
        <article key={t.id} className="card info-card">
          <h2>{t.title}</h2>
          <p className="desc">{t.intro}</p>
          <div className="chips">
            {t.difficulty && <span className="tag">{difficultyLabel(t.difficulty)}</span>}
            {t.duration && <span className="tag">{t.duration}</span>}
            <span className="tag">
              {t.steps} étape{t.steps > 1 ? "s" : ""}
            </span>
          </div>
          {t.prerequisites.length > 0 && (
            <div className="small">
              <span className="muted">Prérequis :</span>
              <ul className="info-prereq">
                {t.prerequisites.map((p) => (
                  <li key={p}>
                    <Rich text={p} />
                  </li>
                ))}
              </ul>
            </div>
          )}
          {t.result && (
            <p className="small">
              <span className="muted">Résultat : </span>
              {t.result}
            </p>
          )}
          <div className="actions">
            <button className="btn primary" aria-label={`Ouvrir le tutoriel ${t.title}`} onClick={() => setOpen(t)}>
              Ouvrir
            </button>
          </div>
        </article>
      ))}
    </div>
  );
}
