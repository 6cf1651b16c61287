// Panel "Tips LaTeX": snippets copied to the clipboard and added to a field.
export function LatexTips(props: { onInsert?: (text: string, target: "variables" | "statement" | "solution") => void; onClose?: () => void }) {
  void props;
  return null;
}
