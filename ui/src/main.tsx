import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { screenById } from "./app/screens";
import { prefStore } from "./lib/store";
import "./styles.css";

// The screen the frame opens on is fetched while the settings are read, not after.
void screenById(prefStore().get().ui.mode).load().catch(() => {});

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
