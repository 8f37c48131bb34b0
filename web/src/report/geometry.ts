// Plain numbers for the two charts, kept apart from drawing so they can be checked.
import type { SeriesEntry, Slice } from "./series";

export const RING = { size: 128, centre: 64, radius: 48, stroke: 18 } as const;
export const RING_CIRCUMFERENCE = 2 * Math.PI * RING.radius;

export interface Arc {
  type: Slice["type"];
  /** Length along the circle. */
  length: number;
  /** Distance along the circle from the top, clockwise, where the arc starts. */
  start: number;
}

/** One arc per slice, each as long as its share, the first from the top and the others following. */
export function ringArcs(slices: readonly Slice[]): Arc[] {
  let start = 0;
  return slices.map((slice) => {
    const arc = { type: slice.type, length: slice.share * RING_CIRCUMFERENCE, start };
    start += arc.length;
    return arc;
  });
}

/** The chart's full height stands for the largest paid or expected amount of any entry. */
export function chartScale(series: readonly SeriesEntry[]): number {
  return Math.max(0.01, ...series.flatMap((e) => [e.paid, e.expected]));
}

export interface BarShape {
  /** Filled height as a share of the chart height: paid, or expected for a forecast. */
  fill: number;
  /** Where the expected marker sits, as a share of the height; absent for forecasts and nothing expected. */
  marker?: number;
}

// A bar standing for any amount stays visible next to a much larger one.
const MIN_SHARE = 0.01;
const share = (value: number, scale: number) => (value > 0 ? Math.max(MIN_SHARE, value / scale) : 0);

export function barShape(entry: SeriesEntry, scale: number): BarShape {
  if (entry.kind === "forecast") return { fill: share(entry.expected, scale) };
  return {
    fill: share(entry.paid, scale),
    marker: entry.expected > 0 ? entry.expected / scale : undefined,
  };
}

/** The four grid lines' shares of the height, bottom to top. */
export const GRID_SHARES = [0.25, 0.5, 0.75, 1] as const;
