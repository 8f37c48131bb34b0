import { useState } from "react";
import { auth } from "../api/calls";
import type { User } from "../api/types";
import { AuthCard, errorText } from "./AuthCard";

export function SignInScreen({ onSignedIn }: { onSignedIn: (user: User) => void }) {
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  const submit = async () => {
    setError("");
    setBusy(true);
    try {
      onSignedIn(await auth.login(username, password));
    } catch (e) {
      setError(errorText(e, "Login failed"));
      setBusy(false);
    }
  };

  return (
    <AuthCard error={error} onSubmit={submit}>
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
          type="password"
          autoComplete="current-password"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
      </label>
      <button type="submit" className="primary wide" disabled={busy}>
        {busy ? "Signing in…" : "Sign in"}
      </button>
    </AuthCard>
  );
}
