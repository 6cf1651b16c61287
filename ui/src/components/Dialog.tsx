// Every dialog of the program behaves the same with the keyboard:
// - when it opens, the focus goes to its first field (else its first button);
// - Tab and Shift+Tab stay inside it while it is open (only the dialog on top counts);
// - when it closes, the focus goes back where it was before it opened;
// - Escape and a click outside close it, but a dialog holding typed values asks first
//   ("Modifications non sauvegardées": stay, discard, or save when it can), and a dialog whose work
//   is running (`locked`) does not close at all.
import { useCallback, useLayoutEffect, useRef, useState, type ReactNode } from "react";

const FIELDS = "input:not([type=hidden]):not([disabled]), select:not([disabled]), textarea:not([disabled]), [contenteditable=true]";
const FOCUSABLE = `${FIELDS}, button:not([disabled]), a[href], [tabindex]:not([tabindex="-1"])`;

/** The open dialogs, the last one on top. */
const stack: HTMLElement[] = [];

function visible(el: HTMLElement): boolean {
  // jsdom lays nothing out: there every element counts as shown.
  if (typeof navigator !== "undefined" && /jsdom/i.test(navigator.userAgent)) return !el.closest("[hidden]");
  return el.getClientRects().length > 0;
}

/** The elements of `box` that Tab reaches, in order. */
export function focusables(box: HTMLElement, selector = FOCUSABLE): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(selector)].filter((el) => visible(el) && el.tabIndex >= 0 && !isInNested(el, box));
}

/** True when `el` belongs to another dialog drawn inside `box` (a question asked over it). */
function isInNested(el: HTMLElement, box: HTMLElement): boolean {
  const owner = el.closest("[data-dialog]");
  return owner !== null && owner !== box;
}

/** The host's own HTML dialogs (confirmations, path choosers) sit over ours and handle their keys. */
function inHostDialog(el: EventTarget | null): boolean {
  return el instanceof Element && el.closest("[data-vizaravu-dialog]") !== null;
}

/**
 * Focus, Tab trap and focus return for the dialog box `ref` while it is mounted; `onEscape` is
 * called for Escape when the dialog is on top.
 */
export function useDialogFocus(ref: React.RefObject<HTMLElement | null>, onEscape: () => void): void {
  const escape = useRef(onEscape);
  escape.current = onEscape;
  // Where the focus was when the dialog was first drawn: before a field of it took the focus (autoFocus).
  const opener = useRef(document.activeElement as HTMLElement | null);
  useLayoutEffect(() => {
    const box = ref.current;
    if (!box) return;
    const before = opener.current;
    stack.push(box);
    // A field that asked for the focus (autoFocus) keeps it; otherwise the first field, the
    // first button, or the box itself.
    if (!box.contains(document.activeElement)) (focusables(box, FIELDS)[0] ?? focusables(box)[0] ?? box).focus();
    const top = () => stack[stack.length - 1] === box;
    const onKey = (e: KeyboardEvent) => {
      if (!top() || inHostDialog(e.target)) return;
      if (e.key === "Escape") {
        if (e.defaultPrevented) return;
        e.preventDefault();
        e.stopPropagation();
        escape.current();
      } else if (e.key === "Tab" && !e.defaultPrevented) {
        const all = focusables(box);
        if (all.length === 0) {
          e.preventDefault();
          box.focus();
          return;
        }
        const at = all.indexOf(document.activeElement as HTMLElement);
        if (e.shiftKey && at <= 0) {
          e.preventDefault();
          all[all.length - 1].focus();
        } else if (!e.shiftKey && (at === -1 || at === all.length - 1)) {
          e.preventDefault();
          all[0].focus();
        }
      }
    };
    // The focus leaving the dialog by other means (a click behind, a script) is brought back.
    const onFocusIn = (e: FocusEvent) => {
      if (!top() || inHostDialog(e.target)) return;
      if (e.target instanceof Node && !box.contains(e.target)) (focusables(box)[0] ?? box).focus();
    };
    // A focused field that the dialog draws anew (a list that arrives while the dialog is open
    // turns a text field into a choice) leaves the focus nowhere: it goes back to the first field.
    // Looked at once the browser is done moving the focus: a field that changes what it shows when
    // it is left (a number brought into range on Tab) is drawn while the focus, between that field
    // and the next, is nowhere for a moment; it then goes on to the next field.
    let looking = 0;
    const lost = new MutationObserver(() => {
      if (looking) return;
      looking = window.setTimeout(() => {
        looking = 0;
        if (top() && box.isConnected && (document.activeElement === document.body || document.activeElement === null))
          (focusables(box, FIELDS)[0] ?? focusables(box)[0] ?? box).focus();
      }, 0);
    });
    lost.observe(box, { childList: true, subtree: true });
    window.addEventListener("keydown", onKey);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      lost.disconnect();
      window.clearTimeout(looking);
      window.removeEventListener("keydown", onKey);
      document.removeEventListener("focusin", onFocusIn);
      const at = stack.indexOf(box);
      if (at >= 0) stack.splice(at, 1);
      // Back where the focus was, once the dialog is gone (the element may have gone with it,
      // as a field of a dialog closed with the question asked over it). Not before the key that
      // closed it is done: the Enter that confirmed a field would otherwise press the button
      // given the focus (its keypress comes after its keydown).
      // A dialog opened meanwhile (one that followed this one) keeps the focus.
      setTimeout(() => {
        const open = stack[stack.length - 1];
        if (open && !open.contains(before)) return;
        if (before && before !== document.body && before.isConnected) before.focus();
      }, 0);
    };
  }, [ref]);
}

