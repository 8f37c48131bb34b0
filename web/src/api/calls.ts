// Typed wrappers for every call this client makes; paths are relative to /api.
import { request, uploadFile } from "./request";
import type {
  Completion,
  Settings,
  SetupStatus,
  SkipReply,
  Task,
  TaskInput,
  ToggleReply,
  User,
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
