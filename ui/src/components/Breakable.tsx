// A file-like name ("modele_diaporama_3", "6eme/calcul/addition_entiers") that may wrap: the line
// breaks after "_", "-", "." or "/" rather than in the middle of a word. The full name is the
// tooltip, for a name still cut by its box.
import { Fragment } from "react";

export function Breakable({ text, className }: { text: string; className?: string }) {
  const parts = text.split(/(?<=[_\-./\\])/);
  return (
    <span className={className} title={text}>
      {parts.map((p, i) => (
        <Fragment key={i}>
          {i > 0 && <wbr />}
          {p}
        </Fragment>
      ))}
    </span>
  );
}
