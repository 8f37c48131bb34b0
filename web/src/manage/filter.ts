import type { Task } from "../api/types";

/** Tasks whose title or description holds the trimmed query (any letter case), of the chosen type. */
export function filterTasks(tasks: readonly Task[], query: string, type: string): Task[] {
  const needle = query.trim().toLowerCase();
  return tasks.filter(
    (task) =>
      (type === "" || task.type === type) &&
      (needle === "" ||
        task.title.toLowerCase().includes(needle) ||
        task.description.toLowerCase().includes(needle)),
  );
}
