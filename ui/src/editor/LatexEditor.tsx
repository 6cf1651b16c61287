// The CodeMirror editor behind every LaTeX field (loaded with the screens that use it).
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { indentUnit } from "@codemirror/language";
import { Compartment, EditorState } from "@codemirror/state";
import { EditorView, keymap, lineNumbers, tooltips } from "@codemirror/view";
import { useEffect, useRef } from "react";
import { latexExtensions } from "./latexLanguage";

export interface LatexEditorProps {
  value: string;
  onCommit: (v: string) => void;
  readOnly?: boolean;
  dark: boolean;
  height: number;
  onFullScreenKey?: () => void;
  autoFocus?: boolean;
  /** Receives a function that types text at the cursor. */
  insertRef?: (insert: (text: string) => void) => void;
  /** Commit at every change, not only when the editor is left: a press elsewhere then finds the text committed. */
  live?: boolean;
}

export default function LatexEditor({ value, onCommit, readOnly, dark, height, onFullScreenKey, autoFocus, insertRef, live }: LatexEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const theme = useRef(new Compartment());
  const commit = useRef(onCommit);
  commit.current = onCommit;
  const fsKey = useRef(onFullScreenKey);
  fsKey.current = onFullScreenKey;

  useEffect(() => {
    const v = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: value,
        extensions: [
          lineNumbers(),
          // On the body: the editor contains its own layout and painting (styles.css), which
          // would clip a completion list drawn inside it. The list's holder gets the editor's
          // theme classes, so the theme below sets nothing that would size it (a height of 100 %
          // made it a window high at the foot of the body, and the page scrolled away).
          tooltips({ parent: document.body }),
          history(),
          EditorView.lineWrapping,
          EditorState.tabSize.of(2),
          indentUnit.of("  "),
          EditorState.readOnly.of(!!readOnly),
          keymap.of([{ key: "F11", run: () => (fsKey.current?.(), true) }, indentWithTab, ...defaultKeymap, ...historyKeymap]),
          theme.current.of(latexExtensions(dark)),
          EditorView.theme({
            "&": { fontSize: "13px", backgroundColor: "var(--bg-2)", color: "var(--text)" },
            ".cm-content": { fontFamily: "var(--mono)", caretColor: "var(--text)" },
            ".cm-gutters": { backgroundColor: "var(--panel)", color: "var(--muted)", borderRight: "1px solid var(--border)" },
            ".cm-scroller": { fontFamily: "var(--mono)" },
          }),
          live ? EditorView.updateListener.of((u) => u.docChanged && commit.current(u.state.doc.toString())) : [],
          EditorView.domEventHandlers({
            blur: (_e, ed) => {
              commit.current(ed.state.doc.toString());
            },
          }),
        ],
      }),
    });
    view.current = v;
    insertRef?.((text) => {
      const sel = v.state.selection.main;
      v.dispatch({ changes: { from: sel.from, to: sel.to, insert: text }, selection: { anchor: sel.from + text.length } });
      v.focus();
    });
    if (autoFocus) v.focus();
    return () => {
      commit.current(v.state.doc.toString());
      v.destroy();
      view.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    view.current?.dispatch({ effects: theme.current.reconfigure(latexExtensions(dark)) });
  }, [dark]);

  useEffect(() => {
    const v = view.current;
    if (v && !v.hasFocus && v.state.doc.toString() !== value) v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: value } });
  }, [value]);

  return <div ref={host} className="latex-editor" style={{ height }} />;
}
