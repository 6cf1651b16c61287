// One question of the series: theme with its metadata, statement, answer, details, prompt.
import { useEffect, useState } from "react";
import { LatexField } from "../../editor/LatexField";
import { call, userMessage } from "../../lib/invoke";
import { questionToRaw, rawToQuestion, type Chip, type Question } from "./series";
import { CommitInput } from "./shared";

interface Meta {
  categorie?: string;
  themeCourt?: string;
  theme?: string;
  programme?: string;
  [k: string]: unknown;
}

const looksLikeToml = (raw: string) => /^\s*[A-Za-z_]+\s*=/m.test(raw);

function ThemeFields({ q, onCommit }: { q: Question; onCommit: (patch: Partial<Question>) => void }) {
  const [meta, setMeta] = useState<Meta | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    if (q.theme.trim() === "") {
      setMeta({});
      setError(null);
      return;
    }
    const args: Record<string, unknown> = { raw: q.theme };
    if (q.sty_source) args.folderHint = q.sty_source;
    call<Meta>("parse_theme_metadata", args).then(
      (m) => live && (setMeta(m && typeof m === "object" ? m : {}), setError(null)),
      (e) => live && (setMeta(null), setError(userMessage(e))),
    );
    return () => {
      live = false;
    };
  }, [q.theme, q.sty_source]);

  async function commitMeta(key: "categorie" | "themeCourt" | "programme" | "theme", value: string) {
    const next: Meta = { ...(meta ?? {}), [key]: value === "" ? null : value };
    try {
      const text = await call<string>("serialize_theme_metadata", { meta: next });
      onCommit({ theme: typeof text === "string" ? text : q.theme });
    } catch (e) {
      setError(userMessage(e));
    }
  }

  const toml = looksLikeToml(q.theme);
  return (
    <div className="gen-theme">
      <CommitInput label="Thème" value={toml && meta ? String(meta.theme ?? "") : q.theme} onCommit={(v) => (toml && meta ? void commitMeta("theme", v) : onCommit({ theme: v }))} />
      <div className="grid3">
        <CommitInput label="Catégorie" value={String(meta?.categorie ?? "")} onCommit={(v) => void commitMeta("categorie", v)} />
        <CommitInput label="Thème court" value={String(meta?.themeCourt ?? "")} onCommit={(v) => void commitMeta("themeCourt", v)} />
        <CommitInput label="Programme officiel" value={String(meta?.programme ?? "")} onCommit={(v) => void commitMeta("programme", v)} />
      </div>
      {error && <p className="muted small">Métadonnées du thème indisponibles : {error}</p>}
    </div>
  );
}

export function QuestionEditor({
  q,
  index,
  mode,
  chips,
  onCommit,
  onChip,
}: {
  q: Question;
  index: number;
  mode: "form" | "latex";
  chips: Chip[];
  onCommit: (patch: Partial<Question>) => void;
  onChip: (name: string, value: string) => void;
}) {
  return (
    <div className="gen-question" data-question={index + 1}>
      {chips.length > 0 && (
        <div className="chips" aria-label="Variables du template">
          {chips.map((c) => (
            <ChipField key={c.name} chip={c} onChange={(v) => onChip(c.name, v)} />
          ))}
        </div>
      )}
      {q.sty_source && <p className="muted small mono">Template : {q.sty_source}</p>}
      {mode === "form" ? (
        <>
          <ThemeFields q={q} onCommit={onCommit} />
          <LatexField key={`e${index}`} label="Énoncé" value={q.enonce} onChange={(v) => onCommit({ enonce: v })} height={140} />
          <LatexField key={`r${index}`} label="Réponse" value={q.reponse} onChange={(v) => onCommit({ reponse: v })} height={70} />
          <CommitInput label="Détails (optionnel)" value={q.details} multiline rows={3} onCommit={(v) => onCommit({ details: v })} />
          <CommitInput label="Prompt IA (optionnel)" value={q.prompt} multiline onCommit={(v) => onCommit({ prompt: v })} />
        </>
      ) : (
        <>
          <CommitInput label="Thème" value={q.theme} onCommit={(v) => onCommit({ theme: v })} />
          <LatexField key={`raw${index}`} label="LaTeX de la question" value={questionToRaw(q)} onChange={(v) => onCommit(rawToQuestion(v))} height={320} />
        </>
      )}
    </div>
  );
}

function ChipField({ chip, onChange }: { chip: Chip; onChange: (v: string) => void }) {
  const [text, setText] = useState(chip.value);
  useEffect(() => setText(chip.value), [chip.value]);
  return (
    <label className="chip gen-chip">
      <span className="mono">\{chip.name}</span>
      <input
        aria-label={`Variable ${chip.name}`}
        value={text}
        size={Math.max(3, text.length + 1)}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => text !== chip.value && onChange(text)}
        onKeyDown={(e) => e.key === "Enter" && (e.target as HTMLInputElement).blur()}
      />
    </label>
  );
}
