import { useCallback, useEffect, useState } from "react";
import { Icon } from "../../app/icons";
import { call, errorText, userMessage } from "../../lib/invoke";
import { notify } from "../../lib/notices";
import { setPref, usePrefs } from "../../lib/store";
import { Card, Switch } from "./fields";
import { PROVIDERS } from "../../lib/tables";

export interface ProviderInfo {
  id: string;
  name: string;
  requiresApiKey: boolean;
  defaultModel: string;
  availableModels?: string[];
}

export const BUILTIN_PROVIDERS: ProviderInfo[] = PROVIDERS.map((p) => ({ ...p }));

export function LlmTab() {
  const llm = usePrefs((p) => p.llm);
  const [providers, setProviders] = useState<ProviderInfo[]>(BUILTIN_PROVIDERS);
  const [key, setKey] = useState("");
  const [storedKey, setStoredKey] = useState("");
  const [show, setShow] = useState(false);
  const [testing, setTesting] = useState(false);
  const [models, setModels] = useState<string[]>([]);
  const [listing, setListing] = useState(false);

  const loadProviders = useCallback(async (manual: boolean) => {
    try {
      const list = await call<ProviderInfo[]>("get_available_providers");
      if (Array.isArray(list) && list.length > 0) setProviders(list);
    } catch (e) {
      if (manual) notify("error", "Impossible de lire la liste des fournisseurs", userMessage(e));
    }
  }, []);
  useEffect(() => void loadProviders(false), [loadProviders]);

  const provider = providers.find((p) => p.id === llm.llmProvider) ?? providers[0];
  const needsKey = provider?.requiresApiKey ?? true;

  useEffect(() => {
    setModels([]);
    setKey("");
    setStoredKey("");
    if (!provider) return;
    call<string | null>("plugin:credentials|get", { provider: provider.id }).then(
      (k) => {
        setKey(k ?? "");
        setStoredKey(k ?? "");
      },
      () => {},
    );
  }, [provider?.id]);

  async function saveKey() {
    if (!provider || key === storedKey) return;
    try {
      // Without a reachable keyring the key is kept in memory until the program closes: a text says so.
      let notRemembered: unknown = null;
      if (key.trim() === "") await call("plugin:credentials|delete", { provider: provider.id });
      else notRemembered = await call("plugin:credentials|set", { provider: provider.id, key: key.trim() });
      setStoredKey(key.trim());
      if (typeof notRemembered === "string") notify("warning", "Clé API gardée pour cette session", notRemembered, 10000);
      else notify("success", "Clé API enregistrée dans le trousseau du système");
    } catch (e) {
      notify("error", "Impossible d'enregistrer la clé API", userMessage(e));
    }
  }

  async function test() {
    if (!provider) return;
    if (needsKey && key.trim() === "") {
      notify("warning", "Clé API manquante");
      return;
    }
    setTesting(true);
    try {
      // The check uses the chosen model: a key without access to the default model is still a good key.
      const chosen = (llm.llmModels[provider.id] ?? "").trim();
      const ok = await call<boolean>("test_api_key", { provider: provider.id, apiKey: key.trim(), ...(chosen ? { model: chosen } : {}) });
      if (ok) notify("success", "Connexion réussie");
      else notify("error", "Clé API invalide");
    } catch (e) {
      notify("error", "Erreur de connexion", userMessage(e));
    } finally {
      setTesting(false);
    }
  }

  async function listModels() {
    if (!provider) return;
    if (needsKey && key.trim() === "") {
      notify("warning", "Clé API manquante");
      return;
    }
    setListing(true);
    try {
      const args: Record<string, unknown> = { provider: provider.id };
      if (key.trim()) args.apiKey = key.trim();
      const list = await call<string[]>("list_provider_models", args);
      setModels(Array.isArray(list) ? list : []);
    } catch (e) {
      notify("error", "Impossible de lister les modèles", errorText(e));
    } finally {
      setListing(false);
    }
  }

  const model = provider ? (llm.llmModels[provider.id] ?? "") : "";
  const setModel = (m: string) => provider && setPref("llm", { llmModels: { ...llm.llmModels, [provider.id]: m } });

  return (
    <>
      <Card
        title="Fournisseur"
        actions={
          <button className="btn small" onClick={() => loadProviders(true)}>
            Actualiser
          </button>
        }
      >
        <label className="field">
          <span>Fournisseur de modèle</span>
          <select value={provider?.id ?? ""} onChange={(e) => setPref("llm", { llmProvider: e.target.value })}>
            {providers.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
        </label>
        {provider?.id === "ollama" && <p className="muted">Ollama demande un serveur local sur le port 11434.</p>}
      </Card>

      {needsKey && (
        <Card title="Clé API" desc="La clé est conservée dans le trousseau sécurisé du système, une par fournisseur ; elle n'est jamais écrite dans les fichiers de configuration.">
          <div className="row">
            <input aria-label="Clé API" type={show ? "text" : "password"} value={key} autoComplete="off" placeholder="Clé API" onChange={(e) => setKey(e.target.value)} onBlur={saveKey} />
            <button className="btn" aria-label={show ? "Masquer la clé" : "Afficher la clé"} onClick={() => setShow(!show)}>
              <Icon name="eye" size={16} />
            </button>
            <button className="btn" disabled={testing} onClick={test}>
              {testing ? "Test…" : "Tester"}
            </button>
          </div>
        </Card>
      )}

      <Card title="Modèle" desc={`Laissez vide pour le modèle par défaut du fournisseur${provider ? ` (${provider.defaultModel})` : ""}.`}>
        <div className="row">
          <input aria-label="Modèle" placeholder={provider?.defaultModel} value={model} onChange={(e) => setModel(e.target.value)} list="llm-models" />
          <datalist id="llm-models">
            {[...models, ...(provider?.availableModels ?? [])].map((m) => (
              <option key={m} value={m} />
            ))}
          </datalist>
          <button className="btn" disabled={listing} onClick={listModels}>
            {listing ? "Chargement…" : "Lister les modèles disponibles"}
          </button>
        </div>
        {models.length > 0 && (
          <div className="chips">
            {models.map((m) => (
              <button key={m} className="chip btn small" onClick={() => setModel(m)}>
                {m}
              </button>
            ))}
          </div>
        )}
      </Card>

      <Card title="Notifications IA">
        <Switch label="Afficher les actions IA en cours" checked={llm.aiNotificationsEnabled} onChange={(v) => setPref("llm", { aiNotificationsEnabled: v })} />
        <Switch label="Déplier automatiquement la liste des actions" checked={llm.aiNotificationsAutoExpand} onChange={(v) => setPref("llm", { aiNotificationsAutoExpand: v })} />
      </Card>
    </>
  );
}
