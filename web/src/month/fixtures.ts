import type { Completion, Task } from "../api/types";

export function task(id: number, title: string, type = "", amount?: string): Task {
  return {
    id,
    title,
    description: "",
    type,
    metadata: amount === undefined ? {} : { amount },
    created_at: "2025-01-01T00:00:00Z",
    start_date: "",
    end_date: "",
    user_id: 1,
    interval: 1,
  };
}

export function completion(taskId: number, change: Partial<Completion> = {}): Completion {
  return {
    task_id: taskId,
    month: "2025-03",
    completed_at: "2025-03-02T10:00:00Z",
    receipt_file: "",
    amount: "",
    note: "",
    skipped: false,
    ...change,
  };
}
