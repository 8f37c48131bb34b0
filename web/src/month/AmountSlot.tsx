import { useState } from "react";
import type { Completion } from "../api/types";
import { isDecimalNumber } from "../tasks/rules";

/**
 * The amount of a monetary task for the month: the completion's own amount, else the default,
 * shown exactly as stored. Only a done task's amount can be overridden.
 */
export function AmountSlot({
  title,
  fallback,
  entry,
  done,
  currency,
  onSave,
}: {
  title: string;
  fallback: string;
  entry: Completion | undefined;
  done: boolean;
  currency: string;
  onSave: (amount: string) => Promise<boolean>;
}) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState("");
  const [invalid, setInvalid] = useState(false);
  const own = entry?.amount ?? "";
  const shown = own || fallback;

  if (!editing) {
    if (!shown && !entry) return null;
    return (
      <button
        type="button"
        className="amount-button"
        disabled={!done}
        title={done ? "Click to override for this month" : "Mark task as done to edit amount"}
        onClick={() => {
          setText(shown);
          setInvalid(false);
          setEditing(true);
        }}
      >
        {shown ? currency + shown : "—"}
        {own && <span className="badge custom">custom</span>}
      </button>
    );
  }

  const save = async () => {
    const trimmed = text.trim();
    if (trimmed !== "" && !isDecimalNumber(trimmed)) return setInvalid(true);
    if (await onSave(trimmed)) setEditing(false);
  };

  return (
    <span className="amount-editor">
      <span className="currency" aria-hidden="true">
        {currency}
      </span>
      <input
        autoFocus
        inputMode="decimal"
        className="amount-input"
        aria-label={`Amount paid for "${title}"`}
        aria-invalid={invalid}
        placeholder={fallback || "0.00"}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          setInvalid(false);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            void save();
          } else if (e.key === "Escape") {
            setEditing(false);
          }
        }}
      />
      <button type="button" className="icon-button" title="Save" aria-label="Save" onClick={() => void save()}>
        ✓
      </button>
      <button type="button" className="icon-button" title="Cancel" aria-label="Cancel" onClick={() => setEditing(false)}>
        ✕
      </button>
      {invalid && (
        <span className="field-error" role="alert">
          Enter a valid number
        </span>
      )}
    </span>
  );
}
