// Typed wrappers for every call this client makes; paths are relative to /api.
import { request, uploadFile } from "./request";
import type {
  Account,
  AccountInput,
  APIToken,
  AuditPage,
  Completion,
  CreatedToken,
  ImportResult,
  ReportReply,
  Settings,
  SetupStatus,
  SkipReply,
  Task,
  TaskInput,
  ToggleReply,
  User,
  Webhook,
  WebhookInput,
  WebhookTestResult,
  YearMonth,
} from "./types";

const month = (m: YearMonth) => encodeURIComponent(m);

export const auth = {
  me: () => request<User>("GET", "/auth/me"),
  setupStatus: () => request<SetupStatus>("GET", "/auth/setup"),
  setup: (username: string, password: string) =>
    request<User>("POST", "/auth/setup", { username, password }),
  login: (username: string, password: string) =>
    request<User>("POST", "/auth/login", { username, password }),
  logout: () => request<void>("POST", "/auth/logout"),
};

export const settingsApi = {
  get: () => request<Settings>("GET", "/settings"),
  put: (settings: Settings) => request<Settings>("PUT", "/settings", settings),
};

export const tasksApi = {
  forMonth: (m: YearMonth, signal?: AbortSignal) =>
    request<Task[]>("GET", `/tasks?month=${month(m)}`, undefined, signal),
  archived: () => request<Task[]>("GET", "/tasks/archived"),
  create: (input: TaskInput) => request<Task>("POST", "/tasks", input),
  update: (id: number, input: TaskInput) => request<Task>("PUT", `/tasks/${id}`, input),
  remove: (id: number) => request<void>("DELETE", `/tasks/${id}`),
  archive: (id: number) => request<void>("PATCH", `/tasks/${id}/archive`),
  unarchive: (id: number) => request<void>("PATCH", `/tasks/${id}/unarchive`),
};

const completionPath = (taskId: number, m: YearMonth) => `/completions/${taskId}/${month(m)}`;

export const completionsApi = {
  forMonth: (m: YearMonth, signal?: AbortSignal) =>
    request<Completion[]>("GET", `/completions?month=${month(m)}`, undefined, signal),
  toggle: (taskId: number, m: YearMonth) =>
    request<ToggleReply>("POST", "/completions/toggle", { task_id: taskId, month: m }),
  skip: (taskId: number, m: YearMonth) =>
    request<SkipReply>("POST", "/completions/skip", { task_id: taskId, month: m }),
  update: (taskId: number, m: YearMonth, change: { amount: string } | { note: string }) =>
    request<Completion>("PATCH", completionPath(taskId, m), change),
  uploadReceipt: (taskId: number, m: YearMonth, file: File) =>
    uploadFile<Completion>(`${completionPath(taskId, m)}/receipt`, file, (status) => `HTTP ${status}`),
  removeReceipt: (taskId: number, m: YearMonth) =>
    request<Completion>("DELETE", `${completionPath(taskId, m)}/receipt`),
};

export const receiptUrl = (fileName: string) => `/api/receipts/${encodeURIComponent(fileName)}`;

export const reportApi = {
  get: (anchor: YearMonth) => request<ReportReply>("GET", `/report?anchor=${month(anchor)}`),
  importCsv: (file: File) => uploadFile<ImportResult>("/import/completions.csv", file, () => "Import failed"),
};

/** The export is read raw: its body is the file, and a refusal must not sign the user out. */
export function exportCsv(from: YearMonth | "", to: YearMonth | ""): Promise<Response> {
  const query = new URLSearchParams();
  if (from) query.set("from", from);
  if (to) query.set("to", to);
  const text = query.toString();
  return fetch(`/api/export/completions.csv${text ? `?${text}` : ""}`);
}

export const passwordApi = {
  change: (currentPassword: string, newPassword: string) =>
    request<void>("PATCH", "/auth/password", { current_password: currentPassword, new_password: newPassword }),
};

export const tokensApi = {
  list: () => request<APIToken[]>("GET", "/auth/tokens"),
  create: (name: string) => request<CreatedToken>("POST", "/auth/tokens", { name }),
  revoke: (id: number) => request<void>("DELETE", `/auth/tokens/${id}`),
};

export const webhooksApi = {
  list: () => request<Webhook[]>("GET", "/webhooks"),
  create: (input: WebhookInput) => request<Webhook>("POST", "/webhooks", input),
  remove: (id: number) => request<void>("DELETE", `/webhooks/${id}`),
  test: (id: number) => request<WebhookTestResult>("POST", `/webhooks/${id}/test`),
};

export const usersApi = {
  list: () => request<Account[]>("GET", "/users"),
  create: (input: AccountInput) => request<Account>("POST", "/users", input),
  remove: (id: number) => request<void>("DELETE", `/users/${id}`),
};

export const auditApi = {
  page: (limit: number, offset: number) => request<AuditPage>("GET", `/audit-logs?limit=${limit}&offset=${offset}`),
};
