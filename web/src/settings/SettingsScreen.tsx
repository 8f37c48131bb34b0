import "./settings.css";
import { type KeyboardEvent, useEffect, useRef, useState } from "react";
import { useApp } from "../app/AppContext";
import { AuditTab } from "./AuditTab";
import { PasswordTab } from "./PasswordTab";
import { PreferencesTab } from "./PreferencesTab";
import { type TabId, tabFromFragment, tabsFor } from "./tabs";
import { TokensTab } from "./TokensTab";
import { UsersTab } from "./UsersTab";
import { WebhooksTab } from "./WebhooksTab";

const PANELS: Record<TabId, () => React.JSX.Element> = {
  preferences: PreferencesTab,
  password: PasswordTab,
  tokens: TokensTab,
  webhooks: WebhooksTab,
  users: UsersTab,
  audit: AuditTab,
};

/**
 * Every panel is built when the screen opens, so each tab's list is asked for once per opening;
 * the selected tab lives in the URL fragment, rewritten in place.
 */
export function SettingsScreen() {
  const { user } = useApp();
  const tabs = tabsFor(user.is_admin);
  const [selected, setSelected] = useState<TabId>(() => tabFromFragment(window.location.hash, user.is_admin));
  const tabButtons = useRef(new Map<TabId, HTMLButtonElement>());

  useEffect(() => {
    const { pathname, search } = window.location;
    window.history.replaceState(window.history.state, "", `${pathname}${search}#${selected}`);
  }, [selected]);

  // Arrow keys, Home and End move along the tab list, as in any tab strip.
  const onKeyDown = (event: KeyboardEvent) => {
    const index = tabs.findIndex((tab) => tab.id === selected);
    const moves: Record<string, number> = { ArrowRight: index + 1, ArrowLeft: index - 1, Home: 0, End: tabs.length - 1 };
    if (!(event.key in moves)) return;
    event.preventDefault();
    const next = tabs[(moves[event.key] + tabs.length) % tabs.length].id;
    setSelected(next);
    tabButtons.current.get(next)?.focus();
  };

  return (
    <div className="settings">
      <h1 className="screen-title">Settings</h1>
      <div className="tab-list" role="tablist" aria-label="Settings sections" onKeyDown={onKeyDown}>
        {tabs.map((tab) => (
          <button
            key={tab.id}
            ref={(element) => {
              if (element) tabButtons.current.set(tab.id, element);
            }}
            type="button"
            role="tab"
            id={`tab-${tab.id}`}
            aria-selected={tab.id === selected}
            aria-controls={`panel-${tab.id}`}
            tabIndex={tab.id === selected ? 0 : -1}
            className="tab"
            onClick={() => setSelected(tab.id)}
          >
            {tab.label}
          </button>
        ))}
      </div>
      {tabs.map((tab) => {
        const Panel = PANELS[tab.id];
        return (
          <div
            key={tab.id}
            role="tabpanel"
            id={`panel-${tab.id}`}
            aria-labelledby={`tab-${tab.id}`}
            hidden={tab.id !== selected}
            className="panel tab-panel"
          >
            <Panel />
          </div>
        );
      })}
    </div>
  );
}
