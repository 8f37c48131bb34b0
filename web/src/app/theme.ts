import { useEffect, useSyncExternalStore } from "react";
import type { ColorMode } from "../api/types";

const DARK_QUERY = "(prefers-color-scheme: dark)";

function subscribe(onChange: () => void) {
  const query = window.matchMedia(DARK_QUERY);
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}

const systemPrefersDark = () => window.matchMedia(DARK_QUERY).matches;

/**
 * Applies the palette of the colour mode to the root element and returns whether it is dark;
 * "system" keeps following the operating system's preference while the page is open.
 */
export function useTheme(mode: ColorMode): boolean {
  const systemDark = useSyncExternalStore(subscribe, systemPrefersDark);
  const dark = mode === "dark" || (mode === "system" && systemDark);
  useEffect(() => {
    document.documentElement.dataset.theme = dark ? "dark" : "light";
  }, [dark]);
  return dark;
}
