import { type FormEvent, useState } from "react";
import { passwordApi } from "../api/calls";
import { SectionError, useSectionError } from "./sectionError";

const MIN_LENGTH = 8;

export function PasswordTab() {
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [shown, setShown] = useState(false);
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState(false);
  const [error, fail, clearError] = useSectionError();

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setDone(false);
    clearError();
    if (next !== confirm) return fail(null, "New passwords do not match");
    if (next.length < MIN_LENGTH) return fail(null, "New password must be at least 8 characters");
    setBusy(true);
    try {
      await passwordApi.change(current, next);
      setCurrent("");
      setNext("");
      setConfirm("");
      setDone(true);
    } catch (e) {
      fail(e, "Failed to change password");
    }
    setBusy(false);
  };

  const type = shown ? "text" : "password";
  return (
    <section className="settings-section" aria-labelledby="password-title">
      <h2 id="password-title">Change Password</h2>
      <form className="settings-form" onSubmit={(e) => void submit(e)}>
        <label className="field">
          <span className="field-label">Current password</span>
          <input
            type={type}
            autoComplete="current-password"
            value={current}
            onChange={(e) => setCurrent(e.target.value)}
          />
        </label>
        <label className="field">
          <span className="field-label">New password</span>
          <input type={type} autoComplete="new-password" value={next} onChange={(e) => setNext(e.target.value)} />
        </label>
        <label className="field">
          <span className="field-label">Confirm new password</span>
          <input
            type={type}
            autoComplete="new-password"
            value={confirm}
            onChange={(e) => setConfirm(e.target.value)}
          />
        </label>
        <label className="checkbox">
          <input type="checkbox" checked={shown} onChange={(e) => setShown(e.target.checked)} />
          Show passwords
        </label>
        <SectionError message={error} />
        {done && (
          <p className="form-success" role="status">
            Password updated.
          </p>
        )}
        <div className="form-actions">
          <button type="submit" className="primary" disabled={busy}>
            {busy ? "Saving…" : "Update password"}
          </button>
        </div>
      </form>
    </section>
  );
}
