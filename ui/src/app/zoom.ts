// Zoom of the page: steps of 0.1 between 0.5 and 2.
export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 2;

export function stepZoom(current: number, direction: 1 | -1): number {
  const next = Math.round((current + direction * 0.1) * 10) / 10;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, next));
}

export function applyZoom(z: number): void {
  (document.documentElement.style as CSSStyleDeclaration & { zoom: string }).zoom = String(z);
}
