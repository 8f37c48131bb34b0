import { describe, expect, it } from "vitest";
import type { ReportMonth } from "../api/types";
import { mapFromList } from "../month/completionState";
import { completion, task } from "../month/fixtures";
import { barShape, chartScale, RING_CIRCUMFERENCE, ringArcs } from "./geometry";
import { importResultText } from "./importResult";
import { breakdown, buildSeries, keyFigures, type SeriesEntry } from "./series";

const rent = task(1, "Rent", "payment", "100");
const netflix = task(2, "Netflix", "subscription", "15");
const water = task(3, "Water", "bill", "40");
const walk = task(4, "Walk the dog", "reminder", "99");

function month(name: string, isForecast: boolean, tasks = [rent, netflix], completions: ReportMonth["completions"] = []) {
  return { month: name, is_forecast: isForecast, tasks, completions };
}

describe("buildSeries", () => {
  const reply = {
    months: [
      month("2025-09", false, [rent, netflix, walk], [completion(1, { month: "2025-09", amount: "120" }), completion(4)]),
      month("2025-10", false, [rent, netflix], [completion(1), completion(2, { skipped: true })]),
      month("2025-11", false, [rent], [completion(9, { amount: "500" })]),
      month("2025-12", false, [rent, water], [completion(3, { amount: "abc" })]),
      month("2026-01", false, [], []),
      month("2026-02", false, [rent], []),
      month("2026-04", true, [rent, water], [completion(1)]),
      month("2026-05", true, [netflix]),
      month("2026-06", true, []),
    ],
  };
  const live = mapFromList([completion(2, { amount: "17.5" })]);
  const series = buildSeries(reply, "2026-03", [rent, netflix], live);
  const pick = (s: SeriesEntry) => [s.month, s.kind, s.paid, s.expected];

  it("puts six history months, the live selected month and three forecasts in order", () => {
    expect(series.map(pick)).toEqual([
      // Own amount over the default; a reminder adds nothing.
      ["2025-09", "history", 120, 115],
      // Skipped: nothing paid, its default stays expected.
      ["2025-10", "history", 100, 115],
      // A completion of a task not listed that month counts nothing.
      ["2025-11", "history", 0, 100],
      // An unreadable own amount counts 0.
      ["2025-12", "history", 0, 140],
      ["2026-01", "history", 0, 0],
      ["2026-02", "history", 0, 100],
      ["2026-03", "current", 17.5, 115],
      // Forecasts are never paid, even with a completion in the reply.
      ["2026-04", "forecast", 0, 140],
      ["2026-05", "forecast", 0, 15],
      ["2026-06", "forecast", 0, 0],
    ]);
  });

  it("reads the selected month from the live data, not the reply", () => {
    const ticked = buildSeries(reply, "2026-03", [rent, netflix], mapFromList([completion(1), completion(2)]));
    expect(ticked[6]).toMatchObject({ kind: "current", paid: 115 });
  });
});

function entries(paid: number[], months: string[], forecastExpected = [80]): SeriesEntry[] {
  const none = new Map();
  const past = paid.map((value, i) => ({
    month: months[i],
    kind: i === paid.length - 1 ? ("current" as const) : ("history" as const),
    paid: value,
    expected: 0,
    tasks: [],
    completions: none,
  }));
  const future = forecastExpected.map((expected, i) => ({
    month: `2099-0${i + 1}`,
    kind: "forecast" as const,
    paid: 0,
    expected,
    tasks: [],
    completions: none,
  }));
  return [...past, ...future];
}

describe("keyFigures", () => {
  const months = ["2025-09", "2025-10", "2025-11", "2025-12", "2026-01", "2026-02", "2026-03"];
  const paid = [10, 20, 0, 40, 50, 0, 70];

  it.each([
    // Calendar year: January 2026 to March 2026.
    ["1", 120, true],
    // Start after the selected month: April 2025 onwards, so the whole window.
    ["4", 190, false],
    // Start before the selected month in the same year: February and March 2026.
    ["2", 70, false],
    // Start in the selected month itself.
    ["3", 70, false],
    // Start after the window begins: October 2025 onwards.
    ["10", 180, false],
    // An unreadable setting counts as January.
    ["x", 120, true],
  ])("fiscal year starting in month %s sums %d", (start, yearToDate, calendarYear) => {
    expect(keyFigures(entries(paid, months), "2026-03", start)).toMatchObject({ yearToDate, calendarYear });
  });

  it("averages the months with payments and names the first of tied peaks", () => {
    const figures = keyFigures(entries([10, 70, 0, 40, 70, 0, 20], months), "2026-03", "1");
    expect(figures).toEqual({
      calendarYear: true,
      yearToDate: 90,
      monthlyAverage: 42,
      peak: 70,
      peakMonth: "2025-10",
      nextMonth: 80,
    });
  });

  it("reads zeros and no peak month without payments or forecasts", () => {
    const figures = keyFigures(entries([0, 0, 0, 0, 0, 0, 0], months, []), "2026-03", "1");
    expect(figures).toMatchObject({ yearToDate: 0, monthlyAverage: 0, peak: 0, peakMonth: undefined, nextMonth: 0 });
  });
});

