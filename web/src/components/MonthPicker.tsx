import { useEffect, useId, useRef, useState } from "react";
import type { YearMonth } from "../api/types";
import { MONTH_ABBREVIATIONS, parseYearMonth, pickerLabel, toYearMonth } from "../format/month";

interface PanelProps {
  value: YearMonth | "";
  onPick: (month: YearMonth) => void;
  /** Shown as "Clear" while a month is set; left out where a month is always required. */
  onClear?: () => void;
}

/** Year navigation and the twelve months; the year starts at the value's, or the current year. */
function MonthGrid({ value, onPick, onClear }: PanelProps) {
  const selected = parseYearMonth(value);
  const [year, setYear] = useState(selected?.year ?? new Date().getFullYear());
  const yearId = useId();
  return (
    <>
      <div className="picker-years">
        <button type="button" className="icon-button" aria-label="Previous year" onClick={() => setYear(year - 1)}>
          ‹
        </button>
        <span id={yearId} className="picker-year" aria-live="polite">
          {year}
        </span>
        <button type="button" className="icon-button" aria-label="Next year" onClick={() => setYear(year + 1)}>
          ›
        </button>
      </div>
      <div className="picker-months" role="group" aria-labelledby={yearId}>
        {MONTH_ABBREVIATIONS.map((name, index) => {
          const isSelected = selected?.year === year && selected.month === index + 1;
          return (
            <button
              key={name}
              type="button"
              className={isSelected ? "picker-month selected" : "picker-month"}
              aria-pressed={isSelected}
              onClick={() => onPick(toYearMonth(year, index + 1))}
            >
              {name}
            </button>
          );
        })}
      </div>
      {onClear && value !== "" && (
        <button type="button" className="small picker-clear" onClick={onClear}>
          Clear
        </button>
      )}
    </>
  );
}

/** The panel shown permanently, as in the month jump panel. */
export function InlineMonthPicker(props: PanelProps) {
  return (
    <div className="picker-panel inline" role="group" aria-label="Select month">
      <MonthGrid {...props} />
    </div>
  );
}

/**
 * A button showing "Mar 2026" or "not set" that opens the month panel; its name ("Start date:
 * not set") holds the text it shows, as speech input needs. Escape or a click outside closes
 * it; opening focuses the panel's first button, and closing by Escape or by a choice gives
 * focus back to the button.
 */
export function MonthPicker({
  label,
  value,
  onChange,
}: {
  label: string;
  value: YearMonth | "";
  onChange: (month: YearMonth | "") => void;
}) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    panel.current?.querySelector("button")?.focus();
    const onOutside = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onOutside);
    return () => document.removeEventListener("mousedown", onOutside);
  }, [open]);

  const close = () => {
    setOpen(false);
    button.current?.focus();
  };
  const choose = (month: YearMonth | "") => {
    onChange(month);
    close();
  };

  return (
    <div className="picker" ref={root}>
      <button
        ref={button}
        type="button"
        className="picker-button"
        aria-label={`${label}: ${value ? pickerLabel(value) : "not set"}`}
        aria-expanded={open}
        aria-haspopup="dialog"
        onClick={() => (open ? close() : setOpen(true))}
      >
        {value ? pickerLabel(value) : <span className="picker-prompt">not set</span>}
      </button>
      {open && (
        <div
          ref={panel}
          className="picker-panel popover"
          role="dialog"
          aria-label="Select month"
          onKeyDown={(event) => {
            if (event.key !== "Escape") return;
            event.stopPropagation();
            close();
          }}
          onBlur={(event) => {
            if (!root.current?.contains(event.relatedTarget as Node | null) && event.relatedTarget) setOpen(false);
          }}
        >
          <MonthGrid value={value} onPick={choose} onClear={() => choose("")} />
        </div>
      )}
    </div>
  );
}
