// A callback that keeps one identity for the life of a component and always runs the latest function
// it was given: a memoised pane or row receiving it is not redrawn because its parent was.
import { useCallback, useRef } from "react";

export function useStable<A extends unknown[], R>(f: (...args: A) => R): (...args: A) => R {
  const latest = useRef(f);
  latest.current = f;
  return useCallback((...args: A) => latest.current(...args), []);
}
