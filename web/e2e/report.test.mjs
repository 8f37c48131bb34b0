import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { after, before, describe, test } from "node:test";
import {
  ADMIN,
  apiAs,
  assertAccessible,
  launchBrowser,
  LAYOUTS,
  monthFromNow,
  SCHEMES,
  screenshot,
  shortMonth,
  signedInPage,
  startServer,
} from "./harness-screens.mjs";

const M = (delta) => monthFromNow(delta);
const bar = (page, name) => page.getByRole("button", { name, exact: true });

describe("report screen", () => {
  let server;
  let browser;
  const plain = { username: "plain", password: "plain-password-1" };

  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
    const api = await apiAs(server.base, ADMIN);
    const task = (title, type, amount, start, interval = 1) =>
      api("POST", "/tasks", { title, description: "", type, metadata: { amount }, start_date: start, end_date: "", interval });
    const rent = await task("Rent", "payment", "100", M(-6));
    const netflix = await task("Netflix", "subscription", "15", M(-6));
    // Quarterly: due six, three and zero months ago... shifted so it falls in M-5, M-2 and M+1.
    await task("Water", "bill", "40", M(-5), 3);
    await task("Walk the dog", "reminder", "", M(-6));
    for (const d of [-6, -5, -4, -2, -1]) await api("POST", "/completions/toggle", { task_id: rent.id, month: M(d) });
    await api("POST", "/completions/skip", { task_id: rent.id, month: M(-3) });
    await api("PATCH", `/completions/${rent.id}/${M(-2)}`, { amount: "120" });
    for (const d of [-2, -1]) await api("POST", "/completions/toggle", { task_id: netflix.id, month: M(d) });
    await api("POST", "/users", { ...plain, is_admin: false });
  });

  after(async () => {
    await browser?.close();
    server?.stop();
  });

  test("shows history, the skipped month, the forecast, key figures and the breakdown", async () => {
    const page = await signedInPage(browser, server.base, ADMIN);
    await page.goto("/report");
    await bar(page, `${shortMonth(M(-1))}: paid €115.00`).waitFor();
    // Own amount 120 over the default, plus Netflix; the skipped month pays nothing.
    await bar(page, `${shortMonth(M(-2))}: paid €135.00`).waitFor();
    await bar(page, `${shortMonth(M(-3))}: paid €0.00`).waitFor();
    await bar(page, `${shortMonth(M(0))}: paid €0.00`).waitFor();
    await bar(page, `${shortMonth(M(1))}: forecast €155.00`).waitFor();
    assert.equal(await page.getByRole("button", { name: /: (paid|forecast) €/ }).count(), 10);

    const detail = page.locator(".chart-detail");
    assert.equal(await detail.textContent(), "Select a bar for details");
    await bar(page, `${shortMonth(M(-3))}: paid €0.00`).focus();
    assert.match(await detail.textContent(), /Paid: €0\.00 · Expected: €115\.00$/);
    await bar(page, `${shortMonth(M(1))}: forecast €155.00`).hover();
    assert.match(await detail.textContent(), /Forecast: €155\.00$/);

    const cards = await page.locator(".figure-card").allTextContents();
    assert.ok(cards.includes("Next month€155.00forecast"), cards.join(" | "));
    assert.ok(cards.some((c) => c.startsWith("Peak month€135.00")), cards.join(" | "));
    // Months with payments: 100, 100, 100, 135, 115 (the skipped and current months paid nothing).
    assert.ok(cards.some((c) => c.startsWith("Monthly avg€110.00")), cards.join(" | "));

    const legend = await page.locator(".ring-legend li").allTextContents();
    assert.deepEqual(legend, ["Payments88%€220.00", "Subscriptions12%€30.00"]);
    await page.getByRole("img", { name: "Total €250" }).waitFor();
    await page.close();
  });

  test("a tick in the month view shows in the current bar without asking for the month again", async () => {
    const page = await signedInPage(browser, server.base, ADMIN);
    await page.goto("/");
    await page.getByRole("button", { name: 'Mark "Rent" as done' }).click();
    await page.getByRole("button", { name: 'Unmark "Rent"' }).waitFor();
    await page.waitForLoadState("networkidle");
    const asked = [];
    page.on("request", (r) => asked.push(new URL(r.url()).pathname));
    await page.getByRole("button", { name: "Reports" }).click();
    await bar(page, `${shortMonth(M(0))}: paid €100.00`).waitFor();
    assert.deepEqual(asked.filter((p) => p.startsWith("/api/")), ["/api/report"]);
    await page.close();
  });

  test("with nothing monetary both sections say so", async () => {
    const page = await signedInPage(browser, server.base, plain);
    await page.goto("/report");
    await page.getByText("No spending data yet. Complete tasks that have an amount set to see history here.").waitFor();
    await page.getByText("No completed spending tasks in the last 3 months.").waitFor();
    await page.close();
  });

  test("exports the chosen months under their file name, and shows a refusal", async () => {
    const page = await signedInPage(browser, server.base, ADMIN);
    await page.goto("/report");
    await page.getByLabel("From").fill(M(-6));
    await page.getByLabel("to", { exact: true }).fill(M(-1));
    const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "Download CSV" }).click()]);
    assert.equal(download.suggestedFilename(), `kelvra-export-${M(-6)}-${M(-1)}.csv`);
    const lines = (await readFile(await download.path(), "utf8")).trimEnd().split("\n");
    assert.equal(lines[0], "Title,Type,Month,Status,Amount,Has Receipt");
    assert.ok(lines.includes(`Rent,payment,${M(-3)},skipped,,no`), lines.join("\n"));
    assert.ok(lines.includes(`Rent,payment,${M(-2)},completed,120,no`), lines.join("\n"));
    assert.equal(lines.length, 1 + 6 + 2);

    await page.getByLabel("From").fill(M(0));
    await page.getByRole("button", { name: "Download CSV" }).click();
    await page.getByRole("alert").filter({ hasText: "from must not be after to" }).waitFor();
    await page.close();
  });

  test("imports a file with a new task, then reports a refused file", async () => {
    const page = await signedInPage(browser, server.base, ADMIN);
    await page.goto("/report");
    const importButton = page.getByRole("button", { name: "Import CSV" });
    assert.equal(await importButton.isDisabled(), true);
    const csv = `Title,Type,Month,Status,Amount,Has Receipt\nGym,payment,${M(-1)},completed,30,no\nRent,payment,${M(-1)},completed,99,no\nGym,payment,${M(-2)},skipped,,no\n`;
    await page.getByLabel("CSV file").setInputFiles({ name: "history.csv", mimeType: "text/csv", buffer: Buffer.from(csv) });
    await importButton.click();
    await page.getByText("Imported: 2 created, 1 updated, 1 new task created.").waitFor();
    assert.equal(await page.getByLabel("CSV file").inputValue(), "");
    assert.equal(await importButton.isDisabled(), true);

    const bad = "title,Type,Month,Status,Amount,Has Receipt\nGym,payment,2025-01,completed,30,no\n";
    await page.getByLabel("CSV file").setInputFiles({ name: "bad.csv", mimeType: "text/csv", buffer: Buffer.from(bad) });
    assert.equal(await page.getByText(/^Imported:/).count(), 0, "choosing a file clears the result");
    await importButton.click();
    await page.getByRole("alert").filter({ hasText: "unexpected CSV header: column 1 must be Title" }).waitFor();
    await page.close();
  });

  test("is accessible and screenshotted with data and empty, light and dark, wide and narrow", async () => {
    for (const [who, account] of [["data", ADMIN], ["empty", plain]]) {
      for (const layout of LAYOUTS) {
        for (const colorScheme of SCHEMES) {
          const page = await signedInPage(browser, server.base, account, { ...layout, colorScheme });
          await page.goto("/report");
          await page.getByRole("heading", { name: "Import" }).waitFor();
          await assertAccessible(page, `report ${who} ${layout.name} ${colorScheme}`);
          await screenshot(page, `report-${who}-${layout.name}-${colorScheme}`);
          await page.close();
        }
      }
    }
  });
});
