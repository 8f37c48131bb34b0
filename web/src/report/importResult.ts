import type { ImportResult } from "../api/types";

/** "Imported: 3 created, 1 updated, 1 new task created." — the task part only when tasks were made. */
export function importResultText(result: ImportResult): string {
  const base = `Imported: ${result.completions_created} created, ${result.completions_updated} updated`;
  if (result.tasks_created <= 0) return `${base}.`;
  const noun = result.tasks_created === 1 ? "new task" : "new tasks";
  return `${base}, ${result.tasks_created} ${noun} created.`;
}
