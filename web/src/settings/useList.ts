import { type Dispatch, type SetStateAction, useEffect, useState } from "react";

export type ListState<T> = { items: T[] | null; failed: boolean };

/**
 * Loads a tab's list once, when the settings screen opens. `items` is null while loading; a
 * failure goes to `onFailure` and leaves `failed` set, so the tab shows neither "Loading…" nor an
 * empty list.
 */
export function useList<T>(
  load: () => Promise<T[]>,
  onFailure: (error: unknown) => void,
): [ListState<T>, Dispatch<SetStateAction<T[]>>] {
  const [items, setItems] = useState<T[] | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    load().then(setItems, (error: unknown) => {
      setFailed(true);
      onFailure(error);
    });
    // Once per opening of the screen: the loader and handler are fixed for the tab's life.
  }, []);
  const update: Dispatch<SetStateAction<T[]>> = (change) =>
    setItems((list) => (typeof change === "function" ? change(list ?? []) : change));
  return [{ items, failed }, update];
}
