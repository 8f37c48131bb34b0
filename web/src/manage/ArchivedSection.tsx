import { useState } from "react";
import { tasksApi } from "../api/calls";
import type { Task } from "../api/types";
import { useApp } from "../app/AppContext";
import { Confirm } from "../components/Confirm";
import { dropEntry } from "../month/completionState";
import { TaskSummary } from "./TaskSummary";

/** The archive: loaded anew at each opening; tasks can be restored or deleted for good here. */
export function ArchivedSection() {
  const { month, setTasks, updateCompletions, handleError, showToast } = useApp();
  const [open, setOpen] = useState(false);
  const [loading, setLoading] = useState(false);
  const [archived, setArchived] = useState<Task[]>([]);
  const [deleting, setDeleting] = useState<number | null>(null);

  const toggle = async () => {
    if (open) return setOpen(false);
    setOpen(true);
    setLoading(true);
    setArchived([]);
    try {
      setArchived(await tasksApi.archived());
    } catch (error) {
      handleError(error);
    }
    setLoading(false);
  };

  const restoreTask = async (task: Task) => {
    try {
      await tasksApi.unarchive(task.id);
      setArchived((list) => list.filter((t) => t.id !== task.id));
      showToast("Task restored");
    } catch (error) {
      handleError(error);
    }
  };

  const deleteTask = async (task: Task) => {
    setDeleting(null);
    try {
      await tasksApi.remove(task.id);
      setArchived((list) => list.filter((t) => t.id !== task.id));
      setTasks((list) => list.filter((t) => t.id !== task.id));
      updateCompletions(month, (map) => dropEntry(map, task.id));
      showToast("Task deleted");
    } catch (error) {
      handleError(error);
    }
  };

  return (
    <section className="archived">
      <button type="button" className="section-toggle" aria-expanded={open} onClick={() => void toggle()}>
        <span aria-hidden="true">{open ? "▾" : "▸"}</span> Archived tasks
      </button>
      {open &&
        (loading ? (
          <p className="muted">Loading…</p>
        ) : archived.length === 0 ? (
          <p className="muted">No archived tasks.</p>
        ) : (
          <ul className="manage-list" aria-label="Archived tasks">
            {archived.map((task) => (
              <li key={task.id} className="manage-item">
                <TaskSummary task={task} withDates={false} />
                <div className="item-actions">
                  {deleting === task.id ? (
                    <Confirm
                      question="Delete permanently?"
                      yes="Yes"
                      no="No"
                      danger
                      onYes={() => void deleteTask(task)}
                      onNo={() => setDeleting(null)}
                    />
                  ) : (
                    <>
                      <button type="button" className="small" onClick={() => void restoreTask(task)}>
                        Restore
                      </button>
                      <button type="button" className="small danger-text" onClick={() => setDeleting(task.id)}>
                        Delete
                      </button>
                    </>
                  )}
                </div>
              </li>
            ))}
          </ul>
        ))}
    </section>
  );
}
