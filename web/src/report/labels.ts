import type { YearMonth } from "../api/types";
import { monthLabel, parseYearMonth } from "../format/month";

/** The month's abbreviated name in the browser's language: "Mar". */
export function monthName(value: YearMonth): string {
  const parsed = parseYearMonth(value);
  if (!parsed) return value;
  return new Date(parsed.year, parsed.month - 1, 1).toLocaleDateString(undefined, { month: "short" });
}

/** Abbreviated month and year in the browser's language: "Mar 2026". */
export const monthAndYear = (value: YearMonth) => monthLabel(value, "short");
