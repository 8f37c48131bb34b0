import { type FormEvent, type ReactNode, useId, useState } from "react";
import { tasksApi } from "../api/calls";
import type { Task, TaskType } from "../api/types";
import { useApp } from "../app/AppContext";
import { Dialog } from "../components/Dialog";
import { MonthPicker } from "../components/MonthPicker";
import { isMonetary } from "../tasks/rules";
import { type Checked, checkTaskFields, EMPTY_FIELDS, fieldsOf, type TaskFields } from "./taskInput";

const TYPE_OPTIONS: [TaskType, string][] = [
  ["", "— none —"],
  ["payment", "Payment"],
  ["subscription", "Subscription"],
  ["bill", "Bill"],
  ["reminder", "Reminder"],
];

const INTERVAL_OPTIONS: [number, string][] = [
  [1, "Monthly"],
  [2, "Bimestral (every 2 months)"],
  [3, "Trimestral (every 3 months)"],
  [6, "Semestral (every 6 months)"],
  [12, "Annual"],
];

/** A labelled control; the label points at the control so that a choice's text stays out of its name. */
function Field({ id, label, optional = false, children }: { id: string; label: string; optional?: boolean; children: ReactNode }) {
  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>
        {label}
        {optional && <span className="optional"> (optional)</span>}
      </label>
      {children}
    </div>
  );
}

/** The dialog that creates a task, or edits `task`. */
export function TaskForm({ task, onClose }: { task: Task | null; onClose: () => void }) {
  const { settings, setTasks, handleError, showToast } = useApp();
  const [fields, setFields] = useState<TaskFields>(() => (task ? fieldsOf(task) : EMPTY_FIELDS));
  const [problem, setProblem] = useState<Extract<Checked, { kind: "invalid" }> | null>(null);
  const [saving, setSaving] = useState(false);
  const id = useId();
  const set = <K extends keyof TaskFields>(key: K, value: TaskFields[K]) => {
    setFields((current) => ({ ...current, [key]: value }));
    setProblem(null);
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const checked = checkTaskFields(fields);
    if (checked.kind === "blank") return;
    if (checked.kind === "invalid") return setProblem(checked);
    setSaving(true);
    try {
      if (task) {
        const updated = await tasksApi.update(task.id, checked.input);
        setTasks((list) => list.map((t) => (t.id === updated.id ? updated : t)));
        showToast("Task updated");
      } else {
        const created = await tasksApi.create(checked.input);
        setTasks((list) => [...list, created]);
        showToast("Task created");
      }
      onClose();
    } catch (error) {
      handleError(error);
      setSaving(false);
    }
  };

  const amountError = problem?.field === "amount" ? problem.message : "";
  const datesError = problem?.field === "dates" ? problem.message : "";
  return (
    <Dialog title={task ? "Edit Task" : "New Task"} onClose={onClose}>
      <form className="task-form" onSubmit={submit}>
        <Field id={`${id}-title`} label="Title">
          <input
            id={`${id}-title`}
            required
            placeholder="Task name"
            value={fields.title}
            onChange={(e) => set("title", e.target.value)}
          />
        </Field>
        <Field id={`${id}-description`} label="Description" optional>
          <input
            id={`${id}-description`}
            placeholder="Optional details"
            value={fields.description}
            onChange={(e) => set("description", e.target.value)}
          />
        </Field>
        <Field id={`${id}-type`} label="Type" optional>
          <select id={`${id}-type`} value={fields.type} onChange={(e) => set("type", e.target.value as TaskType)}>
            {TYPE_OPTIONS.map(([value, text]) => (
              <option key={value} value={value}>
                {text}
              </option>
            ))}
          </select>
        </Field>
        {isMonetary(fields.type) && (
          <Field id={`${id}-amount`} label="Amount" optional>
            <span className="amount-field">
              <span className="currency" aria-hidden="true">
                {settings.currency}
              </span>
              <input
                id={`${id}-amount`}
                inputMode="decimal"
                placeholder="0.00"
                aria-invalid={amountError !== ""}
                aria-describedby={amountError ? `${id}-amount-error` : undefined}
                value={fields.amount}
                onChange={(e) => set("amount", e.target.value)}
              />
            </span>
            {amountError && (
              <span id={`${id}-amount-error`} className="field-error" role="alert">
                {amountError}
              </span>
            )}
          </Field>
        )}
        <div className="field-row">
          <div className="field">
            <span className="field-label" aria-hidden="true">
              Start date
              <span className="optional"> (optional)</span>
            </span>
            <MonthPicker label="Start date" value={fields.startDate} onChange={(m) => set("startDate", m)} />
          </div>
          <div className="field">
            <span className="field-label" aria-hidden="true">
              End date
              <span className="optional"> (optional)</span>
            </span>
            <MonthPicker label="End date" value={fields.endDate} onChange={(m) => set("endDate", m)} />
          </div>
        </div>
        {datesError && (
          <p className="field-error" role="alert">
            {datesError}
          </p>
        )}
        <Field id={`${id}-interval`} label="Recurrence">
          <select
            id={`${id}-interval`}
            value={fields.interval}
            onChange={(e) => set("interval", Number(e.target.value))}
          >
            {INTERVAL_OPTIONS.map(([value, text]) => (
              <option key={value} value={value}>
                {text}
              </option>
            ))}
          </select>
        </Field>
        <div className="dialog-actions">
          <button type="button" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="primary" disabled={saving}>
            {saving ? "Saving…" : "Save"}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
