import { useCallback, useEffect, useState } from "react";

export type View = "month" | "manage" | "report" | "settings";

const PATHS: Record<View, string> = {
  month: "/",
  manage: "/manage",
  report: "/report",
  settings: "/settings",
};

export function viewFromPath(path: string): View {
  const found = (Object.keys(PATHS) as View[]).find((view) => view !== "month" && PATHS[view] === path);
  return found ?? "month";
}

/** The view follows the page path; changing it pushes a history entry, and back/forward follow. */
export function useRoute(): [View, (view: View) => void] {
  const [view, setView] = useState<View>(() => viewFromPath(window.location.pathname));

  useEffect(() => {
    const onPop = () => setView(viewFromPath(window.location.pathname));
    window.addEventListener("popstate", onPop);
    return () => window.removeEventListener("popstate", onPop);
  }, []);

  const navigate = useCallback((next: View) => {
    if (window.location.pathname !== PATHS[next]) window.history.pushState(null, "", PATHS[next]);
    setView(next);
  }, []);

  return [view, navigate];
}
