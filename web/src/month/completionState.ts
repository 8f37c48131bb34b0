// The optimistic changes of ticking and skipping, as pure steps on the month's completion map:
// `start*` shows the expected result at once and returns what to restore, `settle*` applies the
// server's reply, and `restore` undoes a refused change.
import type { Completion, SkipReply, YearMonth } from "../api/types";

export type CompletionMap = ReadonlyMap<number, Completion>;

export type TaskState = "open" | "done" | "skipped";

export function taskState(completions: CompletionMap, taskId: number): TaskState {
  const entry = completions.get(taskId);
  if (!entry) return "open";
  return entry.skipped ? "skipped" : "done";
}

export function blankCompletion(taskId: number, month: YearMonth, skipped = false): Completion {
  return { task_id: taskId, month, completed_at: "", receipt_file: "", amount: "", note: "", skipped };
}

export function mapFromList(list: readonly Completion[]): Map<number, Completion> {
  return new Map(list.map((completion) => [completion.task_id, completion]));
}

function withEntry(map: CompletionMap, taskId: number, entry: Completion | undefined) {
  const next = new Map(map);
  if (entry) next.set(taskId, entry);
  else next.delete(taskId);
  return next;
}

/** The remembered entry of a task before an optimistic change (undefined: it had none). */
export type Remembered = Completion | undefined;

export function startToggle(map: CompletionMap, taskId: number, month: YearMonth) {
  const previous = map.get(taskId);
  const next =
    taskState(map, taskId) === "done"
      ? withEntry(map, taskId, undefined)
      : withEntry(map, taskId, previous ? { ...previous, skipped: false } : blankCompletion(taskId, month));
  return { map: next, previous };
}

export function settleToggle(map: CompletionMap, taskId: number, month: YearMonth, completed: boolean) {
  if (!completed) return withEntry(map, taskId, undefined);
  return withEntry(map, taskId, map.get(taskId) ?? blankCompletion(taskId, month));
}

export function startSkip(map: CompletionMap, taskId: number, month: YearMonth) {
  const previous = map.get(taskId);
  const next =
    taskState(map, taskId) === "skipped"
      ? withEntry(map, taskId, undefined)
      : withEntry(map, taskId, blankCompletion(taskId, month, true));
  return { map: next, previous };
}

export function settleSkip(map: CompletionMap, taskId: number, reply: SkipReply) {
  return withEntry(map, taskId, reply.skipped ? reply.completion : undefined);
}

export function restore(map: CompletionMap, taskId: number, previous: Remembered) {
  return withEntry(map, taskId, previous);
}

/** Replaces a task's entry with the server's copy (amount, note and receipt changes). */
export function replaceEntry(map: CompletionMap, completion: Completion) {
  return withEntry(map, completion.task_id, completion);
}

export function dropEntry(map: CompletionMap, taskId: number) {
  return withEntry(map, taskId, undefined);
}
