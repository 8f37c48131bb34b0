import type { DateFormat, YearMonth } from "../api/types";

const PATTERN = /^(\d{4})-(0[1-9]|1[0-2])$/;

export const MONTH_ABBREVIATIONS = [
  "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
] as const;

export function parseYearMonth(value: string): { year: number; month: number } | null {
  const match = PATTERN.exec(value);
  return match ? { year: Number(match[1]), month: Number(match[2]) } : null;
}

export function toYearMonth(year: number, month: number): YearMonth {
  return `${String(year).padStart(4, "0")}-${String(month).padStart(2, "0")}`;
}

/** The month of the browser's clock. */
export function currentMonth(now: Date = new Date()): YearMonth {
  return toYearMonth(now.getFullYear(), now.getMonth() + 1);
}

/** Moves by whole calendar months; one back from 2025-01 is 2024-12. */
export function addMonths(value: YearMonth, delta: number): YearMonth {
  const parsed = parseYearMonth(value);
  if (!parsed) throw new RangeError(`not a month: ${value}`);
  const index = parsed.year * 12 + (parsed.month - 1) + delta;
  return toYearMonth(Math.floor(index / 12), (index % 12) + 1);
}

function monthDate(value: YearMonth): Date | null {
  const parsed = parseYearMonth(value);
  return parsed ? new Date(parsed.year, parsed.month - 1, 1) : null;
}

/**
 * The month as the date_format setting asks: "long" April 2026 and "short" Apr 2026 in the given
 * locale (the browser's language when undefined), "numeric" 04/2026, "iso" 2026-04.
 */
export function monthLabel(value: YearMonth, dateFormat: DateFormat, locale?: string): string {
  const date = monthDate(value);
  if (!date) return value;
  switch (dateFormat) {
    case "short":
      return date.toLocaleDateString(locale, { month: "short", year: "numeric" });
    case "numeric":
      return `${value.slice(5)}/${value.slice(0, 4)}`;
    case "iso":
      return value;
    default:
      return date.toLocaleDateString(locale, { month: "long", year: "numeric" });
  }
}

/** The month picker's fixed English form: "Mar 2026". */
export function pickerLabel(value: YearMonth): string {
  const parsed = parseYearMonth(value);
  return parsed ? `${MONTH_ABBREVIATIONS[parsed.month - 1]} ${parsed.year}` : value;
}
