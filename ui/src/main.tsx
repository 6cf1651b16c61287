import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App, bootEarly } from "./app/App";
import { preloadScreen, screenById } from "./app/screens";
import { prefStore } from "./lib/store";
import "./styles.css";

// The kept preferences, the workspace and the settings are asked for, and the screen the frame opens
// on is fetched as soon as the preferences name it; the page is drawn when they are answered (a start slower than .3 s shows the loading screen).
const answered = bootEarly(() => void preloadScreen(screenById(prefStore().get().ui.mode)).catch(() => {}));

void Promise.race([answered, new Promise((wait) => setTimeout(wait, 300))]).then(() =>
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <App />
    </StrictMode>,
  ),
);
