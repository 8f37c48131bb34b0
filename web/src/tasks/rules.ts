// What the client itself knows about tasks: which types carry money, the default amount, the
// recurrence label and the order of types.
import type { Task, TaskType } from "../api/types";

export const TASK_TYPES: readonly Exclude<TaskType, "">[] = ["payment", "subscription", "bill", "reminder"];

const MONETARY = new Set(["payment", "subscription", "bill"]);

export function isMonetary(type: string): boolean {
  return MONETARY.has(type);
}

/** The `amount` member of the metadata object when it is a text, else "". */
export function defaultAmount(task: Pick<Task, "metadata">): string {
  const metadata = task.metadata;
  if (metadata && typeof metadata === "object" && !Array.isArray(metadata)) {
    const amount = (metadata as { amount?: unknown }).amount;
    if (typeof amount === "string") return amount;
  }
  return "";
}

const RECURRENCE: Record<number, string> = {
  2: "Bimestral",
  3: "Trimestral",
  6: "Semestral",
  12: "Annual",
};

export function recurrenceLabel(interval: number): string {
  return RECURRENCE[interval] ?? `Every ${interval}m`;
}

const TYPE_ORDER: Record<string, number> = { payment: 0, subscription: 1, bill: 2, reminder: 3 };

export function typeOrder(type: string): number {
  return TYPE_ORDER[type] ?? 4;
}

// Decimal notation only: a decimal comma (12,5), blanks or words are not numbers here.
const DECIMAL = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;

export function isDecimalNumber(text: string): boolean {
  return DECIMAL.test(text);
}

/** An amount text as a number; missing or unreadable amounts count 0. */
export function amountValue(text: string): number {
  if (!isDecimalNumber(text)) return 0;
  const value = Number(text);
  return Number.isFinite(value) ? value : 0;
}
