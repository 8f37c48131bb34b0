import "./report.css";
import { useMemo, useState } from "react";
import { useApp } from "../app/AppContext";
import { formatMoney } from "../format/money";
import { BarChart } from "./BarChart";
import { ExportForm } from "./ExportForm";
import { ImportForm } from "./ImportForm";
import { KeyFigureCards } from "./KeyFigureCards";
import { RingChart } from "./RingChart";
import { breakdown, buildSeries, keyFigures } from "./series";
import { useReport } from "./useReport";

/**
 * Spending around the selected month. The selected month itself comes from the month data the
 * application holds (the same tasks and completion map the month view changes), so a tick made
 * there shows here without another request; the months around it come from the report call.
 */
export function ReportScreen() {
  const { month, tasks, completions, loaded, loading, settings, handleError } = useApp();
  const load = useReport(month, handleError);
  // The export's end month is the one selected when the screen opened.
  const [openedMonth] = useState(month);
  const reply = load.state === "ready" ? load.reply : null;
  const monthReady = loaded && !loading;

  const series = useMemo(
    () => (reply && monthReady ? buildSeries(reply, month, tasks, completions) : null),
    [reply, monthReady, month, tasks, completions],
  );
  const money = (value: number) => formatMoney(value, settings.currency, settings.number_format);
  const roundMoney = (value: number) => formatMoney(value, settings.currency, settings.number_format, 0);

  let content;
  if (load.state === "failed") {
    content = (
      <p className="form-error" role="alert">
        {load.message}
      </p>
    );
  } else if (!series) {
    content = <p className="muted center">Loading report…</p>;
  } else {
    const figures = keyFigures(series, month, settings.fiscal_year_start);
    const categories = breakdown(series);
    const hasData = series.some((e) => e.paid > 0 || e.expected > 0);
    content = (
      <>
        <KeyFigureCards figures={figures} money={money} />
        <section className="panel report-section" aria-labelledby="spending-title">
          <h2 id="spending-title">Monthly Spending</h2>
          {hasData ? (
            <BarChart series={series} money={money} axisMoney={roundMoney} />
          ) : (
            <p className="muted">No spending data yet. Complete tasks that have an amount set to see history here.</p>
          )}
        </section>
        <section className="panel report-section" aria-labelledby="breakdown-title">
          <div className="section-head">
            <h2 id="breakdown-title">Category Breakdown</h2>
            <span className="muted small-text">last 3 months</span>
          </div>
          {categories.total > 0 ? (
            <RingChart slices={categories.slices} total={categories.total} money={money} roundMoney={roundMoney} />
          ) : (
            <p className="muted">No completed spending tasks in the last 3 months.</p>
          )}
        </section>
        <ExportForm initialTo={openedMonth} />
        <ImportForm />
      </>
    );
  }

  return (
    <div className="report">
      <h1 className="screen-title">Reports</h1>
      {content}
    </div>
  );
}
