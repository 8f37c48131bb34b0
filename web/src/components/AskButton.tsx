import { useEffect, useRef, useState } from "react";
import { Confirm } from "./Confirm";

/**
 * A button that opens a yes-or-no question in its place. Opening moves the focus to "Yes";
 * "No" or Escape closes the question and gives the focus back to the button. After "Yes" the
 * item usually disappears; when it stays (the action failed), the button takes the focus back.
 */
export function AskButton({
  label,
  question,
  onYes,
  className = "small danger-text",
}: {
  label: string;
  question: string;
  onYes: () => Promise<void> | void;
  className?: string;
}) {
  const [open, setOpen] = useState(false);
  const [returnFocus, setReturnFocus] = useState(false);
  const questionBox = useRef<HTMLSpanElement>(null);
  const button = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (open) questionBox.current?.querySelector("button")?.focus();
    else if (returnFocus) {
      button.current?.focus();
      setReturnFocus(false);
    }
  }, [open, returnFocus]);

  const close = () => {
    setOpen(false);
    setReturnFocus(true);
  };

  if (!open) {
    return (
      <button ref={button} type="button" className={className} onClick={() => setOpen(true)}>
        {label}
      </button>
    );
  }
  return (
    <span
      ref={questionBox}
      onKeyDown={(event) => {
        if (event.key === "Escape") close();
      }}
    >
      <Confirm
        question={question}
        yes="Yes"
        no="No"
        danger
        onYes={async () => {
          await onYes();
          close();
        }}
        onNo={close}
      />
    </span>
  );
}