describe("breakdown and ring arcs", () => {
  const reply = {
    months: [
      month("2025-09", false, [rent, netflix, water], [completion(1), completion(2), completion(3)]),
      month("2025-10", false, [], []),
      month("2025-11", false, [], []),
      month("2025-12", false, [], []),
      month("2026-01", false, [rent, netflix], [completion(1), completion(2, { amount: "25" })]),
      month("2026-02", false, [rent, water], [completion(1, { skipped: true }), completion(3, { amount: "60" })]),
      month("2026-04", true, [rent, netflix, water]),
    ],
  };
  const series = buildSeries(reply, "2026-03", [rent, walk], mapFromList([completion(1), completion(4)]));

  it("sums paid per type over the last three months, largest first, without empty types", () => {
    const { total, slices } = breakdown(series);
    // September is outside the three months and the forecast never counts.
    expect(total).toBe(285);
    expect(slices.map((s) => [s.type, s.sum])).toEqual([
      ["payment", 200],
      ["bill", 60],
      ["subscription", 25],
    ]);
    expect(slices.reduce((sum, s) => sum + s.share, 0)).toBeCloseTo(1, 10);
    expect(slices[0].share).toBeCloseTo(200 / 285, 10);
  });

  it("is empty when nothing was paid", () => {
    const idle = buildSeries({ months: [month("2026-02", false, [rent], [])] }, "2026-03", [walk], new Map());
    expect(breakdown(idle)).toEqual({ total: 0, slices: [] });
  });

  it("lays arcs end to end from the top around the whole circle", () => {
    const arcs = ringArcs(breakdown(series).slices);
    expect(arcs.map((a) => a.type)).toEqual(["payment", "bill", "subscription"]);
    expect(arcs[0].start).toBe(0);
    expect(arcs[1].start).toBeCloseTo(arcs[0].length, 10);
    expect(arcs[2].start).toBeCloseTo(arcs[0].length + arcs[1].length, 10);
    expect(arcs[2].start + arcs[2].length).toBeCloseTo(RING_CIRCUMFERENCE, 10);
    expect(arcs[0].length).toBeCloseTo((200 / 285) * RING_CIRCUMFERENCE, 10);
  });
});

describe("bar shapes", () => {
  const base = { month: "2026-03", tasks: [], completions: new Map() };

  it("scales to the largest paid or expected value, and at least 0.01", () => {
    const series: SeriesEntry[] = [
      { ...base, kind: "history", paid: 30, expected: 20 },
      { ...base, kind: "forecast", paid: 0, expected: 60 },
    ];
    expect(chartScale(series)).toBe(60);
    expect(chartScale([{ ...base, kind: "current", paid: 0, expected: 0 }])).toBe(0.01);
  });

  it("fills paid with the expected marker, forecasts with expected and no marker, tiny values at 1 %", () => {
    expect(barShape({ ...base, kind: "current", paid: 50, expected: 80 }, 100)).toEqual({ fill: 0.5, marker: 0.8 });
    expect(barShape({ ...base, kind: "history", paid: 0, expected: 0 }, 100)).toEqual({ fill: 0, marker: undefined });
    expect(barShape({ ...base, kind: "forecast", paid: 0, expected: 0.5 }, 1000)).toEqual({ fill: 0.01 });
    expect(barShape({ ...base, kind: "history", paid: 1, expected: 0 }, 1000).fill).toBe(0.01);
  });
});

describe("importResultText", () => {
  it.each([
    [{ completions_created: 3, completions_updated: 1, tasks_created: 1 }, "Imported: 3 created, 1 updated, 1 new task created."],
    [{ completions_created: 0, completions_updated: 4, tasks_created: 0 }, "Imported: 0 created, 4 updated."],
    [{ completions_created: 5, completions_updated: 0, tasks_created: 2 }, "Imported: 5 created, 0 updated, 2 new tasks created."],
  ])("%j → %s", (result, text) => {
    expect(importResultText(result)).toBe(text);
  });
});
