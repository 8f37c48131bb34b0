import type { ReactNode } from "react";
import type { ListState } from "./useList";

/** "Loading…" until the list arrives, the empty text for no items, nothing after a failure. */
export function ListView<T>({
  state,
  empty,
  children,
}: {
  state: ListState<T>;
  empty: string;
  children: (items: T[]) => ReactNode;
}) {
  if (state.failed) return null;
  if (state.items === null) return <p className="muted">Loading…</p>;
  if (state.items.length === 0) return <p className="muted">{empty}</p>;
  return children(state.items);
}
