import { bootEarly } from "./app/boot";
import { preloadScreen, screenById } from "./app/screens";
import { prefStore } from "./lib/store";
import "./styles.css";

// The kept preferences, the workspace and the settings are asked for, and the screen the frame opens
// on is fetched as soon as the preferences name it; React and the page's components arrive meanwhile
// (the entry holds neither). The page is drawn when both are there (a start slower than .3 s shows
// the loading screen).
const answered = bootEarly(() => void preloadScreen(screenById(prefStore().get().ui.mode)).catch(() => {}));
const drawing = import("./app/draw");

void Promise.all([drawing, Promise.race([answered, new Promise((wait) => setTimeout(wait, 300))])]).then(([{ drawPage }]) =>
  drawPage(document.getElementById("root")!),
);
