import { useMemo } from "react";
import { useApp } from "../app/AppContext";
import { orderTasks } from "./ordering";
import { TaskRow } from "./TaskRow";
import { useCompletionActions } from "./useCompletionActions";

/** The selected month's tasks, to tick, skip, pay and annotate. */
export function MonthView() {
  const { tasks, completions, settings, loaded, loading, navigate } = useApp();
  const actions = useCompletionActions();
  const ordered = useMemo(() => orderTasks(tasks, completions, settings), [tasks, completions, settings]);

  if (!loaded) return <p className="muted center">Loading…</p>;
  if (tasks.length === 0) {
    return (
      <div className={loading ? "empty loading" : "empty"} aria-busy={loading}>
        <p className="muted">No tasks yet.</p>
        <button type="button" className="primary" onClick={() => navigate("manage")}>
          + Add Tasks
        </button>
      </div>
    );
  }
  return (
    <ul className={loading ? "task-list loading" : "task-list"} aria-busy={loading} aria-label="Tasks of the month">
      {ordered.map((task) => (
        <TaskRow
          key={task.id}
          task={task}
          entry={completions.get(task.id)}
          currency={settings.currency}
          actions={actions}
        />
      ))}
    </ul>
  );
}
