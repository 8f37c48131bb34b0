import { describe, expect, it } from "vitest";
import { auditTarget, auditTime, pageCount } from "./audit";
import { tabFromFragment } from "./tabs";
import { testResultLine, toggleEvent } from "./WebhooksTab";

describe("tabFromFragment", () => {
  it.each([
    ["#tokens", false, "tokens"],
    ["#users", false, "preferences"],
    ["#audit", false, "preferences"],
    ["#users", true, "users"],
    ["", true, "preferences"],
    ["#nonsense", true, "preferences"],
  ] as const)("%s (admin %s) → %s", (fragment, isAdmin, tab) => {
    expect(tabFromFragment(fragment, isAdmin)).toBe(tab);
  });
});

describe("webhook form and test line", () => {
  it("keeps events in ticking order", () => {
    let ticked = toggleEvent(toggleEvent(["task.completed", "task.uncompleted"], "task.completed"), "month.digest");
    ticked = toggleEvent(ticked, "task.completed");
    expect(ticked).toEqual(["task.uncompleted", "month.digest", "task.completed"]);
  });

  it.each([
    [{ ok: true, status: 200 }, true, "Test delivered (HTTP 200)"],
    [{ ok: false, status: 500 }, false, "Test failed: HTTP 500"],
    [{ ok: false, error: "connection refused" }, false, "Test failed: connection refused"],
  ])("%j → %s", (result, ok, text) => {
    expect(testResultLine(result)).toEqual({ ok, text });
  });
});

describe("audit rows", () => {
  const log = { id: 1, user_id: 1, username: "ann", action: "delete", entity_type: "task", entity_id: 3, entity_label: "", created_at: "2025-03-01T12:34:56Z" };

  it("writes the UTC minute and the target with its label when there is one", () => {
    expect(auditTime(log.created_at)).toBe("2025-03-01 12:34");
    expect(auditTarget(log)).toBe("task");
    expect(auditTarget({ ...log, entity_label: "Rent" })).toBe("task: Rent");
  });

  it.each([
    [0, 1],
    [50, 1],
    [51, 2],
    [120, 3],
  ])("%d records make %d pages", (total, pages) => {
    expect(pageCount(total)).toBe(pages);
  });
});
