// The mark of a listed template that cannot be read (its file or its sections): shown wherever
// templates are listed, with the reason; such a template cannot be put in a basket.

export function UnreadableMark({ reason }: { reason: string }) {
  return (
    <span className="tag unreadable" role="note" title={reason}>
      Illisible : {reason}
    </span>
  );
}
