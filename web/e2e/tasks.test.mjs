// The manage view and the task form: create, edit, archive, restore, delete, and keyboard use.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { createTask, currentMonth, launchBrowser, setUp, signedInContext, startServer } from "./harness.mjs";

describe("task management", () => {
  let server;
  let browser;
  let context;
  let page;
  before(async () => {
    server = await startServer();
    await setUp(server.base);
    browser = await launchBrowser();
    context = await signedInContext(browser, server.base);
    page = await context.newPage();
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  const item = (title) => page.locator(".manage-item", { hasText: title });
  const dialog = () => page.getByRole("dialog", { name: /Task$/ });

  it("creates, edits, archives, restores and deletes a task", async () => {
    await page.goto("/manage");
    await page.getByText("No tasks yet. Add one above.").waitFor();

    await page.getByRole("button", { name: "+ Add Task" }).click();
    await page.getByRole("dialog", { name: "New Task" }).waitFor();
    await dialog().getByLabel("Title").fill("Rent");
    await dialog().getByLabel("Type").selectOption("payment");
    await dialog().getByLabel("Amount").fill("12,5");
    await dialog().getByRole("button", { name: "Save" }).click();
    await page.getByText("Amount must be a number").waitFor();
    await dialog().getByLabel("Amount").fill("950");
    await dialog().getByLabel("Recurrence").selectOption("3");
    await dialog().getByRole("button", { name: "Save" }).click();
    await page.getByRole("status").getByText("Task created").waitFor();
    await item("Rent").getByText("€950.00").waitFor();
    await item("Rent").getByText("Trimestral").waitFor();

    await item("Rent").getByRole("button", { name: "Edit" }).click();
    await page.getByRole("dialog", { name: "Edit Task" }).waitFor();
    assert.equal(await dialog().getByLabel("Amount").inputValue(), "950");
    await dialog().getByLabel("Title").fill("Rent flat");
    await dialog().getByLabel("Type").selectOption("reminder");
    assert.equal(await dialog().getByLabel("Amount").count(), 0, "no amount for a reminder");
    await dialog().getByRole("button", { name: "Save" }).click();
    await page.getByRole("status").getByText("Task updated").waitFor();
    const [stored] = await (await context.request.get(`/api/tasks?month=${currentMonth()}`)).json();
    assert.deepEqual([stored.title, stored.type, stored.metadata], ["Rent flat", "reminder", {}]);

    await item("Rent flat").getByRole("button", { name: "Archive" }).click();
    await item("Rent flat").getByRole("button", { name: "No" }).click();
    await item("Rent flat").getByRole("button", { name: "Archive" }).click();
    await item("Rent flat").getByText("Archive?").waitFor();
    await item("Rent flat").getByRole("button", { name: "Yes" }).click();
    await page.getByRole("status").getByText("Task archived").waitFor();
    await page.getByText("No tasks yet. Add one above.").waitFor();

    await page.getByRole("button", { name: "Archived tasks" }).click();
    await item("Rent flat").getByRole("button", { name: "Restore" }).click();
    await page.getByRole("status").getByText("Task restored").waitFor();
    await page.getByText("No archived tasks.").waitFor();

    // Restored tasks come back with the next load of the month; deleting needs the archive.
    await page.reload();
    await item("Rent flat").getByRole("button", { name: "Archive" }).click();
    await item("Rent flat").getByRole("button", { name: "Yes" }).click();
    await page.getByRole("button", { name: "Archived tasks" }).click();
    await item("Rent flat").getByRole("button", { name: "Delete" }).click();
    await item("Rent flat").getByText("Delete permanently?").waitFor();
    await item("Rent flat").getByRole("button", { name: "Yes" }).click();
    await page.getByRole("status").getByText("Task deleted").waitFor();
    await page.getByText("No archived tasks.").waitFor();
    const archived = await (await context.request.get("/api/tasks/archived")).json();
    assert.deepEqual(archived, []);
  });

  it("filters by search text and type", async () => {
    await createTask(context, { title: "Electricity", type: "bill", description: "grid power" });
    await createTask(context, { title: "Streaming", type: "subscription" });
    await page.goto("/manage");
    await item("Electricity").waitFor();
    await page.getByPlaceholder("Search tasks…").fill("  POWER ");
    await item("Electricity").waitFor();
    assert.equal(await page.locator(".manage-item").count(), 1);
    await page.getByPlaceholder("Search tasks…").fill("");
    await page.getByRole("button", { name: "subscription" }).click();
    assert.deepEqual(await page.locator(".manage-item .task-title").allTextContents(), ["Streaming"]);
    await page.getByRole("button", { name: "reminder" }).click();
    await page.getByText("No tasks match your filter.").waitFor();
    await page.getByRole("button", { name: "reminder" }).click();
    assert.equal(await page.getByRole("button", { name: "All" }).getAttribute("aria-pressed"), "true");
    assert.equal(await page.locator(".manage-item").count(), 2);
  });

  it("the task form and its month pickers work with the keyboard alone", async () => {
    await page.goto("/manage");
    await page.getByRole("button", { name: "+ Add Task" }).focus();
    await page.keyboard.press("Enter");
    await dialog().waitFor();
    const focusedName = () =>
      page.evaluate(() => {
        const el = document.activeElement;
        return el?.getAttribute("aria-label") ?? el?.getAttribute("placeholder") ?? el?.textContent ?? "";
      });
    assert.equal(await focusedName(), "Task name", "focus starts on the first control");
    await page.keyboard.type("Insurance");
    await page.keyboard.press("Tab"); // description
    await page.keyboard.press("Tab"); // type
    await page.keyboard.press("Tab"); // start date
    assert.equal(await focusedName(), "Start date: not set");
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "Select month" }).waitFor();
    assert.equal(await focusedName(), "Previous year");
    await page.keyboard.press("Enter"); // one year back
    const year = new Date().getFullYear() - 1;
    await page.getByRole("dialog", { name: "Select month" }).getByText(String(year)).waitFor();
    await page.keyboard.press("Tab"); // next year
    await page.keyboard.press("Tab"); // Jan
    await page.keyboard.press("Tab"); // Feb
    await page.keyboard.press("Enter");
    assert.equal(await focusedName(), `Start date: Feb ${year}`, "focus returns to the picker");
    await page.keyboard.press("Tab"); // end date
    await page.keyboard.press("Enter");
    await page.keyboard.press("Escape");
    assert.equal(await page.getByRole("dialog", { name: "Select month" }).count(), 0);
    assert.ok(await dialog().isVisible(), "Escape in the picker leaves the form open");
    assert.equal(await focusedName(), "End date: not set");

    // Tab cycles inside the dialog: from Save it wraps to the title field, and back.
    await dialog().getByRole("button", { name: "Save" }).focus();
    await page.keyboard.press("Tab");
    assert.equal(await focusedName(), "Task name");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focusedName(), "Save");
    await page.keyboard.press("Enter");
    await page.getByRole("status").getByText("Task created").waitFor();
    assert.equal(await dialog().count(), 0);
    assert.equal(await focusedName(), "+ Add Task", "focus returns to the opener");
    await item("Insurance").getByText(/^from /).waitFor();

    // Escape closes without saving.
    await page.keyboard.press("Enter");
    await dialog().waitFor();
    await page.keyboard.type("Never saved");
    await page.keyboard.press("Escape");
    assert.equal(await dialog().count(), 0);
    assert.equal(await item("Never saved").count(), 0);
  });

  it("the form refuses a start after the end and closes on a backdrop click", async () => {
    await page.goto("/manage");
    await page.getByRole("button", { name: "+ Add Task" }).click();
    await dialog().getByLabel("Title").fill("Backwards");
    const pick = async (label, monthName) => {
      await page.getByRole("button", { name: new RegExp(`^${label}:`) }).click();
      await page.getByRole("dialog", { name: "Select month" }).getByRole("button", { name: monthName }).click();
    };
    await pick("Start date", "Jun");
    await pick("End date", "May");
    await dialog().getByRole("button", { name: "Save" }).click();
    await page.getByText("Start date must be on or before end date").waitFor();
    await page.locator(".dialog-backdrop").click({ position: { x: 5, y: 5 } });
    assert.equal(await dialog().count(), 0);
    assert.equal(await item("Backwards").count(), 0);
  });
});