export interface DialogProps {
  /** The heading, also the dialog's name for assistive technologies. */
  title: string;
  children: ReactNode;
  /** Closes the dialog (Escape, a click outside, after the question when values were typed). */
  onClose: () => void;
  /** Typed values that closing would lose: Escape and a click outside ask first. */
  dirty?: boolean;
  /** Saves the typed values, offered by the question (the dialog's own save). */
  onSave?: () => void;
  /** What the question says is unsaved ("La nouvelle classe"); by default the dialog by its title. */
  what?: string;
  /** Work is running: Escape and a click outside do nothing. */
  locked?: boolean;
  wide?: boolean;
  className?: string;
}

export function Dialog({ title, children, onClose, dirty = false, onSave, what, locked = false, wide, className }: DialogProps) {
  const box = useRef<HTMLDivElement>(null);
  const [asking, setAsking] = useState(false);
  const close = useCallback(() => {
    if (locked) return;
    if (dirty) setAsking(true);
    else onClose();
  }, [locked, dirty, onClose]);
  useDialogFocus(box, close);
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div ref={box} data-dialog="" tabIndex={-1} className={["modal", wide ? "wide gen-wide" : "", className ?? ""].filter(Boolean).join(" ")} role="dialog" aria-modal="true" aria-label={title}>
        <h2>{title}</h2>
        {children}
      </div>
      {asking && (
        <UnsavedQuestion
          what={what ?? `La fenêtre « ${title} »`}
          before="fermer"
          onCancel={() => setAsking(false)}
          onDiscard={() => (setAsking(false), onClose())}
          onSave={onSave && (() => (setAsking(false), onSave()))}
        />
      )}
    </div>
  );
}

/**
 * "Modifications non sauvegardées": stay ("Annuler"), leave without saving ("Abandonner"), or
 * save and leave ("Sauvegarder", when there is a save).
 */
export function UnsavedQuestion({ what, before, busy = false, onCancel, onDiscard, onSave }: { what: string; before: string; busy?: boolean; onCancel: () => void; onDiscard: () => void; onSave?: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  const cancel = useCallback(() => !busy && onCancel(), [busy, onCancel]);
  useDialogFocus(box, cancel);
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && cancel()}>
      <div ref={box} data-dialog="" tabIndex={-1} className="modal" role="dialog" aria-modal="true" aria-label="Modifications non sauvegardées">
        <h2>Modifications non sauvegardées</h2>
        <p>
          {what} a des modifications non sauvegardées. Que souhaitez-vous faire avant {/^[aeiouyàâéèêîô]/i.test(before) ? "d'" : "de "}
          {before} ?
        </p>
        <div className="actions">
          <button className="btn" disabled={busy} onClick={onCancel}>
            Annuler
          </button>
          <button className="btn danger" disabled={busy} onClick={onDiscard}>
            Abandonner
          </button>
          {onSave && (
            <button className="btn primary" disabled={busy} onClick={onSave}>
              {busy ? "Sauvegarde…" : "Sauvegarder"}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}

/** True once `value` differs from what it was when the dialog opened (compared as JSON). */
export function useEdited(value: unknown): boolean {
  const [first] = useState(() => JSON.stringify(value));
  return JSON.stringify(value) !== first;
}

/** A dialog that draws its own frame (the full-window editor): the keyboard rules, no backdrop. */
export function DialogFrame({ label, className, onEscape, children }: { label: string; className?: string; onEscape: () => void; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  useDialogFocus(box, onEscape);
  return (
    <div ref={box} data-dialog="" tabIndex={-1} className={className} role="dialog" aria-modal="true" aria-label={label}>
      {children}
    </div>
  );
}

/**
 * What Enter in a field of `el`'s dialog does: submits the form holding the field, else presses
 * the dialog's main button (the first enabled `.btn.primary` of its actions). Nothing outside a
 * form or a dialog.
 */
export function submitFrom(el: HTMLElement): void {
  if (!el.isConnected) return;
  const form = el.closest("form");
  if (form) {
    form.requestSubmit();
    return;
  }
  const box = el.closest<HTMLElement>("[data-dialog]");
  const main = box && [...box.querySelectorAll<HTMLButtonElement>(".actions .btn.primary")].find((b) => !b.disabled && !isInNested(b, box));
  main?.click();
}
