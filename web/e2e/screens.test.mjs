// Every screen of the shell, month view and task management, light and dark, wide and narrow:
// axe-core finds no violation, and a screenshot of each goes to e2e/output/ for a human look.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import {
  axeViolations,
  createTask,
  currentMonth,
  launchBrowser,
  newContext,
  OUTPUT,
  setUp,
  signedInContext,
  startServer,
} from "./harness.mjs";

const WIDTHS = [1280, 360];
const SCHEMES = ["light", "dark"];

describe("screens", () => {
  let server;
  let browser;
  before(async () => {
    mkdirSync(OUTPUT, { recursive: true });
    server = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  async function check(page, name) {
    const violations = await axeViolations(page);
    assert.deepEqual(violations, [], `${name}: accessibility violations`);
    // A full-page shot of a scrolled page draws the sticky header mid-page, and an open dialog
    // covers the viewport only, so those are taken from the top and of the viewport.
    await page.evaluate(() => window.scrollTo(0, 0));
    const modal = await page.locator(".dialog-backdrop").count();
    await page.screenshot({ path: `${OUTPUT}${name}.png`, fullPage: modal === 0 });
  }

  it("setup screen", async () => {
    for (const scheme of SCHEMES) {
      for (const width of WIDTHS) {
        const context = await newContext(browser, server.base, { viewport: { width, height: 800 }, colorScheme: scheme });
        const page = await context.newPage();
        await page.goto("/");
        await page.getByRole("button", { name: "Create account" }).waitFor();
        await page.getByLabel("Username").fill("admin");
        await page.getByLabel("Password", { exact: true }).fill("short");
        await page.getByLabel("Confirm password").fill("shorter");
        await page.getByRole("button", { name: "Create account" }).click();
        await page.getByText("Passwords do not match").waitFor();
        await check(page, `setup-${scheme}-${width}`);
        await context.close();
      }
    }
  });

  describe("signed in", () => {
    before(async () => {
      await setUp(server.base);
      const context = await signedInContext(browser, server.base);
      const tasks = [
        { title: "Rent", type: "payment", metadata: { amount: "950.00" }, description: "Flat on Elm Street" },
        { title: "Streaming service with a rather long name", type: "subscription", metadata: { amount: "12.99" } },
        { title: "Electricity", type: "bill", metadata: { amount: "64.20" }, interval: 2 },
        { title: "Car insurance", type: "bill", metadata: { amount: "480" }, interval: 12, start_date: "2024-01" },
        { title: "Water the plants", type: "reminder" },
      ];
      const created = [];
      for (const task of tasks) created.push(await createTask(context, task));
      const month = currentMonth();
      const due = await (await context.request.get(`/api/tasks?month=${month}`)).json();
      const dueIds = new Set(due.map((t) => t.id));
      const [rent, streaming] = created.filter((t) => dueIds.has(t.id));
      await context.request.post("/api/completions/toggle", { data: { task_id: rent.id, month } });
      await context.request.patch(`/api/completions/${rent.id}/${month}`, { data: { amount: "975.50", note: "Includes the parking spot" } });
      await context.request.post("/api/completions/skip", { data: { task_id: streaming.id, month } });
      await context.close();
    });

    for (const scheme of SCHEMES) {
      for (const width of WIDTHS) {
        it(`${scheme} at ${width} px`, async () => {
          const viewport = { width, height: 800 };
          const signedOut = await newContext(browser, server.base, { viewport, colorScheme: scheme });
          const start = await signedOut.newPage();
          await start.goto("/");
          await start.getByRole("button", { name: "Sign in" }).waitFor();
          await check(start, `sign-in-${scheme}-${width}`);
          await start.getByLabel("Username").fill("admin");
          await start.getByLabel("Password").fill("not the password");
          await start.getByRole("button", { name: "Sign in" }).click();
          await start.getByText("unauthorized").waitFor();
          await check(start, `sign-in-error-${scheme}-${width}`);
          await signedOut.close();

          const context = await signedInContext(browser, server.base, { viewport, colorScheme: scheme });
          const page = await context.newPage();
          await page.goto("/");
          await page.locator(".task-row").first().waitFor();
          await check(page, `month-${scheme}-${width}`);

          await page.getByRole("button", { name: / — click to jump to a month$/ }).click();
          await page.locator(".task-row", { hasText: "Rent" }).locator(".amount-button").click();
          await check(page, `month-editing-${scheme}-${width}`);

          await page.getByRole("button", { name: "Manage" }).click();
          await page.getByRole("heading", { name: "All Tasks" }).waitFor();
          await page.getByRole("button", { name: "Archived tasks" }).click();
          await page.getByText("No archived tasks.").waitFor();
          await check(page, `manage-${scheme}-${width}`);

          await page.locator(".manage-item", { hasText: "Rent" }).getByRole("button", { name: "Edit" }).click();
          await page.getByRole("dialog", { name: "Edit Task" }).waitFor();
          await page.getByRole("button", { name: /^Start date:/ }).click();
          await check(page, `task-form-${scheme}-${width}`);

          await page.keyboard.press("Escape");
          await page.keyboard.press("Escape");
          await page.getByRole("button", { name: "Reports" }).click();
          await page.getByRole("heading", { name: "Reports" }).waitFor();
          await check(page, `report-${scheme}-${width}`);
          await context.close();
        });
      }
    }
  });
});
