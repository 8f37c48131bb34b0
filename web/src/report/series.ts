// The report's numbers: ten month entries around the selected month, the key figures over the
// seven months that have happened, and the category shares of the last three of them.
import type { ReportReply, Task, YearMonth } from "../api/types";
import { parseYearMonth, toYearMonth } from "../format/month";
import { type CompletionMap, mapFromList } from "../month/completionState";
import { summarizeMonth } from "../month/summary";

export type EntryKind = "history" | "current" | "forecast";

export interface SeriesEntry {
  month: YearMonth;
  kind: EntryKind;
  /** What was paid: done monetary tasks at their own amount, else their default; 0 for forecasts. */
  paid: number;
  /** The default amounts of every monetary task due in the month. */
  expected: number;
  tasks: readonly Task[];
  completions: CompletionMap;
}

// Sums over several months carry the same binary noise the month summary tidies away.
const tidy = (value: number) => Math.round(value * 1e6) / 1e6;

function entry(month: YearMonth, kind: EntryKind, tasks: readonly Task[], completions: CompletionMap): SeriesEntry {
  const { paid, due } = summarizeMonth(tasks, completions);
  return { month, kind, paid: kind === "forecast" ? 0 : paid, expected: due, tasks, completions };
}

/**
 * History months of the reply in the order received, then the selected month from the live month
 * data, then the reply's forecast months.
 */
export function buildSeries(
  reply: ReportReply,
  month: YearMonth,
  tasks: readonly Task[],
  completions: CompletionMap,
): SeriesEntry[] {
  const history = reply.months
    .filter((m) => !m.is_forecast)
    .map((m) => entry(m.month, "history", m.tasks, mapFromList(m.completions)));
  const forecast = reply.months.filter((m) => m.is_forecast).map((m) => entry(m.month, "forecast", m.tasks, new Map()));
  return [...history, entry(month, "current", tasks, completions), ...forecast];
}

export interface KeyFigures {
  /** Titled "Year to date" when the fiscal year starts in January, else "FY to date". */
  calendarYear: boolean;
  yearToDate: number;
  monthlyAverage: number;
  peak: number;
  /** The first month reaching the peak; undefined when nothing was paid. */
  peakMonth?: YearMonth;
  nextMonth: number;
}

/** The first month of the fiscal year that holds `month`, for a fiscal year starting in month `start`. */
export function fiscalYearStart(month: YearMonth, start: number): YearMonth {
  const parsed = parseYearMonth(month);
  if (!parsed) throw new RangeError(`not a month: ${month}`);
  return toYearMonth(parsed.month >= start ? parsed.year : parsed.year - 1, start);
}

/** `fiscalStart` is the setting's text; anything but a whole number from 1 to 12 counts as 1. */
export function keyFigures(series: readonly SeriesEntry[], month: YearMonth, fiscalStart: string): KeyFigures {
  const parsedStart = Number(fiscalStart);
  const start = Number.isInteger(parsedStart) && parsedStart >= 1 && parsedStart <= 12 ? parsedStart : 1;
  const past = series.filter((e) => e.kind !== "forecast");
  const first = fiscalYearStart(month, start);
  const yearToDate = past.filter((e) => e.month >= first && e.month <= month).reduce((sum, e) => sum + e.paid, 0);
  const paying = past.filter((e) => e.paid > 0);
  const monthlyAverage = paying.length ? paying.reduce((sum, e) => sum + e.paid, 0) / paying.length : 0;
  const peak = past.reduce((max, e) => Math.max(max, e.paid), 0);
  return {
    calendarYear: start === 1,
    yearToDate: tidy(yearToDate),
    monthlyAverage: tidy(monthlyAverage),
    peak,
    peakMonth: peak > 0 ? past.find((e) => e.paid === peak)?.month : undefined,
    nextMonth: series.find((e) => e.kind === "forecast")?.expected ?? 0,
  };
}

export type MonetaryType = "payment" | "subscription" | "bill";

const MONETARY_TYPES: readonly MonetaryType[] = ["payment", "subscription", "bill"];

export interface Slice {
  type: MonetaryType;
  sum: number;
  /** Of the total, from 0 to 1. */
  share: number;
}

/** Paid per monetary type over the last three months that have happened; largest first, zeros left out. */
export function breakdown(series: readonly SeriesEntry[]): { total: number; slices: Slice[] } {
  const recent = series.filter((e) => e.kind !== "forecast").slice(-3);
  const sums = MONETARY_TYPES.map((type) => ({
    type,
    sum: tidy(
      recent.reduce((sum, e) => sum + summarizeMonth(e.tasks.filter((t) => t.type === type), e.completions).paid, 0),
    ),
  }))
    .filter((s) => s.sum > 0)
    .sort((a, b) => b.sum - a.sum);
  const total = tidy(sums.reduce((sum, s) => sum + s.sum, 0));
  return { total, slices: sums.map((s) => ({ ...s, share: s.sum / total })) };
}
