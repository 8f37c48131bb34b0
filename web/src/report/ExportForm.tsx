import { type FormEvent, useState } from "react";
import { exportCsv } from "../api/calls";
import type { YearMonth } from "../api/types";
import { currentMonth } from "../format/month";

async function refusalMessage(response: Response): Promise<string> {
  const body: unknown = await response.json().catch(() => undefined);
  const error = body && typeof body === "object" ? (body as { error?: unknown }).error : undefined;
  return typeof error === "string" ? error : `HTTP ${response.status}`;
}

function saveDownload(blob: Blob, name: string) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  // The click has handed the blob to the download; the URL is no longer needed.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

/**
 * Downloads the completion history of a span of months as CSV. The call bypasses the access
 * layer: a refusal, even a 401, is shown here and never signs the user out.
 */
export function ExportForm({ initialTo }: { initialTo: YearMonth }) {
  const [from, setFrom] = useState(() => `${currentMonth().slice(0, 4)}-01`);
  const [to, setTo] = useState(initialTo);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    setError("");
    try {
      const response = await exportCsv(from, to);
      if (!response.ok) setError(await refusalMessage(response));
      else saveDownload(await response.blob(), `kelvra-export-${from}-${to}.csv`);
    } catch (e) {
      setError((e instanceof Error && e.message) || "Export failed");
    }
    setBusy(false);
  };

  return (
    <section className="panel report-section" aria-labelledby="export-title">
      <h2 id="export-title">Export</h2>
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <form className="export-form" onSubmit={(e) => void submit(e)}>
        <label className="field">
          <span className="field-label">From</span>
          <input type="month" required value={from} onChange={(e) => setFrom(e.target.value)} />
        </label>
        <label className="field">
          <span className="field-label">to</span>
          <input type="month" required value={to} onChange={(e) => setTo(e.target.value)} />
        </label>
        <button type="submit" className="primary" disabled={busy}>
          {busy ? "Downloading…" : "Download CSV"}
        </button>
      </form>
    </section>
  );
}
