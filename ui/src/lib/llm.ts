// The chat-model arguments of a command: the chosen provider, its key from the desktop's secret
// store (left out when none is kept) and the model chosen for it.
import { call } from "./invoke";
import type { LlmPrefs } from "./prefs";

export async function chatModelArgs(llm: Pick<LlmPrefs, "llmProvider" | "llmModels">): Promise<Record<string, unknown>> {
  const provider = llm.llmProvider;
  let apiKey: string | null = null;
  try {
    apiKey = await call<string | null>("plugin:credentials|get", { provider });
  } catch {
    apiKey = null;
  }
  const args: Record<string, unknown> = { provider };
  if (apiKey) args.apiKey = apiKey;
  const model = llm.llmModels[provider];
  if (model) args.model = model;
  return args;
}
