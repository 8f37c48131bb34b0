import { useState } from "react";
import { useApp } from "../app/AppContext";
import { InlineMonthPicker } from "../components/MonthPicker";
import { formatMoney } from "../format/money";
import { addMonths, currentMonth, monthLabel } from "../format/month";
import { summarizeMonth } from "./summary";

/** Month navigation, the jump panel, progress and the money line of the month view. */
export function MonthHeader() {
  const { month, setMonth, settings, tasks, completions } = useApp();
  const [jumping, setJumping] = useState(false);
  const label = monthLabel(month, settings.date_format);
  const isCurrent = month === currentMonth();
  const summary = summarizeMonth(tasks, completions);
  const money = (value: number) => formatMoney(value, settings.currency, settings.number_format);
  const select = (next: string) => {
    setMonth(next);
    setJumping(false);
  };

  return (
    <div className="month-header">
      <div className="month-nav">
        <button type="button" className="icon-button" aria-label="Previous month" onClick={() => setMonth(addMonths(month, -1))}>
          ‹
        </button>
        <button
          type="button"
          className="month-label"
          aria-label={`${label} — click to jump to a month`}
          aria-expanded={jumping}
          onClick={() => setJumping(!jumping)}
        >
          {label}
          {isCurrent && <span className="current-dot" aria-hidden="true" />}
        </button>
        <button type="button" className="icon-button" aria-label="Next month" onClick={() => setMonth(addMonths(month, 1))}>
          ›
        </button>
      </div>
      {jumping && (
        <div className="jump-panel">
          <InlineMonthPicker value={month} onPick={select} />
          <button type="button" className="small" onClick={() => select(currentMonth())}>
            Today
          </button>
        </div>
      )}
      <div className="month-stats">
        <div className="progress">
          <div
            className="progress-track"
            role="progressbar"
            aria-label={`${summary.done} of ${summary.total} tasks complete`}
            aria-valuemin={0}
            aria-valuemax={summary.total}
            aria-valuenow={summary.done}
          >
            <div
              className="progress-fill"
              style={{ width: `${summary.total ? (summary.done / summary.total) * 100 : 0}%` }}
            />
          </div>
          <span className="progress-text" aria-hidden="true">
            {summary.done}/{summary.total}
          </span>
        </div>
        {summary.hasMoney && (
          <p className="money-summary">
            {summary.settled ? (
              <span className="settled">
                <span className="settled-mark" aria-hidden="true">
                  ✓
                </span>{" "}
                Settled {money(summary.paid)}
              </span>
            ) : (
              <>
                <span>Due {money(summary.due)}</span>
                <span className="divider" aria-hidden="true">
                  ·
                </span>
                <span>Paid {money(summary.paid)}</span>
              </>
            )}
          </p>
        )}
      </div>
    </div>
  );
}
