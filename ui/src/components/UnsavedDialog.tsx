// "Modifications non sauvegardées" before leaving a series or the program: stay, leave without
// saving, or save and leave.
import { UnsavedQuestion } from "./Dialog";

export function UnsavedDialog({ what = "La série en cours", before = "naviguer vers une autre série", busy = false, onCancel, onDiscard, onSave }: { what?: string; before?: string; busy?: boolean; onCancel: () => void; onDiscard: () => void; onSave: () => void }) {
  return <UnsavedQuestion what={what} before={before} busy={busy} onCancel={onCancel} onDiscard={onDiscard} onSave={onSave} />;
}
