/** The task type word on its type's colours; nothing for a task without a type. */
export function TypeBadge({ type }: { type: string }) {
  if (!type) return null;
  return <span className={`badge type-${type}`}>{type}</span>;
}
