// Shows one screen: spinner while its module loads, error panel with retry when it fails.
import { Component, Suspense, useState, type ReactNode } from "react";
import { lazyScreen, type ScreenDef } from "./screens";

class Boundary extends Component<{ onRetry: () => void; children: ReactNode }, { error: unknown }> {
  state = { error: null as unknown };
  static getDerivedStateFromError(error: unknown) {
    return { error };
  }
  componentDidCatch(error: unknown) {
    console.error("[Écran]", error);
  }
  render() {
    if (this.state.error !== null) {
      const text = this.state.error instanceof Error ? this.state.error.message : String(this.state.error);
      return (
        <div className="placeholder-panel error" role="alert">
          <h2>Cet écran a rencontré une erreur</h2>
          <p className="mono small">{text}</p>
          <button
            className="btn primary"
            onClick={() => {
              this.setState({ error: null });
              this.props.onRetry();
            }}
          >
            Réessayer
          </button>
        </div>
      );
    }
    return this.props.children;
  }
}

export function ScreenHost({ def }: { def: ScreenDef }) {
  const [attempt, setAttempt] = useState(0);
  const Screen = lazyScreen(def, attempt);
  return (
    <Boundary key={`${def.id}#${attempt}`} onRetry={() => setAttempt((a) => a + 1)}>
      <Suspense
        fallback={
          <div className="center-fill">
            <div className="spinner" aria-label="Chargement de l'écran" />
          </div>
        }
      >
        <Screen />
      </Suspense>
    </Boundary>
  );
}
