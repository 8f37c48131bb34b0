import { useRef, useState } from "react";
import { barShape, chartScale, GRID_SHARES } from "./geometry";
import { monthAndYear, monthName } from "./labels";
import type { SeriesEntry } from "./series";
import { useWidth } from "./useWidth";

const HEIGHT = 200;
const TOP = 10;
const LABEL_AREA = 30;
const PLOT_HEIGHT = HEIGHT - TOP - LABEL_AREA;
const BASE = TOP + PLOT_HEIGHT;
// An average glyph of the 11 px chart text is about 6.5 px wide.
const GLYPH = 6.5;

function accessibleName(entry: SeriesEntry, money: (value: number) => string): string {
  const label = monthName(entry.month);
  return entry.kind === "forecast" ? `${label}: forecast ${money(entry.expected)}` : `${label}: paid ${money(entry.paid)}`;
}

function detail(entry: SeriesEntry, money: (value: number) => string): string {
  const head = monthAndYear(entry.month);
  if (entry.kind === "forecast") return `${head} · Forecast: ${money(entry.expected)}`;
  const expected = entry.expected > 0 ? ` · Expected: ${money(entry.expected)}` : "";
  return `${head} · Paid: ${money(entry.paid)}${expected}`;
}

/**
 * Paid amounts of past and current months with their expected marker, and the expected amounts
 * of forecast months. `money` writes 2 decimals, `axisMoney` 0. Every bar is a focusable button;
 * pointing at or focusing one shows its figures in the detail line.
 */
export function BarChart({
  series,
  money,
  axisMoney,
}: {
  series: readonly SeriesEntry[];
  money: (value: number) => string;
  axisMoney: (value: number) => string;
}) {
  const box = useRef<HTMLDivElement>(null);
  const width = useWidth(box);
  const [selected, setSelected] = useState<number | null>(null);
  const scale = chartScale(series);
  const gridLabels = GRID_SHARES.map((share) => axisMoney(share * scale));
  const gutter = Math.ceil(Math.max(...gridLabels.map((l) => l.length)) * GLYPH) + 8;
  const slot = Math.max(0, width - gutter) / series.length;
  const barWidth = Math.min(28, slot * 0.62);
  const y = (share: number) => BASE - share * PLOT_HEIGHT;

  return (
    <div className="bar-chart">
      <div ref={box} className="bar-chart-box" onMouseLeave={() => setSelected(null)}>
        {width > 0 && (
          <svg width={width} height={HEIGHT} viewBox={`0 0 ${width} ${HEIGHT}`} role="group" aria-label="Monthly spending chart">
            <line className="chart-axis" x1={gutter} x2={width} y1={BASE} y2={BASE} />
            {GRID_SHARES.map((share, i) => (
              <g key={share} aria-hidden="true">
                <line className="chart-grid" x1={gutter} x2={width} y1={y(share)} y2={y(share)} />
                <text className="chart-axis-label" x={gutter - 6} y={y(share) + 4} textAnchor="end">
                  {gridLabels[i]}
                </text>
              </g>
            ))}
            {series.map((entry, i) => {
              const shape = barShape(entry, scale);
              const centre = gutter + slot * (i + 0.5);
              const forecast = entry.kind === "forecast";
              return (
                <g
                  key={entry.month}
                  className={selected === i ? "bar selected" : "bar"}
                  role="button"
                  tabIndex={0}
                  aria-label={accessibleName(entry, money)}
                  onMouseEnter={() => setSelected(i)}
                  onFocus={() => setSelected(i)}
                  onClick={() => setSelected(i)}
                >
                  <rect className="bar-hit" x={centre - slot / 2} y={TOP} width={slot} height={HEIGHT - TOP} />
                  {shape.fill > 0 && (
                    <rect
                      className={forecast ? "bar-fill forecast" : "bar-fill"}
                      x={centre - barWidth / 2}
                      y={y(shape.fill)}
                      width={barWidth}
                      height={shape.fill * PLOT_HEIGHT}
                      rx={2}
                    />
                  )}
                  {shape.marker !== undefined && (
                    <line
                      className="bar-marker"
                      x1={centre - barWidth / 2 - 3}
                      x2={centre + barWidth / 2 + 3}
                      y1={y(shape.marker)}
                      y2={y(shape.marker)}
                    />
                  )}
                  <text className="chart-month" x={centre} y={BASE + 15} textAnchor="middle" aria-hidden="true">
                    {monthName(entry.month)}
                  </text>
                  {entry.kind === "current" && <circle className="current-mark" cx={centre} cy={BASE + 23} r={2.5} />}
                </g>
              );
            })}
          </svg>
        )}
      </div>
      <p className="chart-detail" aria-live="polite">
        {selected === null ? "Select a bar for details" : detail(series[selected], money)}
      </p>
      <ul className="chart-legend" aria-label="Legend">
        <li>
          <span className="swatch paid" aria-hidden="true" />
          Paid
        </li>
        <li>
          <span className="swatch forecast" aria-hidden="true" />
          Forecast
        </li>
        <li>
          <span className="swatch expected" aria-hidden="true" />
          Expected
        </li>
      </ul>
    </div>
  );
}
