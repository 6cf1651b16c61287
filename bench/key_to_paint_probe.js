// Installed in the page by both key-to-paint drivers (bench/key_to_paint.mjs for Chromium, the
// window's WindowKeyToPaint run for the native window), with the focus in the field typed into:
// for every character the field gains, the wall-clock time of the first animation frame after
// (the frame that paints it), in ms since the epoch, so the driver's send times compare with them.
(() => {
  const wall = () => performance.timeOrigin + performance.now();
  const field = document.activeElement;
  const k = { painted: [] };
  window.__vzKeys = k;
  let seen = field.textContent.length;
  new MutationObserver(() => {
    const now = field.textContent.length;
    if (now <= seen) return;
    const gained = now - seen;
    seen = now;
    requestAnimationFrame(() => {
      const t = wall();
      for (let i = 0; i < gained; i++) k.painted.push(t);
    });
  }).observe(field, { childList: true, subtree: true, characterData: true });
  return "ok";
})();
