import { type FormEvent, useState } from "react";
import { usersApi } from "../api/calls";
import { useApp } from "../app/AppContext";
import { AskButton } from "../components/AskButton";
import { ListView } from "./ListView";
import { SectionError, useSectionError } from "./sectionError";
import { useList } from "./useList";

/** Accounts of the installation, for administrators; password rules are the server's. */
export function UsersTab() {
  const { user: me } = useApp();
  const [error, fail, clearError] = useSectionError();
  const [list, setUsers] = useList(usersApi.list, (e) => fail(e, "Failed to load users"));
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [isAdmin, setIsAdmin] = useState(false);
  const [busy, setBusy] = useState(false);

  const create = async (event: FormEvent) => {
    event.preventDefault();
    clearError();
    setBusy(true);
    try {
      const created = await usersApi.create({ username: username.trim(), password, is_admin: isAdmin });
      setUsers((users) => [...users, created]);
      setUsername("");
      setPassword("");
      setIsAdmin(false);
    } catch (e) {
      fail(e, "Failed to create user");
    }
    setBusy(false);
  };

  const remove = async (id: number) => {
    clearError();
    try {
      await usersApi.remove(id);
      setUsers((users) => users.filter((u) => u.id !== id));
    } catch (e) {
      fail(e, "Failed to delete user");
    }
  };

  return (
    <section className="settings-section" aria-labelledby="users-title">
      <h2 id="users-title">Users</h2>
      <SectionError message={error} />
      <form className="settings-form" onSubmit={(e) => void create(e)}>
        <div className="field-row">
          <label className="field">
            <span className="field-label">Username</span>
            <input
              required
              maxLength={64}
              autoComplete="off"
              value={username}
              onChange={(e) => setUsername(e.target.value)}
            />
          </label>
          <label className="field">
            <span className="field-label">Password</span>
            <input
              type="password"
              required
              autoComplete="new-password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </label>
        </div>
        <div className="form-actions">
          <label className="checkbox">
            <input type="checkbox" checked={isAdmin} onChange={(e) => setIsAdmin(e.target.checked)} />
            Admin
          </label>
          <button type="submit" className="primary" disabled={busy}>
            {busy ? "Creating…" : "Create user"}
          </button>
        </div>
      </form>
      <ListView state={list} empty="No users.">
        {(users) => (
          <ul className="settings-list" aria-label="Users">
            {users.map((account) => (
              <li key={account.id} className="settings-item">
                <div className="item-text">
                  <span className="item-title">
                    {account.username} {account.is_admin && <span className="badge role">admin</span>}
                  </span>
                  <span className="muted small-text">Joined {account.created_at.slice(0, 10)}</span>
                </div>
                {account.id !== me.id && (
                  <AskButton label="Delete" question="Delete?" onYes={() => remove(account.id)} />
                )}
              </li>
            ))}
          </ul>
        )}
      </ListView>
    </section>
  );
}
