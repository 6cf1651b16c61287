// Dialog "Ajouter une variable": the guided form that writes one `\def` line.
export function VariableDialog(props: { variables: string; onConfirm: (newBlock: string) => void; onClose: () => void }) {
  void props;
  return null;
}
