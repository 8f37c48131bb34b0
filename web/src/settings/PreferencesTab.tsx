import { type FormEvent, useEffect, useState } from "react";
import { settingsApi } from "../api/calls";
import type { Settings } from "../api/types";
import { useApp } from "../app/AppContext";
import { knownSettings } from "../app/defaults";
import { formatMoney } from "../format/money";
import { currentMonth, monthLabel } from "../format/month";
import { CURRENCY_GROUPS, offersCurrency, SELECT_FIELDS } from "./choices";
import { useSectionError } from "./sectionError";

const SAVED_NOTE_MS = 30_000;

/**
 * Display preferences, saved together. The form holds only the fields changed from the saved
 * settings, so settings that arrive after the screen opened still show in every other field.
 */
export function PreferencesTab() {
  const { settings, setSettings } = useApp();
  const [edits, setEdits] = useState<Partial<Settings>>({});
  const [saving, setSaving] = useState(false);
  const [savedAt, setSavedAt] = useState("");
  const [error, fail, clearError] = useSectionError();

  // The theme button changes color_mode outside this form; the field follows it.
  useEffect(() => setEdits(({ color_mode: _followed, ...rest }) => rest), [settings.color_mode]);

  useEffect(() => {
    if (!savedAt) return;
    const timer = window.setTimeout(() => setSavedAt(""), SAVED_NOTE_MS);
    return () => window.clearTimeout(timer);
  }, [savedAt]);

  const draft: Settings = { ...settings, ...edits };
  const dirty = (Object.keys(edits) as (keyof Settings)[]).some((key) => edits[key] !== settings[key]);
  const set = (key: keyof Settings, value: string) => setEdits((e) => ({ ...e, [key]: value }));

  const save = async (event: FormEvent) => {
    event.preventDefault();
    setSaving(true);
    clearError();
    try {
      const saved = knownSettings(await settingsApi.put(draft));
      setSettings(saved);
      setEdits({});
      setSavedAt(new Date().toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" }));
    } catch (e) {
      fail(e, "Failed to save settings");
    }
    setSaving(false);
  };

  const status = dirty ? "Unsaved changes" : savedAt ? `Saved at ${savedAt}` : "";
  return (
    <section className="settings-section" aria-labelledby="preferences-title">
      <h2 id="preferences-title">Preferences</h2>
      {error && (
        <div className="error-bar" role="alert">
          <span>{error}</span>
          <button type="button" className="icon-button" title="Dismiss" aria-label="Dismiss error" onClick={clearError}>
            ✕
          </button>
        </div>
      )}
      <form className="settings-form" onSubmit={(e) => void save(e)}>
        <label className="field">
          <span className="field-label">Currency</span>
          <select value={draft.currency} onChange={(e) => set("currency", e.target.value)}>
            {!offersCurrency(draft.currency) && <option value={draft.currency}>{draft.currency}</option>}
            {CURRENCY_GROUPS.map((group) => (
              <optgroup key={group.label} label={group.label}>
                {group.choices.map(([value, label]) => (
                  <option key={value} value={value}>
                    {label}
                  </option>
                ))}
              </optgroup>
            ))}
          </select>
        </label>
        {SELECT_FIELDS.map((field) => (
          <label key={field.key} className="field">
            <span className="field-label">{field.label}</span>
            <select value={draft[field.key]} onChange={(e) => set(field.key, e.target.value)}>
              {field.choices.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          </label>
        ))}
        <p className="preview">
          <span className="muted">Preview</span>{" "}
          <span>
            {monthLabel(currentMonth(), draft.date_format)} · {formatMoney(1234.56, draft.currency, draft.number_format)}
          </span>
        </p>
        <div className="form-actions">
          <span className="muted small-text" role="status">
            {status}
          </span>
          <button type="submit" className="primary" disabled={!dirty || saving}>
            {saving ? (
              <>
                <span className="spinner" aria-hidden="true" /> Saving…
              </>
            ) : (
              "Save"
            )}
          </button>
        </div>
      </form>
    </section>
  );
}
