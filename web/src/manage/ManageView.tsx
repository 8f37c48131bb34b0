import { useState } from "react";
import { tasksApi } from "../api/calls";
import type { Task } from "../api/types";
import { useApp } from "../app/AppContext";
import { Confirm } from "../components/Confirm";
import { TASK_TYPES } from "../tasks/rules";
import { TaskForm } from "../taskform/TaskForm";
import { ArchivedSection } from "./ArchivedSection";
import { filterTasks } from "./filter";
import { TaskSummary } from "./TaskSummary";

/** "All Tasks": the selected month's tasks to edit or archive, plus the archive. */
export function ManageView() {
  const { tasks, setTasks, handleError, showToast } = useApp();
  const [query, setQuery] = useState("");
  const [type, setType] = useState("");
  const [editing, setEditing] = useState<Task | "new" | null>(null);
  const [archiving, setArchiving] = useState<number | null>(null);
  const shown = filterTasks(tasks, query, type);

  const archive = async (task: Task) => {
    setArchiving(null);
    try {
      await tasksApi.archive(task.id);
      setTasks((list) => list.filter((t) => t.id !== task.id));
      showToast("Task archived");
    } catch (error) {
      handleError(error);
    }
  };

  return (
    <section className="manage" aria-labelledby="manage-title">
      <div className="manage-head">
        <h2 id="manage-title">All Tasks</h2>
        <button type="button" className="primary" onClick={() => setEditing("new")}>
          + Add Task
        </button>
      </div>
      <input
        type="search"
        className="search"
        placeholder="Search tasks…"
        aria-label="Search tasks"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
      />
      <div className="type-filter" role="group" aria-label="Filter by type">
        {["", ...TASK_TYPES].map((option) => (
          <button
            key={option || "all"}
            type="button"
            className="chip"
            aria-pressed={type === option}
            onClick={() => setType(type === option ? "" : option)}
          >
            {option || "All"}
          </button>
        ))}
      </div>
      {tasks.length === 0 ? (
        <p className="muted">No tasks yet. Add one above.</p>
      ) : shown.length === 0 ? (
        <p className="muted">No tasks match your filter.</p>
      ) : (
        <ul className="manage-list" aria-label="Tasks">
          {shown.map((task) => (
            <li key={task.id} className="manage-item">
              <TaskSummary task={task} />
              <div className="item-actions">
                {archiving === task.id ? (
                  <Confirm
                    question="Archive?"
                    yes="Yes"
                    no="No"
                    onYes={() => void archive(task)}
                    onNo={() => setArchiving(null)}
                  />
                ) : (
                  <>
                    <button type="button" className="small" onClick={() => setEditing(task)}>
                      Edit
                    </button>
                    <button type="button" className="small" onClick={() => setArchiving(task.id)}>
                      Archive
                    </button>
                  </>
                )}
              </div>
            </li>
          ))}
        </ul>
      )}
      <ArchivedSection />
      {editing && <TaskForm task={editing === "new" ? null : editing} onClose={() => setEditing(null)} />}
    </section>
  );
}
