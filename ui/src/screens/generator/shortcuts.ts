// The generator's keyboard shortcuts: Ctrl+S save, Ctrl+B or Ctrl+Enter compile, Ctrl+N new series,
// Ctrl+G generate with the chat model, Ctrl+Tab next question.
import { useEffect, useRef } from "react";
import { series } from "./keep";

export interface ShortcutActions {
  save: () => void;
  compile: () => void;
  newSeries: () => void;
  generate: () => void;
}

export function useShortcuts(actions: ShortcutActions) {
  // The latest actions: the listener is added once and calls what the last render gave.
  const latest = useRef(actions);
  latest.current = actions;
  useEffect(() => {
    const h = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
      const a = latest.current;
      const k = e.key.toLowerCase();
      if (k === "s") {
        e.preventDefault();
        a.save();
      } else if (k === "b" || e.key === "Enter") {
        e.preventDefault();
        a.compile();
      } else if (k === "n") {
        e.preventDefault();
        a.newSeries();
      } else if (k === "g") {
        e.preventDefault();
        a.generate();
      } else if (e.key === "Tab") {
        e.preventDefault();
        series.dispatch({ type: "next" });
      }
    };
    window.addEventListener("keydown", h);
    return () => window.removeEventListener("keydown", h);
  }, []);
}
