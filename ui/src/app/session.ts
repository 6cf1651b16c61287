// The workspace this page works on, fixed once start-up has chosen it.
import { createContext, useContext } from "react";
import type { AppPaths } from "../lib/settings";

export interface Session {
  root: string;
  configRoot: string;
  appPaths: AppPaths | null;
  /** Opens a screen by id. */
  navigate: (id: string) => void;
  /** Opens the bug-report dialog. */
  reportBug: () => void;
  /** Current screen id. */
  mode: string;
}

export const SessionContext = createContext<Session | null>(null);

export function useSession(): Session {
  const s = useContext(SessionContext);
  if (!s) throw new Error("session missing");
  return s;
}
