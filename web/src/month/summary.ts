import type { Task } from "../api/types";
import type { CompletionMap } from "./completionState";
import { amountValue, defaultAmount, isMonetary } from "../tasks/rules";

export interface MonthSummary {
  done: number;
  total: number;
  /** Whether the month has a task of a monetary type; the money line shows only then. */
  hasMoney: boolean;
  due: number;
  paid: number;
  settled: boolean;
}

// Sums of decimal texts carry binary noise (0.1 + 0.2); rounding to a millionth keeps
// "paid ≥ due" true where a person adding the same figures would say so.
const tidy = (value: number) => Math.round(value * 1e6) / 1e6;

/**
 * Progress and money of a month: skipped tasks count in the total and their defaults in "due";
 * "paid" takes a done task's own amount when set, else its default.
 */
export function summarizeMonth(tasks: readonly Task[], completions: CompletionMap): MonthSummary {
  let done = 0;
  let due = 0;
  let paid = 0;
  let hasMoney = false;
  for (const task of tasks) {
    const entry = completions.get(task.id);
    const isDone = entry !== undefined && !entry.skipped;
    if (isDone) done++;
    if (!isMonetary(task.type)) continue;
    hasMoney = true;
    const fallback = defaultAmount(task);
    due += amountValue(fallback);
    if (isDone) paid += amountValue(entry.amount !== "" ? entry.amount : fallback);
  }
  due = tidy(due);
  paid = tidy(paid);
  return { done, total: tasks.length, hasMoney, due, paid, settled: due > 0 && paid >= due };
}
