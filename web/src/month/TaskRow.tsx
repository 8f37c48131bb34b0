import { useState } from "react";
import type { Completion, Task } from "../api/types";
import { Confirm } from "../components/Confirm";
import { TypeBadge } from "../components/TypeBadge";
import { defaultAmount, isMonetary } from "../tasks/rules";
import { AmountSlot } from "./AmountSlot";
import type { CompletionActions } from "./useCompletionActions";
import { NoteSlot } from "./NoteSlot";
import { ReceiptControls } from "./ReceiptControls";

export function TaskRow({
  task,
  entry,
  currency,
  actions,
}: {
  task: Task;
  entry: Completion | undefined;
  currency: string;
  actions: CompletionActions;
}) {
  const [askingUnmark, setAskingUnmark] = useState(false);
  const done = entry !== undefined && !entry.skipped;
  const skipped = entry?.skipped === true;
  const { title } = task;

  const pressCheck = () => {
    if (done && entry.receipt_file) return setAskingUnmark(!askingUnmark);
    void actions.toggle(task.id);
  };

  return (
    <li className={`task-row ${done ? "done" : skipped ? "skipped" : "open"}`}>
      <button
        type="button"
        className="check"
        aria-pressed={done}
        aria-label={done ? `Unmark "${title}"` : `Mark "${title}" as done`}
        onClick={pressCheck}
      >
        {done ? "✓" : skipped ? "—" : ""}
      </button>
      <div className="task-body">
        <div className="task-line">
          <span className="task-title">{title}</span>
          <TypeBadge type={task.type} />
          {!done && (
            <button
              type="button"
              className="link-button skip"
              aria-label={skipped ? `Un-skip "${title}" for this month` : `Skip "${title}" for this month`}
              onClick={() => void actions.skip(task.id)}
            >
              {skipped ? "un-skip" : "skip"}
            </button>
          )}
        </div>
        {askingUnmark && done && (
          <Confirm
            question="Removes attached receipt."
            yes="Unmark"
            no="Cancel"
            danger
            onYes={() => {
              setAskingUnmark(false);
              void actions.toggle(task.id);
            }}
            onNo={() => setAskingUnmark(false)}
          />
        )}
        {task.description && <p className="task-description">{task.description}</p>}
        {isMonetary(task.type) && !skipped && (
          <div className="payment-slot">
            <AmountSlot
              title={title}
              fallback={defaultAmount(task)}
              entry={entry}
              done={done}
              currency={currency}
              onSave={(amount) => actions.saveAmount(task.id, amount)}
            />
            {done && (
              <ReceiptControls
                title={title}
                receipt={entry.receipt_file}
                uploading={actions.uploading === task.id}
                onUpload={(file) => void actions.uploadReceipt(task.id, file)}
                onRemove={() => void actions.removeReceipt(task.id)}
              />
            )}
          </div>
        )}
        {done && (
          <div className="note-slot">
            <NoteSlot note={entry.note} onSave={(note) => actions.saveNote(task.id, note)} />
          </div>
        )}
      </div>
    </li>
  );
}
