import type { KeyFigures } from "./series";
import { monthAndYear } from "./labels";

function Card({ title, value, note = "" }: { title: string; value: string; note?: string }) {
  return (
    <div className="figure-card">
      <span className="figure-title">{title}</span>
      <span className="figure-value">{value}</span>
      <span className="figure-note">{note}</span>
    </div>
  );
}

/** The four cards above the charts; `money` writes an amount with 2 decimals. */
export function KeyFigureCards({ figures, money }: { figures: KeyFigures; money: (value: number) => string }) {
  return (
    <div className="figure-cards">
      <Card
        title={figures.calendarYear ? "Year to date" : "FY to date"}
        value={money(figures.yearToDate)}
      />
      <Card title="Monthly avg" value={money(figures.monthlyAverage)} />
      <Card
        title="Peak month"
        value={money(figures.peak)}
        note={figures.peakMonth ? monthAndYear(figures.peakMonth) : "—"}
      />
      <Card title="Next month" value={money(figures.nextMonth)} note="forecast" />
    </div>
  );
}
