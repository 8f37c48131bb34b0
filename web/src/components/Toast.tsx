import { useEffect, useState } from "react";

export interface ToastMessage {
  text: string;
  /** Tells two equal texts apart, so a repeated toast restarts its timers. */
  id: number;
}

const FADE_AFTER_MS = 2000;
const GONE_AFTER_MS = 2500;

/** A short confirmation in the bottom status area: fades after 2 s, gone after 2.5 s. */
export function Toast({ toast, onGone }: { toast: ToastMessage | null; onGone: () => void }) {
  const [fading, setFading] = useState(false);

  useEffect(() => {
    if (!toast) return;
    setFading(false);
    const fade = window.setTimeout(() => setFading(true), FADE_AFTER_MS);
    const gone = window.setTimeout(onGone, GONE_AFTER_MS);
    return () => {
      window.clearTimeout(fade);
      window.clearTimeout(gone);
    };
  }, [toast, onGone]);

  return (
    <div className="toast-area" role="status" aria-live="polite">
      {toast && (
        <div key={toast.id} className={fading ? "toast fading" : "toast"}>
          {toast.text}
        </div>
      )}
    </div>
  );
}
