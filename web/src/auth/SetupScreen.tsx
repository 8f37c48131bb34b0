import { useState } from "react";
import { auth } from "../api/calls";
import type { User } from "../api/types";
import { AuthCard, errorText } from "./AuthCard";

const MIN_PASSWORD = 8;

/** The first-start screen that creates the administrator account. */
export function SetupScreen({ onSignedIn }: { onSignedIn: (user: User) => void }) {
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [show, setShow] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  const submit = async () => {
    if (password !== confirm) return setError("Passwords do not match");
    if (password.length < MIN_PASSWORD) return setError("Password must be at least 8 characters");
    setError("");
    setBusy(true);
    try {
      onSignedIn(await auth.setup(username.trim(), password));
    } catch (e) {
      setError(errorText(e, "Setup failed"));
      setBusy(false);
    }
  };

  const passwordType = show ? "text" : "password";
  return (
    <AuthCard lead="Welcome! Create your admin account to get started." error={error} onSubmit={submit}>
      <label className="field">
        <span className="field-label">Username</span>
        <input
          autoFocus
          required
          autoComplete="username"
          value={username}
          onChange={(e) => setUsername(e.target.value)}
        />
      </label>
      <label className="field">
        <span className="field-label">Password</span>
        <input
          required
          type={passwordType}
          autoComplete="new-password"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
      </label>
      <label className="field">
        <span className="field-label">Confirm password</span>
        <input
          required
          type={passwordType}
          autoComplete="new-password"
          value={confirm}
          onChange={(e) => setConfirm(e.target.value)}
        />
      </label>
      <label className="checkbox">
        <input type="checkbox" checked={show} onChange={(e) => setShow(e.target.checked)} />
        Show passwords
      </label>
      <button type="submit" className="primary wide" disabled={busy}>
        {busy ? "Creating account…" : "Create account"}
      </button>
    </AuthCard>
  );
}
