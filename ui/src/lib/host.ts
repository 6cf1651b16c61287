// The one door to the native side: commands, events, dialogs.
// Temporary stand-in while the shell's bridge module is not in the tree:
// every command answers "Command X not found", events never fire.
export type HostKind = "window" | "browser";

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: { name: string; extensions: string[] }[];
}

export function invoke<T = unknown>(cmd: string, _args?: Record<string, unknown>): Promise<T> {
  return Promise.reject(`Command ${cmd} not found`);
}

export function listen<T>(_event: string, _handler: (payload: T) => void): () => void {
  return () => {};
}

export function hostKind(): HostKind {
  return "browser";
}

export const dialogs = {
  async openDialog(_opts: OpenDialogOptions): Promise<string | string[] | null> {
    const v = window.prompt(_opts.title ?? "Chemin");
    return v ? v : null;
  },
  async saveDialog(_opts: OpenDialogOptions): Promise<string | null> {
    return null;
  },
  async message(text: string, _opts?: unknown): Promise<void> {
    window.alert(text);
  },
  async confirm(text: string, _opts?: unknown): Promise<boolean> {
    return window.confirm(text);
  },
};
