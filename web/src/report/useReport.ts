import { useEffect, useRef, useState } from "react";
import { reportApi } from "../api/calls";
import { isUnauthorized } from "../api/request";
import type { ReportReply, YearMonth } from "../api/types";

export type ReportLoad = { state: "loading" } | { state: "failed"; message: string } | { state: "ready"; reply: ReportReply };

/**
 * The report reply for the anchor month. Replies are kept per anchor for as long as the calling
 * screen stays mounted, so returning to a month asks nothing; a reply for a month that is no longer
 * selected is kept but not shown. A 401 goes to `onUnauthorized`.
 */
export function useReport(anchor: YearMonth, onUnauthorized: (error: unknown) => void): ReportLoad {
  const cache = useRef(new Map<YearMonth, ReportReply>());
  const [load, setLoad] = useState<ReportLoad & { anchor?: YearMonth }>({ state: "loading" });

  useEffect(() => {
    const cached = cache.current.get(anchor);
    if (cached) {
      setLoad({ state: "ready", reply: cached, anchor });
      return;
    }
    let current = true;
    setLoad({ state: "loading", anchor });
    reportApi.get(anchor).then(
      (reply) => {
        cache.current.set(anchor, reply);
        if (current) setLoad({ state: "ready", reply, anchor });
      },
      (error: unknown) => {
        if (!current) return;
        if (isUnauthorized(error)) onUnauthorized(error);
        setLoad({ state: "failed", message: error instanceof Error ? error.message : String(error), anchor });
      },
    );
    return () => {
      current = false;
    };
  }, [anchor, onUnauthorized]);

  // Until the effect has run for a new anchor, the previous month's reply must not show.
  return load.anchor === anchor ? load : { state: "loading" };
}
