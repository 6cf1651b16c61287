import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App, bootEarly } from "./app/App";
import { screenById } from "./app/screens";
import { prefStore } from "./lib/store";
import "./styles.css";

// The workspace and the settings are asked for, and the screen the frame opens on is fetched,
// while React draws the loading screen.
bootEarly();
void screenById(prefStore().get().ui.mode).load().catch(() => {});

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
