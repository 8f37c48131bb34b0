import { useEffect, useState } from "react";
import { auditApi } from "../api/calls";
import { isUnauthorized } from "../api/request";
import type { AuditPage } from "../api/types";
import { useApp } from "../app/AppContext";
import { actionLabel, auditTarget, auditTime, PAGE_SIZE, pageCount } from "./audit";

type PageLoad = { state: "loading" } | { state: "failed"; message: string } | { state: "ready"; page: AuditPage };

/** The journal, newest first, 50 records a page; a reply for a page left meanwhile is dropped. */
export function AuditTab() {
  const { handleError } = useApp();
  const [offset, setOffset] = useState(0);
  const [load, setLoad] = useState<PageLoad>({ state: "loading" });
  const [total, setTotal] = useState(0);

  useEffect(() => {
    let current = true;
    setLoad({ state: "loading" });
    auditApi.page(PAGE_SIZE, offset).then(
      (page) => {
        if (!current) return;
        setLoad({ state: "ready", page });
        setTotal(page.total);
      },
      (error: unknown) => {
        if (!current) return;
        if (isUnauthorized(error)) handleError(error);
        setLoad({ state: "failed", message: error instanceof Error ? error.message : String(error) });
      },
    );
    return () => {
      current = false;
    };
  }, [offset, handleError]);

  const loading = load.state === "loading";
  const pages = pageCount(total);
  return (
    <section className="settings-section" aria-labelledby="audit-title">
      <h2 id="audit-title">Audit Log</h2>
      {load.state === "failed" && (
        <p className="form-error" role="alert">
          {load.message}
        </p>
      )}
      {loading && <p className="muted">Loading…</p>}
      {load.state === "ready" && load.page.logs.length === 0 && <p className="muted">No activity recorded yet.</p>}
      {load.state === "ready" && load.page.logs.length > 0 && (
        <div className="table-scroll" tabIndex={0} role="region" aria-label="Audit records">
          <table className="audit-table">
            <thead>
              <tr>
                <th scope="col">When</th>
                <th scope="col">User</th>
                <th scope="col">Action</th>
                <th scope="col">Target</th>
              </tr>
            </thead>
            <tbody>
              {load.page.logs.map((log) => (
                <tr key={log.id}>
                  <td>
                    {/* Date and time stay whole; a narrow table breaks between them. */}
                    <span className="nowrap">{auditTime(log.created_at).slice(0, 10)}</span>{" "}
                    <span className="nowrap">{auditTime(log.created_at).slice(11)}</span>
                  </td>
                  <td>{log.username}</td>
                  <td>{actionLabel(log.action)}</td>
                  <td>{auditTarget(log)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {pages > 1 && (
        <nav className="pager" aria-label="Audit pages">
          <button type="button" className="small" disabled={offset === 0 || loading} onClick={() => setOffset(offset - PAGE_SIZE)}>
            ‹ Prev
          </button>
          <span className="pager-text">
            Page {offset / PAGE_SIZE + 1} of {pages} ({total} entries)
          </span>
          <button
            type="button"
            className="small"
            disabled={offset + PAGE_SIZE >= total || loading}
            onClick={() => setOffset(offset + PAGE_SIZE)}
          >
            Next ›
          </button>
        </nav>
      )}
    </section>
  );
}
