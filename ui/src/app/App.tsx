// The page: loading, then the first-start screen or the application.
import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { call, errorText } from "../lib/invoke";
import { THEMES } from "../lib/prefs";
import { usePrefs } from "../lib/store";
import { notify } from "../lib/notices";
import { earlyAnswer, firstStartLoaded, forgetEarly, loadFirstStart, takeStartUp, type Phase } from "./boot";
import { Frame } from "./Frame";
import { Notices } from "./Notices";

export { bootEarly } from "./boot";

// Drawn while its module is still arriving (a start from "#setup").
const LazyFirstStart = lazy(loadFirstStart);

function useTheme() {
  const ui = usePrefs((p) => p.ui);
  // Before the frame is painted: the first screen shows in the teacher's theme.
  useLayoutEffect(() => {
    const el = document.documentElement;
    el.dataset.theme = ui.theme;
    el.dataset.dark = String(THEMES.find((t) => t.id === ui.theme)?.dark ?? true);
    el.style.setProperty("--radius", `${ui.borderRadius / 16}rem`);
    el.style.fontSize = `${ui.fontSize}px`;
  }, [ui.theme, ui.borderRadius, ui.fontSize]);
}

export function App() {
  const [phase, setPhase] = useState<Phase>(() => earlyAnswer() ?? { kind: "loading" });
  // The start-up's answer was there before the first render: nothing is left to ask.
  const startedAnswered = useRef(phase.kind !== "loading");
  useTheme();

  const run = useCallback(() => {
    setPhase({ kind: "loading" });
    takeStartUp().then(setPhase, (e) => {
      console.warn(`[Bootstrap] ${errorText(e)}`);
      setPhase({ kind: "setup" });
    });
  }, []);

  // Once per page load, when the first screen (first start or application) is there: the native
  // window is shown with it (until then the page is hidden and draws nothing), then the console
  // line the start-up benchmark times, after the frame that shows it.
  // The show request leaves as soon as the first screen is committed, before the screens' own calls
  // (their effects run after this one), so the window does not wait behind their answers.
  const firstShown = useRef(false);
  useLayoutEffect(() => {
    if (firstShown.current || phase.kind === "loading") return;
    firstShown.current = true;
    call("plugin:window|show").catch((e) => console.warn(`[Bootstrap] ${errorText(e)}`));
    // What the program's start-up set aside (ZRGEN_ROOT naming the home folder), said to the teacher.
    call<string[]>("get_startup_notices").then(
      (texts) => (Array.isArray(texts) ? texts : []).forEach((t) => notify("warning", "Dossier de données", t, 20000)),
      () => {},
    );
    const what = phase.kind === "app" ? "application" : "premier démarrage";
    // Once the frame that shows it is drawn, the program may start what its start-up held back.
    requestAnimationFrame(() =>
      setTimeout(() => {
        call("plugin:window|drawn").catch(() => {});
        console.info(`[Bootstrap] premier écran affiché (${what}, ${Math.round(performance.now())} ms après le début du chargement)`);
      }),
    );
  }, [phase.kind]);

  useEffect(() => {
    if (startedAnswered.current) {
      forgetEarly();
    } else {
      run();
    }
    const onHash = () => {
      if (window.location.hash === "#setup") setPhase({ kind: "setup" });
    };
    window.addEventListener("hashchange", onHash);
    return () => window.removeEventListener("hashchange", onHash);
  }, [run]);

  const FirstStartShown = firstStartLoaded() ?? LazyFirstStart;
  return (
    <>
      {phase.kind === "loading" && (
        <div className="center-fill" aria-busy="true">
          <div className="spinner" aria-label="Chargement" />
        </div>
      )}
      {phase.kind === "setup" && (
        <Suspense fallback={null}>
          <FirstStartShown
            onDone={() => {
              if (window.location.hash === "#setup") history.replaceState(null, "", window.location.pathname + window.location.search);
              run();
            }}
          />
        </Suspense>
      )}
      {phase.kind === "app" && <Frame root={phase.root} configRoot={phase.configRoot} appPaths={phase.appPaths} />}
      <Notices />
    </>
  );
}
