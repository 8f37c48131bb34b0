import { type FormEvent, useRef, useState } from "react";
import { reportApi } from "../api/calls";
import { importResultText } from "./importResult";

/** Uploads a CSV file in the export format; a refusal, even a 401, is shown here only. */
export function ImportForm() {
  const input = useRef<HTMLInputElement>(null);
  const [file, setFile] = useState<File | null>(null);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState("");
  const [error, setError] = useState("");

  const choose = (chosen: File | null) => {
    setFile(chosen);
    setResult("");
    setError("");
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!file) return;
    setBusy(true);
    setResult("");
    setError("");
    try {
      const reply = await reportApi.importCsv(file);
      setResult(importResultText(reply));
      setFile(null);
      if (input.current) input.current.value = "";
    } catch (e) {
      setError((e instanceof Error && e.message) || "Import failed");
    }
    setBusy(false);
  };

  return (
    <section className="panel report-section" aria-labelledby="import-title">
      <h2 id="import-title">Import</h2>
      <form className="import-form" onSubmit={(e) => void submit(e)}>
        <label className="field">
          <span className="field-label">CSV file</span>
          <input
            ref={input}
            type="file"
            accept=".csv,text/csv"
            required
            onChange={(e) => choose(e.target.files?.[0] ?? null)}
          />
        </label>
        <button type="submit" className="primary" disabled={!file || busy}>
          {busy ? "Importing…" : "Import CSV"}
        </button>
      </form>
      {result && (
        <p className="form-success" role="status">
          {result}
        </p>
      )}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <p className="muted small-text">
        Accepts the exported CSV format. Has Receipt column is ignored — receipts cannot be imported.
      </p>
    </section>
  );
}
