import { useState } from "react";

const NOTE_LIMIT = 1000;

/** The note of a done month: shown as a button that opens a two-line editor. */
export function NoteSlot({ note, onSave }: { note: string; onSave: (note: string) => Promise<boolean> }) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState("");

  if (!editing) {
    const open = () => {
      setText(note);
      setEditing(true);
    };
    return note ? (
      <button type="button" className="note-button" title="Edit note" onClick={open}>
        {note}
      </button>
    ) : (
      <button type="button" className="link-button" onClick={open}>
        + add note
      </button>
    );
  }

  const save = async () => {
    if (await onSave(text.trim())) setEditing(false);
  };
  return (
    <span className="note-editor">
      <textarea
        autoFocus
        rows={2}
        maxLength={NOTE_LIMIT}
        placeholder="Add a note…"
        aria-label="Completion note"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
            e.preventDefault();
            void save();
          } else if (e.key === "Escape") {
            setEditing(false);
          }
        }}
      />
      <span className="note-actions">
        <button type="button" className="icon-button" title="Save (Ctrl+Enter)" aria-label="Save note" onClick={() => void save()}>
          ✓
        </button>
        <button type="button" className="icon-button" title="Cancel (Escape)" aria-label="Cancel note" onClick={() => setEditing(false)}>
          ✕
        </button>
      </span>
    </span>
  );
}
