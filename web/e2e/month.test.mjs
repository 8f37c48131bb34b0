// The month view: ticking, skipping, amounts, notes, receipts, refusals and month switching.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { createTask, currentMonth, launchBrowser, setUp, signedInContext, startServer } from "./harness.mjs";

const PDF = Buffer.from("%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n");

describe("month view", () => {
  let server;
  let browser;
  let context;
  let page;
  before(async () => {
    server = await startServer();
    await setUp(server.base);
    browser = await launchBrowser();
  });
  beforeEach(async () => {
    await context?.close();
    context = await signedInContext(browser, server.base);
    // Each test starts from its own tasks only.
    for (const task of await (await context.request.get(`/api/tasks?month=${currentMonth()}`)).json()) {
      await context.request.delete(`/api/tasks/${task.id}`);
    }
    page = await context.newPage();
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  const row = (title) => page.locator(".task-row", { hasText: title });
  const check = (title) => row(title).getByRole("button", { name: new RegExp(`^(Mark|Unmark) "${title}"`) });

  it("ticks, skips and unticks, asking before a receipt goes", async () => {
    await createTask(context, { title: "Power", type: "bill", metadata: { amount: "10" } });
    await createTask(context, { title: "Water", type: "bill", metadata: { amount: "5" } });
    await page.goto("/");
    await page.getByText("Due €15.00").waitFor();

    await page.getByRole("button", { name: 'Mark "Power" as done' }).click();
    await page.getByRole("button", { name: 'Unmark "Power"' }).waitFor();
    assert.equal(await check("Power").getAttribute("aria-pressed"), "true");
    assert.equal(await row("Power").getByRole("button", { name: /^Skip/ }).count(), 0, "a done task has no skip");
    await page.getByRole("progressbar", { name: "1 of 2 tasks complete" }).waitFor();

    await page.getByRole("button", { name: 'Skip "Water" for this month' }).click();
    await page.getByRole("button", { name: 'Un-skip "Water" for this month' }).waitFor();
    assert.equal(await row("Water").locator(".payment-slot").count(), 0, "a skipped task has no payment slot");
    await page.getByText("Paid €10.00").waitFor();
    await page.getByRole("button", { name: 'Un-skip "Water" for this month' }).click();
    await page.getByRole("button", { name: 'Skip "Water" for this month' }).waitFor();

    // Without a receipt, unticking happens at once.
    await page.getByRole("button", { name: 'Unmark "Power"' }).click();
    await page.getByRole("button", { name: 'Mark "Power" as done' }).waitFor();

    // With a receipt, the question comes first; pressing again withdraws it.
    await page.getByRole("button", { name: 'Mark "Power" as done' }).click();
    await row("Power").locator('input[type="file"]').setInputFiles({ name: "bill.pdf", mimeType: "application/pdf", buffer: PDF });
    await row("Power").getByRole("link", { name: "View receipt" }).waitFor();
    await check("Power").click();
    await row("Power").getByText("Removes attached receipt.").waitFor();
    await check("Power").click();
    assert.equal(await row("Power").getByText("Removes attached receipt.").count(), 0);
    await check("Power").click();
    await row("Power").getByRole("button", { name: "Cancel" }).click();
    assert.equal(await check("Power").getAttribute("aria-pressed"), "true");
    await check("Power").click();
    await row("Power").getByRole("button", { name: "Unmark", exact: true }).click();
    await page.getByRole("button", { name: 'Mark "Power" as done' }).waitFor();
    const completions = await (await context.request.get(`/api/completions?month=${currentMonth()}`)).json();
    assert.deepEqual(completions, []);
  });

  it("overrides the amount and writes a note", async () => {
    await createTask(context, { title: "Phone", type: "subscription", metadata: { amount: "20" } });
    await page.goto("/");
    const amount = row("Phone").locator(".amount-button");
    await amount.getByText("€20").waitFor();
    assert.ok(await amount.isDisabled());
    assert.equal(await amount.getAttribute("title"), "Mark task as done to edit amount");

    await check("Phone").click();
    await amount.click();
    const field = row("Phone").getByRole("textbox", { name: 'Amount paid for "Phone"' });
    assert.equal(await field.inputValue(), "20");
    await field.fill("12,5");
    await field.press("Enter");
    await row("Phone").getByText("Enter a valid number").waitFor();
    await field.fill(" 22.50 ");
    await field.press("Enter");
    await amount.getByText("€22.50").waitFor();
    await amount.getByText("custom").waitFor();
    await page.getByText("✓ Settled €22.50").waitFor();

    await amount.click();
    await field.fill("");
    await row("Phone").getByRole("button", { name: "Save", exact: true }).click();
    await amount.getByText("€20").waitFor();
    assert.equal(await amount.getByText("custom").count(), 0);

    await row("Phone").getByRole("button", { name: "+ add note" }).click();
    const note = row("Phone").getByRole("textbox", { name: "Completion note" });
    assert.equal(await note.getAttribute("maxlength"), "1000");
    await note.fill("  paid by card  ");
    await note.press("Escape");
    await row("Phone").getByRole("button", { name: "+ add note" }).click();
    await note.fill("  paid by card  ");
    await note.press("Control+Enter");
    await row("Phone").getByRole("button", { name: "paid by card" }).waitFor();
    const [stored] = await (await context.request.get(`/api/completions?month=${currentMonth()}`)).json();
    assert.deepEqual([stored.amount, stored.note], ["", "paid by card"]);
  });

  it("attaches a receipt and opens it", async () => {
    await createTask(context, { title: "Gas", type: "bill", metadata: { amount: "30" } });
    await page.goto("/");
    await check("Gas").click();
    await row("Gas").getByRole("button", { name: "📎 attach receipt" }).waitFor();
    const chooser = page.waitForEvent("filechooser");
    await row("Gas").getByRole("button", { name: "📎 attach receipt" }).click();
    await (await chooser).setFiles({ name: "gas.pdf", mimeType: "application/pdf", buffer: PDF });
    await page.getByRole("status").getByText("Receipt uploaded").waitFor();

    const link = row("Gas").getByRole("link", { name: "View receipt" });
    assert.equal(await link.getAttribute("target"), "_blank");
    assert.match(await link.getAttribute("rel"), /noreferrer/);
    const opened = page.waitForEvent("popup");
    await link.click();
    const popup = await opened;
    await popup.close();
    const file = await context.request.get(await link.getAttribute("href"));
    assert.equal(file.status(), 200);
    assert.deepEqual(Buffer.from(await file.body()), PDF);

    // Replacing keeps one receipt; removing asks first.
    await row("Gas").locator('input[type="file"]').setInputFiles({ name: "again.pdf", mimeType: "application/pdf", buffer: PDF });
    await page.getByRole("status").getByText("Receipt uploaded").waitFor();
    await row("Gas").getByRole("button", { name: "remove" }).click();
    await row("Gas").getByText("Remove receipt?").waitFor();
    await row("Gas").getByRole("button", { name: "Remove", exact: true }).click();
    await row("Gas").getByRole("button", { name: "📎 attach receipt" }).waitFor();
  });

  it("a refused tick rolls back and shows the server's message", async () => {
    const task = await createTask(context, { title: "Doomed" });
    await page.goto("/");
    await check("Doomed").waitFor();
    // A second session deletes the task behind this page's back.
    const other = await signedInContext(browser, server.base);
    assert.equal((await other.request.delete(`/api/tasks/${task.id}`)).status(), 204);
    await other.close();

    await check("Doomed").click();
    await page.getByRole("alert").getByText("task not found").waitFor();
    assert.equal(await check("Doomed").getAttribute("aria-pressed"), "false");
    await page.getByRole("button", { name: "Dismiss error" }).click();
    assert.equal(await page.getByRole("alert").count(), 0);
  });

  it("switching months quickly shows only the last month", async () => {
    const month = currentMonth();
    const shift = (n) => {
      const [y, m] = month.split("-").map(Number);
      const index = y * 12 + m - 1 + n;
      return `${Math.floor(index / 12)}-${String((index % 12) + 1).padStart(2, "0")}`;
    };
    for (let n = 0; n <= 3; n++) {
      await createTask(context, { title: `Only in ${shift(n)}`, start_date: shift(n), end_date: shift(n) });
    }
    await page.goto("/");
    await page.getByText(`Only in ${month}`).waitFor();

    // Hold back every answer of the months in between until the last month is on screen.
    const held = [];
    await page.route(/\/api\/(tasks|completions)\?month=/, (route) => {
      const asked = new URL(route.request().url()).searchParams.get("month");
      if (asked === shift(3)) return route.continue();
      held.push(route);
    });
    for (let n = 0; n < 3; n++) await page.getByRole("button", { name: "Next month" }).click();
    await page.getByText(`Only in ${shift(3)}`).waitFor();
    assert.ok(held.length >= 4, "the months in between were asked for");
    assert.ok(
      held.every((route) => route.request().failure() !== null),
      "a newer month aborts the loads before it",
    );
    for (const route of held) await route.continue().catch(() => undefined);
    await page.unroute(/\/api\/(tasks|completions)\?month=/);
    assert.deepEqual(await page.locator(".task-title").allTextContents(), [`Only in ${shift(3)}`]);
  });

  it("the jump panel picks a month and Today comes back", async () => {
    await page.goto("/");
    const label = page.getByRole("button", { name: / — click to jump to a month$/ });
    await label.click();
    const panel = page.getByRole("group", { name: "Select month" });
    await panel.getByRole("button", { name: "Previous year" }).click();
    await panel.getByRole("button", { name: "Jan" }).click();
    assert.equal(await panel.count(), 0, "picking closes the panel");
    const year = new Date().getFullYear() - 1;
    assert.equal(await label.getAttribute("aria-label"), `January ${year} — click to jump to a month`);
    await label.click();
    await page.getByRole("button", { name: "Today" }).click();
    assert.equal(await page.locator(".current-dot").count(), 1);
  });
});
