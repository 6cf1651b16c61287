// The carousel's state: the shown example, automatic advance and its speed.
import { useEffect, useReducer } from "react";

/** Seconds between two automatic steps, in the order the speed button cycles them. */
export const SPEEDS = [5, 3, 1.5] as const;

export interface CarouselState {
  index: number;
  count: number;
  playing: boolean;
  speed: number; // index into SPEEDS
}

export type CarouselAction =
  | { type: "next" }
  | { type: "previous" }
  | { type: "go"; index: number }
  | { type: "togglePlay" }
  | { type: "cycleSpeed" };

export function carouselReducer(s: CarouselState, a: CarouselAction): CarouselState {
  const wrap = (i: number) => ((i % s.count) + s.count) % s.count;
  switch (a.type) {
    case "next":
      return { ...s, index: wrap(s.index + 1) };
    case "previous":
      return { ...s, index: wrap(s.index - 1) };
    case "go":
      return { ...s, index: wrap(a.index) };
    case "togglePlay":
      return { ...s, playing: !s.playing };
    case "cycleSpeed":
      return { ...s, speed: (s.speed + 1) % SPEEDS.length };
  }
}

export function speedHint(speed: number): string {
  return `Vitesse : ${SPEEDS[speed]}s`;
}

/** The state and its dispatcher; while playing, one step forward every SPEEDS[speed] seconds. */
export function useCarousel(count: number) {
  const [state, dispatch] = useReducer(carouselReducer, { index: 0, count, playing: true, speed: 0 });
  useEffect(() => {
    if (!state.playing || count < 2) return;
    // Restarted by every move, so a chosen example stays a full period on screen.
    const t = setTimeout(() => dispatch({ type: "next" }), SPEEDS[state.speed] * 1000);
    return () => clearTimeout(t);
  }, [state.playing, state.speed, state.index, count]);
  return [state, dispatch] as const;
}
