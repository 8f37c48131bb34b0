// The JSON shapes the server answers and accepts, in one place. Member names are the wire names.
// The answers mirror the server's src/handlers/json_shapes.{h,cpp}, its one reference for how each
// answer is written: change both together.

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

/** One month of GET /report: history months carry completions, forecast months never do. */
export interface ReportMonth {
  month: YearMonth;
  is_forecast: boolean;
  tasks: Task[];
  completions: Completion[];
}

export interface ReportReply {
  months: ReportMonth[];
}

export interface ImportResult {
  tasks_created: number;
  completions_created: number;
  completions_updated: number;
}

export interface APIToken {
  id: number;
  user_id: number;
  name: string;
  created_at: string;
  /** Absent until the token is first used. */
  last_used_at?: string;
}

/** Reply of POST /auth/tokens: the token text exists only here. */
export interface CreatedToken {
  plaintext: string;
  token: APIToken;
}

export interface Webhook {
  id: number;
  user_id: number;
  url: string;
  /** The event names joined by commas. */
  events: string;
  created_at: string;
}

export interface WebhookInput {
  url: string;
  events: string[];
  secret: string;
}

export interface WebhookTestResult {
  ok: boolean;
  status?: number;
  error?: string;
}

/** An account as administrators see it. */
export interface Account extends User {
  created_at: string;
}

export interface AccountInput {
  username: string;
  password: string;
  is_admin: boolean;
}

export interface AuditLog {
  id: number;
  user_id: number;
  username: string;
  action: string;
  entity_type: string;
  entity_id: number;
  entity_label: string;
  created_at: string;
}

export interface AuditPage {
  logs: AuditLog[];
  total: number;
}
