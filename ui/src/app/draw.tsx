// React and the page's components: drawn into the page once the start-up has answered.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";

export function drawPage(root: HTMLElement) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
