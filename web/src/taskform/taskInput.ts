import type { Task, TaskInput, TaskType, YearMonth } from "../api/types";
import { defaultAmount, isDecimalNumber, isMonetary } from "../tasks/rules";

export interface TaskFields {
  title: string;
  description: string;
  type: TaskType;
  amount: string;
  startDate: YearMonth | "";
  endDate: YearMonth | "";
  interval: number;
}

export const EMPTY_FIELDS: TaskFields = {
  title: "",
  description: "",
  type: "",
  amount: "",
  startDate: "",
  endDate: "",
  interval: 1,
};

export function fieldsOf(task: Task): TaskFields {
  return {
    title: task.title,
    description: task.description,
    type: task.type as TaskType,
    amount: defaultAmount(task),
    startDate: task.start_date,
    endDate: task.end_date,
    interval: task.interval,
  };
}

export type Checked =
  | { kind: "ok"; input: TaskInput }
  /** A blank title: nothing is sent and nothing is said (the field is marked required). */
  | { kind: "blank" }
  | { kind: "invalid"; field: "amount" | "dates"; message: string };

/**
 * The request body of the form, or why it cannot be sent. A non-monetary type sends empty
 * metadata, so changing a task's type away from money drops its amount.
 */
export function checkTaskFields(fields: TaskFields): Checked {
  const title = fields.title.trim();
  if (title === "") return { kind: "blank" };
  const monetary = isMonetary(fields.type);
  const amount = fields.amount.trim();
  if (monetary && amount !== "" && !isDecimalNumber(amount)) {
    return { kind: "invalid", field: "amount", message: "Amount must be a number" };
  }
  if (fields.startDate && fields.endDate && fields.startDate > fields.endDate) {
    return { kind: "invalid", field: "dates", message: "Start date must be on or before end date" };
  }
  return {
    kind: "ok",
    input: {
      title,
      description: fields.description.trim(),
      type: fields.type,
      metadata: monetary ? { amount } : {},
      start_date: fields.startDate,
      end_date: fields.endDate,
      interval: fields.interval,
    },
  };
}
