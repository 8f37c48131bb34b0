import type { Settings, Task } from "../api/types";
import type { CompletionMap } from "./completionState";
import { typeOrder } from "../tasks/rules";

const byTitle = (a: Task, b: Task) => a.title.localeCompare(b.title);

/**
 * The month list's order: with completed_last "true" tasks that have any entry (done or skipped)
 * go last; then by task_sort ("default" keeps the server's order). Array.prototype.sort is stable,
 * so equal tasks keep the server's order.
 */
export function orderTasks(
  tasks: readonly Task[],
  completions: CompletionMap,
  settings: Pick<Settings, "task_sort" | "completed_last">,
): Task[] {
  const settledLast = settings.completed_last === "true";
  const bySort =
    settings.task_sort === "name"
      ? byTitle
      : settings.task_sort === "type"
        ? (a: Task, b: Task) => typeOrder(a.type) - typeOrder(b.type) || byTitle(a, b)
        : () => 0;
  return [...tasks].sort((a, b) => {
    if (settledLast) {
      const difference = Number(completions.has(a.id)) - Number(completions.has(b.id));
      if (difference !== 0) return difference;
    }
    return bySort(a, b);
  });
}
