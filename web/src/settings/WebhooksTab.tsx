import { type FormEvent, useState } from "react";
import { webhooksApi } from "../api/calls";
import { isUnauthorized } from "../api/request";
import type { Webhook, WebhookTestResult } from "../api/types";
import { AskButton } from "../components/AskButton";
import { ListView } from "./ListView";
import { SectionError, useSectionError } from "./sectionError";
import { useList } from "./useList";

const EVENTS = [
  ["task.completed", "Task completed"],
  ["task.uncompleted", "Task uncompleted"],
  ["month.digest", "Monthly digest (1st of month, 08:00 UTC)"],
] as const;

const INITIAL_EVENTS = ["task.completed", "task.uncompleted"];

/** Ticking appends, unticking removes: the list keeps the order in which events were ticked. */
export function toggleEvent(ticked: readonly string[], event: string): string[] {
  return ticked.includes(event) ? ticked.filter((e) => e !== event) : [...ticked, event];
}

export function testResultLine(result: WebhookTestResult): { ok: boolean; text: string } {
  if (result.ok) return { ok: true, text: `Test delivered (HTTP ${result.status})` };
  return { ok: false, text: `Test failed: ${result.error || `HTTP ${result.status}`}` };
}

function TestLine({ result }: { result: WebhookTestResult }) {
  const line = testResultLine(result);
  return (
    <p className={line.ok ? "form-success" : "form-error"} role="status">
      {line.text}
    </p>
  );
}

export function WebhooksTab() {
  const [error, fail, clearError] = useSectionError();
  const [list, setWebhooks] = useList(webhooksApi.list, (e) => fail(e, "Failed to load webhooks"));
  const [url, setUrl] = useState("");
  const [events, setEvents] = useState<string[]>(INITIAL_EVENTS);
  const [secret, setSecret] = useState("");
  const [busy, setBusy] = useState(false);
  const [testing, setTesting] = useState<number | null>(null);
  const [results, setResults] = useState<ReadonlyMap<number, WebhookTestResult>>(new Map());

  const setResult = (id: number, result: WebhookTestResult | undefined) =>
    setResults((map) => {
      const next = new Map(map);
      if (result) next.set(id, result);
      else next.delete(id);
      return next;
    });

  const create = async (event: FormEvent) => {
    event.preventDefault();
    clearError();
    if (events.length === 0) return fail(null, "Select at least one event");
    setBusy(true);
    try {
      const created = await webhooksApi.create({ url: url.trim(), events, secret: secret.trim() });
      setWebhooks((hooks) => [...hooks, created]);
      setUrl("");
      setSecret("");
      setEvents(INITIAL_EVENTS);
    } catch (e) {
      fail(e, "Failed to create webhook");
    }
    setBusy(false);
  };

  const test = async (hook: Webhook) => {
    setTesting(hook.id);
    setResult(hook.id, undefined);
    try {
      setResult(hook.id, await webhooksApi.test(hook.id));
    } catch (e) {
      if (isUnauthorized(e)) return fail(e, "");
      setResult(hook.id, { ok: false, error: e instanceof Error ? e.message : String(e) });
    }
    setTesting(null);
  };

  const remove = async (id: number) => {
    clearError();
    try {
      await webhooksApi.remove(id);
      setWebhooks((hooks) => hooks.filter((h) => h.id !== id));
    } catch (e) {
      fail(e, "Failed to delete webhook");
    }
  };

  return (
    <section className="settings-section" aria-labelledby="webhooks-title">
      <h2 id="webhooks-title">Webhooks</h2>
      <p className="muted small-text">
        POST a JSON payload to a URL when a task is completed or uncompleted. Optionally set a secret to verify the{" "}
        <code>X-Kelvra-Signature</code> header (HMAC-SHA256).
      </p>
      <SectionError message={error} />
      <form className="settings-form" onSubmit={(e) => void create(e)}>
        <label className="field">
          <span className="field-label">URL</span>
          <input
            type="url"
            required
            maxLength={2048}
            placeholder="https://example.com/hooks/kelvra"
            value={url}
            onChange={(e) => setUrl(e.target.value)}
          />
        </label>
        <fieldset className="field events">
          <legend className="field-label">Events</legend>
          {EVENTS.map(([value, label]) => (
            <label key={value} className="checkbox">
              <input
                type="checkbox"
                checked={events.includes(value)}
                onChange={() => setEvents((ticked) => toggleEvent(ticked, value))}
              />
              {label}
            </label>
          ))}
        </fieldset>
        <label className="field">
          <span className="field-label">
            Secret <span className="optional">(optional)</span>
          </span>
          <input
            type="text"
            maxLength={200}
            placeholder="signing secret"
            autoComplete="off"
            value={secret}
            onChange={(e) => setSecret(e.target.value)}
          />
        </label>
        <div className="form-actions">
          <button type="submit" className="primary" disabled={busy}>
            {busy ? "Creating…" : "Create webhook"}
          </button>
        </div>
      </form>
      <ListView state={list} empty="No webhooks yet.">
        {(hooks) => (
          <ul className="settings-list" aria-label="Webhooks">
            {hooks.map((hook) => (
              <li key={hook.id} className="settings-item">
                <div className="item-text">
                  <span className="item-title url">{hook.url}</span>
                  <span className="muted small-text">
                    {hook.events.split(",").join(" · ")} · Created {hook.created_at.slice(0, 10)}
                  </span>
                  {results.has(hook.id) && <TestLine result={results.get(hook.id)!} />}
                </div>
                <div className="item-actions">
                  <button
                    type="button"
                    className="small"
                    disabled={testing !== null}
                    onClick={() => void test(hook)}
                  >
                    {testing === hook.id ? "Testing…" : "Test"}
                  </button>
                  <AskButton label="Delete" question="Delete?" onYes={() => remove(hook.id)} />
                </div>
              </li>
            ))}
          </ul>
        )}
      </ListView>
    </section>
  );
}
