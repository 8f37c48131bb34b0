export type TabId = "preferences" | "password" | "tokens" | "webhooks" | "users" | "audit";

export interface Tab {
  id: TabId;
  label: string;
  adminOnly: boolean;
}

export const TABS: readonly Tab[] = [
  { id: "preferences", label: "Preferences", adminOnly: false },
  { id: "password", label: "Password", adminOnly: false },
  { id: "tokens", label: "API Tokens", adminOnly: false },
  { id: "webhooks", label: "Webhooks", adminOnly: false },
  { id: "users", label: "Users", adminOnly: true },
  { id: "audit", label: "Audit", adminOnly: true },
];

export function tabsFor(isAdmin: boolean): Tab[] {
  return TABS.filter((tab) => isAdmin || !tab.adminOnly);
}

/** The tab a URL fragment ("#tokens") names when this user has it, else Preferences. */
export function tabFromFragment(fragment: string, isAdmin: boolean): TabId {
  const wanted = fragment.replace(/^#/, "");
  return tabsFor(isAdmin).find((tab) => tab.id === wanted)?.id ?? "preferences";
}
