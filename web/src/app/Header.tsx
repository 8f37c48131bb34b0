import type { ReactNode } from "react";
import type { User } from "../api/types";
import type { View } from "./routing";

/** The sticky application header; `children` is the month view's own row. */
export function Header({
  user,
  view,
  dark,
  navigate,
  onToggleTheme,
  onSignOut,
  children,
}: {
  user: User;
  view: View;
  dark: boolean;
  navigate: (view: View) => void;
  onToggleTheme: () => void;
  onSignOut: () => void;
  children?: ReactNode;
}) {
  const toggle = (target: View) => navigate(view === target ? "month" : target);
  return (
    <header className="app-header">
      <div className="header-bar">
        <h1 className="app-heading">
          <button type="button" className="app-title" onClick={() => navigate("month")}>
            Kelvra
          </button>
        </h1>
        <nav className="header-actions" aria-label="Application">
          <button
            type="button"
            className="icon-button"
            aria-label={dark ? "Switch to light mode" : "Switch to dark mode"}
            title="Toggle theme"
            onClick={onToggleTheme}
          >
            {dark ? "☀" : "☾"}
          </button>
          <button
            type="button"
            className="header-text-button"
            onClick={() => navigate(view === "month" ? "manage" : "month")}
          >
            {view === "month" ? "Manage" : "← Back"}
          </button>
          <button
            type="button"
            className="icon-button"
            aria-label="Reports"
            aria-pressed={view === "report"}
            onClick={() => toggle("report")}
          >
            📊
          </button>
          <button type="button" className="icon-button" aria-label="Settings" onClick={() => toggle("settings")}>
            ⚙
          </button>
          <button
            type="button"
            className="icon-button"
            aria-label={`Sign out (${user.username})`}
            title={`Sign out (${user.username})`}
            onClick={onSignOut}
          >
            ⏏
          </button>
        </nav>
      </div>
      {children}
    </header>
  );
}
