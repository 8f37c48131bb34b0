// The one way screens talk to the server. The session cookie travels with every call by the
// browser's default credentials mode; no Authorization header is ever sent.

/** A failed call. `status` is set only for a 401, which the error handler treats as signed out. */
export class ApiError extends Error {
  constructor(
    message: string,
    readonly status?: number,
  ) {
    super(message);
    this.name = "ApiError";
  }
}

export function isUnauthorized(error: unknown): boolean {
  return error instanceof ApiError && error.status === 401;
}

export function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === "AbortError";
}

type Method = "GET" | "POST" | "PUT" | "PATCH" | "DELETE";

function envelopeMessage(body: unknown, status: number): string {
  if (body && typeof body === "object" && typeof (body as { error?: unknown }).error === "string") {
    return (body as { error: string }).error;
  }
  return `HTTP ${status}`;
}

/**
 * Sends one call to `/api` + path. Resolves to the parsed JSON, or undefined for 204; rejects with
 * ApiError("unauthorized", 401) on 401 without reading the body, with the envelope's message on
 * other refusals, and with the parser's error when a reply is not JSON.
 */
export async function request<T>(
  method: Method,
  path: string,
  body?: unknown,
  signal?: AbortSignal,
): Promise<T> {
  const init: RequestInit = { method, signal };
  if (body !== undefined) {
    init.headers = { "Content-Type": "application/json" };
    init.body = JSON.stringify(body);
  }
  const response = await fetch(`/api${path}`, init);
  if (response.status === 204) return undefined as T;
  if (response.status === 401) throw new ApiError("unauthorized", 401);
  const parsed: unknown = await response.json();
  if (!response.ok) throw new ApiError(envelopeMessage(parsed, response.status));
  return parsed as T;
}

/**
 * Posts a multipart form with `file` in the field "file" and returns the JSON reply. A refusal,
 * 401 included, fails with the reply's `error` text, else with `fallback(status)`.
 */
export async function uploadFile<T>(
  path: string,
  file: File,
  fallback: (status: number) => string,
): Promise<T> {
  const form = new FormData();
  form.append("file", file);
  const response = await fetch(`/api${path}`, { method: "POST", body: form });
  const parsed: unknown = await response.json().catch(() => undefined);
  if (!response.ok) {
    const hasMessage = parsed && typeof (parsed as { error?: unknown }).error === "string";
    throw new ApiError(hasMessage ? (parsed as { error: string }).error : fallback(response.status));
  }
  return parsed as T;
}
