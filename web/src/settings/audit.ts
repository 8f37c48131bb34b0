import type { AuditLog } from "../api/types";

export const PAGE_SIZE = 50;

const ACTION_LABELS: Record<string, string> = {
  complete: "Completed",
  uncomplete: "Uncompleted",
  skip: "Skipped",
  unskip: "Un-skipped",
  create: "Created",
  update: "Updated",
  delete: "Deleted",
  create_user: "Created user",
  delete_user: "Deleted user",
  change_password: "Changed password",
  create_token: "Created token",
  revoke_token: "Revoked token",
  create_webhook: "Created webhook",
  delete_webhook: "Deleted webhook",
};

export const actionLabel = (action: string) => ACTION_LABELS[action] ?? action;

/** 2025-03-01T12:00:00Z → 2025-03-01 12:00 (UTC, as stored). */
export const auditTime = (createdAt: string) => createdAt.slice(0, 16).replace("T", " ");

export const auditTarget = (log: AuditLog) =>
  log.entity_label ? `${log.entity_type}: ${log.entity_label}` : log.entity_type;

export const pageCount = (total: number) => Math.max(1, Math.ceil(total / PAGE_SIZE));
