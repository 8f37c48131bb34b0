import type { Task } from "../api/types";
import { useApp } from "../app/AppContext";
import { TypeBadge } from "../components/TypeBadge";
import { formatMoney } from "../format/money";
import { monthLabel } from "../format/month";
import { amountValue, defaultAmount, isMonetary, recurrenceLabel } from "../tasks/rules";

/** Title, badges, date range, description and default amount of one task in a list. */
export function TaskSummary({ task, withDates = true }: { task: Task; withDates?: boolean }) {
  const { settings } = useApp();
  const amount = defaultAmount(task);
  return (
    <div className="task-summary">
      <div className="task-line">
        <span className="task-title">{task.title}</span>
        <TypeBadge type={task.type} />
        {task.interval > 1 && <span className="badge recurrence">{recurrenceLabel(task.interval)}</span>}
      </div>
      {withDates && (task.start_date || task.end_date) && (
        <p className="muted small-text">
          {task.start_date && `from ${monthLabel(task.start_date, "short")}`}
          {task.start_date && task.end_date && " · "}
          {task.end_date && `ends ${monthLabel(task.end_date, "short")}`}
        </p>
      )}
      {task.description && <p className="task-description">{task.description}</p>}
      {isMonetary(task.type) && amount && (
        <p className="task-amount">{formatMoney(amountValue(amount), settings.currency, settings.number_format)}</p>
      )}
    </div>
  );
}
