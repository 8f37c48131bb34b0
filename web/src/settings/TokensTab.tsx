import { type FormEvent, useEffect, useState } from "react";
import { tokensApi } from "../api/calls";
import { AskButton } from "../components/AskButton";
import { SectionError, useSectionError } from "./sectionError";
import { ListView } from "./ListView";
import { useList } from "./useList";

const datePart = (timestamp: string) => timestamp.slice(0, 10);
const COPIED_MS = 2000;

/** The one-time notice of a new token's text; nothing else keeps the text. */
function TokenNotice({ text, onDismiss }: { text: string; onDismiss: () => void }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = window.setTimeout(() => setCopied(false), COPIED_MS);
    return () => window.clearTimeout(timer);
  }, [copied]);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      setCopied(true);
    } catch {
      // Without clipboard access the text stays on screen to be copied by hand.
    }
  };
  return (
    <div className="token-notice" role="status">
      <p>Copy this token now — it will not be shown again.</p>
      <code className="token-text">{text}</code>
      <div className="item-actions">
        <button type="button" className="small" title="Copy to clipboard" onClick={() => void copy()}>
          {copied ? "Copied!" : "Copy"}
        </button>
        <button type="button" className="small" onClick={onDismiss}>
          Dismiss
        </button>
      </div>
    </div>
  );
}

export function TokensTab() {
  const [error, fail, clearError] = useSectionError();
  const [list, setTokens] = useList(tokensApi.list, (e) => fail(e, "Failed to load tokens"));
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState("");

  const create = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    clearError();
    try {
      const created = await tokensApi.create(name.trim());
      setTokens((tokens) => [created.token, ...tokens]);
      setName("");
      setNotice(created.plaintext);
    } catch (e) {
      fail(e, "Failed to create token");
    }
    setBusy(false);
  };

  const revoke = async (id: number) => {
    clearError();
    try {
      await tokensApi.revoke(id);
      setTokens((tokens) => tokens.filter((t) => t.id !== id));
      setNotice("");
    } catch (e) {
      fail(e, "Failed to revoke token");
    }
  };

  return (
    <section className="settings-section" aria-labelledby="tokens-title">
      <h2 id="tokens-title">API Tokens</h2>
      <SectionError message={error} />
      <form className="inline-form" onSubmit={(e) => void create(e)}>
        <input
          aria-label="Token name (optional)"
          placeholder="Token name (optional)"
          maxLength={100}
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
        <button type="submit" className="primary" disabled={busy}>
          {busy ? "Creating…" : "Create token"}
        </button>
      </form>
      {notice && <TokenNotice text={notice} onDismiss={() => setNotice("")} />}
      <ListView state={list} empty="No tokens yet.">
        {(tokens) => (
        <ul className="settings-list" aria-label="API tokens">
          {tokens.map((token) => (
            <li key={token.id} className="settings-item">
              <div className="item-text">
                <span className="item-title">{token.name || <em>unnamed</em>}</span>
                <span className="muted small-text">
                  Created {datePart(token.created_at)}
                  {token.last_used_at ? ` · Last used ${datePart(token.last_used_at)}` : ""}
                </span>
              </div>
              <AskButton label="Revoke" question="Revoke?" onYes={() => revoke(token.id)} />
            </li>
          ))}
        </ul>
        )}
      </ListView>
    </section>
  );
}
