import { type ReactNode, useEffect, useId, useRef } from "react";
import { focusableIn, trapTab } from "./focus";

// Locks the page behind the dialog in place and puts it back where it was on close.
function useScrollLock() {
  useEffect(() => {
    const { body } = document;
    const scrollY = window.scrollY;
    const saved = { position: body.style.position, top: body.style.top, width: body.style.width };
    body.style.position = "fixed";
    body.style.top = `-${scrollY}px`;
    body.style.width = "100%";
    return () => {
      Object.assign(body.style, saved);
      window.scrollTo(0, scrollY);
    };
  }, []);
}

/**
 * A modal dialog: focus starts on its first control and returns on close to the control that had
 * it; Tab cycles inside; Escape or a click on the backdrop calls onClose.
 */
export function Dialog({ title, onClose, children }: { title: string; onClose: () => void; children: ReactNode }) {
  const panel = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  useScrollLock();

  useEffect(() => {
    const opener = document.activeElement as HTMLElement | null;
    const container = panel.current;
    if (container) (focusableIn(container)[0] ?? container).focus();
    return () => opener?.focus();
  }, []);

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === "Escape") {
      event.stopPropagation();
      onCloseRef.current();
    } else if (panel.current) {
      trapTab(event, panel.current);
    }
  };

  return (
    <div
      className="dialog-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={panel}
        className="dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <h2 id={titleId} className="dialog-title">
          {title}
        </h2>
        {children}
      </div>
    </div>
  );
}
