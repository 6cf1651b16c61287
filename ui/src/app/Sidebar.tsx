import { useRef } from "react";
import { setPref, usePrefs } from "../lib/store";
import { Icon } from "./icons";
import { SCREENS, SETTINGS_SCREEN } from "./screens";

export function Sidebar({ mode, onOpen, onBug, pending }: { mode: string; onOpen: (id: string) => void; onBug: () => void; pending: number }) {
  const ui = usePrefs((p) => p.ui);
  const expanded = ui.sidebarExpanded;
  const drag = useRef<{ x: number; w: number } | null>(null);

  function onPointerDown(e: React.PointerEvent) {
    drag.current = { x: e.clientX, w: ui.sidebarWidth };
    (e.target as HTMLElement).setPointerCapture(e.pointerId);
  }
  function onPointerMove(e: React.PointerEvent) {
    if (!drag.current) return;
    setPref("ui", { sidebarWidth: drag.current.w + e.clientX - drag.current.x, sidebarExpanded: true });
  }
  function onPointerUp() {
    drag.current = null;
  }

  const item = (id: string, label: string, icon: string, shortcut?: number, badge?: number, tip = label) => {
    const badgeText = badge && badge > 0 ? (badge > 9 ? "9+" : String(badge)) : "";
    const aria = badgeText ? `${label} (${badge} en attente)` : label;
    return (
      <button
        key={id}
        className={`nav-item ${mode === id ? "active" : ""}`}
        aria-current={mode === id ? "page" : undefined}
        aria-label={aria}
        title={shortcut ? `${tip} (Ctrl+${shortcut})` : tip}
        onClick={() => onOpen(id)}
        data-screen={id}
      >
        <Icon name={icon} />
        {expanded && <span className="nav-label">{label}</span>}
        {badgeText && <span className="badge">{badgeText}</span>}
      </button>
    );
  };

  return (
    <nav className={`sidebar ${expanded ? "expanded" : "folded"}`} style={expanded ? { width: ui.sidebarWidth } : undefined} aria-label="Navigation">
      <div className="brand">
        <span className="brand-mark small" aria-hidden>
          VZ
        </span>
        {expanded && <span className="brand-name">VI-Zaravu</span>}
      </div>
      <div className="nav-list">{SCREENS.map((s) => item(s.id, s.label, s.icon, s.shortcut, s.id === "sharing" ? pending : undefined, s.tip))}</div>
      <div className="nav-bottom">
        {item(SETTINGS_SCREEN.id, SETTINGS_SCREEN.label, SETTINGS_SCREEN.icon, SETTINGS_SCREEN.shortcut)}
        <button className="nav-item" aria-label="Signaler un bug" title="Signaler un bug" onClick={onBug}>
          <Icon name="bug" />
          {expanded && <span className="nav-label">Signaler un bug</span>}
        </button>
        <button
          className="nav-item"
          aria-label={expanded ? "Réduire" : "Étendre la sidebar"}
          title={expanded ? "Réduire" : "Étendre la sidebar"}
          onClick={() => setPref("ui", { sidebarExpanded: !expanded })}
        >
          <Icon name={expanded ? "fold" : "unfold"} />
          {expanded && <span className="nav-label">Réduire</span>}
        </button>
      </div>
      {expanded && <div className="sidebar-grip" role="separator" aria-orientation="vertical" onPointerDown={onPointerDown} onPointerMove={onPointerMove} onPointerUp={onPointerUp} />}
    </nav>
  );
}
