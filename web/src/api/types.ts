// The JSON shapes the server answers and accepts, in one place. Member names are the wire names.

export type YearMonth = string;

export type TaskType = "" | "payment" | "subscription" | "bill" | "reminder";

export interface Task {
  id: number;
  title: string;
  description: string;
  type: string;
  /** Any JSON value the client stored; `{ amount: "12.50" }` carries the default amount. */
  metadata: unknown;
  created_at: string;
  start_date: YearMonth | "";
  end_date: YearMonth | "";
  user_id: number;
  interval: number;
  /** Present only while the task is archived. */
  archived_at?: string;
}

/** Body of POST /tasks and PUT /tasks/{id}. */
export interface TaskInput {
  title: string;
  description: string;
  type: TaskType;
  metadata: { amount?: string };
  start_date: YearMonth | "";
  end_date: YearMonth | "";
  interval: number;
}

export interface Completion {
  task_id: number;
  month: YearMonth;
  completed_at: string;
  receipt_file: string;
  /** Empty: the task's default amount applies. */
  amount: string;
  note: string;
  skipped: boolean;
}

export interface ToggleReply {
  completed: boolean;
}

export type SkipReply = { skipped: true; completion: Completion } | { skipped: false };

export interface User {
  id: number;
  is_admin: boolean;
  username: string;
}

export interface SetupStatus {
  needs_setup: boolean;
}

export type DateFormat = "long" | "short" | "numeric" | "iso";
export type ColorMode = "system" | "light" | "dark";
export type TaskSort = "type" | "name" | "default";
export type NumberFormat = "en" | "eu";

export interface Settings {
  currency: string;
  date_format: DateFormat;
  color_mode: ColorMode;
  task_sort: TaskSort;
  completed_last: "true" | "false";
  fiscal_year_start: string;
  number_format: NumberFormat;
}

export interface ErrorEnvelope {
  error: string;
}
