import assert from "node:assert/strict";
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
  signedInPage,
  startReceiver,
  startServer,
} from "./harness-screens.mjs";

const TABS = [
  ["preferences", "Preferences"],
  ["password", "Password"],
  ["tokens", "API Tokens"],
  ["webhooks", "Webhooks"],
  ["users", "Users"],
  ["audit", "Audit"],
];

const focusedText = (page) => page.evaluate(() => document.activeElement?.textContent ?? "");

describe("settings screen", () => {
  let server;
  let browser;
  let ok;
  let failing;
  const plain = { username: "plain", password: "plain-password-1" };

  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
    ok = await startReceiver(200);
    failing = await startReceiver(500);
    const api = await apiAs(server.base, ADMIN);
    await api("POST", "/users", { ...plain, is_admin: false });
  });

  after(async () => {
    await browser?.close();
    await ok?.close();
    await failing?.close();
    server?.stop();
  });

  test("preferences track unsaved changes, preview, save and survive a reload", async () => {
    const page = await signedInPage(browser, server.base, plain);
    await page.goto("/settings");
    await page.getByRole("tablist", { name: "Settings sections" }).waitFor();
    assert.equal(new URL(page.url()).hash, "#preferences");
    const save = page.getByRole("button", { name: "Save" });
    const currency = page.getByLabel("Currency");
    assert.equal(await save.isDisabled(), true);
    await currency.selectOption("$");
    assert.equal(await save.isEnabled(), true);
    await page.getByText("Unsaved changes").waitFor();
    await currency.selectOption("€");
    assert.equal(await save.isDisabled(), true);
    assert.equal(await page.getByText("Unsaved changes").count(), 0);

    await currency.selectOption("$");
    await page.getByLabel("Month display").selectOption("numeric");
    const [month, year] = [monthFromNow(0).slice(5), monthFromNow(0).slice(0, 4)];
    assert.equal(await page.locator(".preview").textContent(), `Preview ${month}/${year} · $1,234.56`);
    await save.click();
    await page.getByText(/^Saved at \d/).waitFor();
    assert.equal(await save.isDisabled(), true);

    await page.reload();
    await page.getByText(`Preview ${month}/${year} · $1,234.56`).waitFor();
    assert.equal(await page.getByLabel("Currency").inputValue(), "$");
    // Applied outside the form too: the month view's header writes the month in the saved form.
    await page.getByRole("button", { name: "Kelvra" }).click();
    await page.getByRole("button", { name: `${month}/${year} — click to jump to a month` }).waitFor();
    await page.close();
  });

  test("password change refuses mismatches and a wrong current password, then succeeds", async () => {
    const page = await signedInPage(browser, server.base, plain);
    await page.goto("/settings#password");
    const fill = async (current, next, confirm) => {
      await page.getByLabel("Current password").fill(current);
      await page.getByLabel("New password", { exact: true }).fill(next);
      await page.getByLabel("Confirm new password").fill(confirm);
      await page.getByRole("button", { name: "Update password" }).click();
    };
    await fill(plain.password, "new-password-1", "new-password-2");
    await page.getByText("New passwords do not match").waitFor();
    await fill("wrong-password", "new-password-1", "new-password-1");
    await page.getByText("current password is incorrect").waitFor();
    await fill(plain.password, "new-password-1", "new-password-1");
    await page.getByText("Password updated.").waitFor();
    assert.equal(await page.getByLabel("Current password").inputValue(), "");
    plain.password = "new-password-1";
    await apiAs(server.base, plain);
    await page.close();
  });

  test("a token is created with its one-time notice and revoked after a withdrawn question", async () => {
    const page = await signedInPage(browser, server.base, ADMIN);
    await page.goto("/settings#tokens");
    assert.equal(await page.getByRole("tab", { name: "API Tokens" }).getAttribute("aria-selected"), "true");
    await page.getByText("No tokens yet.").waitFor();
    await page.getByRole("button", { name: "Create token" }).click();
    await page.getByText("Copy this token now — it will not be shown again.").waitFor();
    assert.match(await page.locator(".token-text").textContent(), /^kv_[A-Za-z0-9_-]{43}$/);
    const list = page.getByRole("list", { name: "API tokens" });
    await list.getByText("unnamed").waitFor();

    const revoke = list.getByRole("button", { name: "Revoke" });
    await revoke.click();
    await page.getByText("Revoke?").waitFor();
    assert.equal(await focusedText(page), "Yes");
    await page.getByRole("button", { name: "No" }).click();
    assert.equal(await focusedText(page), "Revoke");
    await revoke.click();
    await page.getByRole("button", { name: "Yes" }).click();
    await page.getByText("No tokens yet.").waitFor();
    assert.equal(await page.getByText("Copy this token now").count(), 0, "revoking closes the notice");
    await page.close();
  });

  test("webhooks need an event, test against local receivers and are deleted", async () => {
    const page = await signedInPage(browser, server.base, ADMIN);
    await page.goto("/settings#webhooks");
    await page.getByText("No webhooks yet.").waitFor();
    const posts = [];
    page.on("request", (r) => r.method() === "POST" && posts.push(new URL(r.url()).pathname));
    const url = page.getByLabel("URL");
    await url.fill(ok.url);
    await page.getByLabel("Task completed").uncheck();
    await page.getByLabel("Task uncompleted").uncheck();
    await page.getByRole("button", { name: "Create webhook" }).click();
    await page.getByText("Select at least one event").waitFor();
    assert.deepEqual(posts, []);

    // Ticking order, not display order, decides the stored order.
    await page.getByLabel("Monthly digest (1st of month, 08:00 UTC)").check();
    await page.getByLabel("Task completed").check();
    await page.getByRole("button", { name: "Create webhook" }).click();
    const list = page.getByRole("list", { name: "Webhooks" });
    await list.getByText(/^month\.digest · task\.completed · Created \d{4}-\d\d-\d\d$/).waitFor();
    assert.equal(await url.inputValue(), "");
    assert.equal(await page.getByLabel("Task uncompleted").isChecked(), true);

    await url.fill(failing.url);
    await page.getByRole("button", { name: "Create webhook" }).click();
    const items = list.getByRole("listitem");
    await items.nth(1).waitFor();
    await items.nth(0).getByRole("button", { name: "Test" }).click();
    await items.nth(0).getByText("Test delivered (HTTP 200)").waitFor();
    await items.nth(1).getByRole("button", { name: "Test" }).click();
    await items.nth(1).getByText("Test failed: HTTP 500").waitFor();
    assert.equal(ok.hits, 1);
    assert.equal(failing.hits, 1);

    await items.nth(1).getByRole("button", { name: "Delete" }).click();
    assert.equal(await focusedText(page), "Yes");
    await page.getByRole("button", { name: "Yes" }).click();
    await list.getByText(failing.url).waitFor({ state: "detached" });
    assert.equal(await items.count(), 1);
    await page.close();
  });

  test("an administrator creates and deletes a user, but not their own account", async () => {
    const page = await signedInPage(browser, server.base, ADMIN);
    await page.goto("/settings#users");
    const panel = page.getByRole("tabpanel", { name: "Users" });
    const list = panel.getByRole("list", { name: "Users" });
    await list.getByText("Joined").first().waitFor();
    await page.getByLabel("Username").fill("  bob  ");
    await panel.getByLabel("Password", { exact: true }).fill("short");
    await page.getByRole("button", { name: "Create user" }).click();
    await page.getByText("password must be at least 8 characters").waitFor();
    await panel.getByLabel("Password", { exact: true }).fill("bob-password-1");
    await page.getByRole("button", { name: "Create user" }).click();
    const bob = list.getByRole("listitem").filter({ hasText: /^bob/ });
    await bob.waitFor();
    assert.equal(await page.getByLabel("Username").inputValue(), "");
    const own = list.getByRole("listitem").filter({ hasText: /^admin admin/ });
    assert.equal(await own.getByRole("button", { name: "Delete" }).count(), 0);
    await bob.getByRole("button", { name: "Delete" }).click();
    await page.getByRole("button", { name: "Yes" }).click();
    await bob.waitFor({ state: "detached" });
    await page.close();
  });

  test("a non-administrator sees neither Users nor Audit, even by fragment", async () => {
    for (const fragment of ["#users", "#audit"]) {
      const page = await signedInPage(browser, server.base, plain);
      await page.goto(`/settings${fragment}`);
      await page.getByRole("tablist", { name: "Settings sections" }).waitFor();
      const tabs = await page.getByRole("tab").allTextContents();
      assert.deepEqual(tabs, ["Preferences", "Password", "API Tokens", "Webhooks"]);
      assert.equal(await page.getByRole("tab", { name: "Preferences" }).getAttribute("aria-selected"), "true");
      assert.equal(new URL(page.url()).hash, "#preferences");
      await page.close();
    }
  });

  test("every tab is accessible and screenshotted, light and dark, wide and narrow", async () => {
    for (const layout of LAYOUTS) {
      for (const colorScheme of SCHEMES) {
        const page = await signedInPage(browser, server.base, ADMIN, { ...layout, colorScheme });
        await page.goto("/settings");
        await page.getByRole("tablist", { name: "Settings sections" }).waitFor();
        for (const [id, label] of TABS) {
          await page.getByRole("tab", { name: label }).click();
          assert.equal(new URL(page.url()).hash, `#${id}`);
          // Wait for the lists and the audit page to arrive before looking.
          await page.getByRole("tabpanel").getByText("Loading…").waitFor({ state: "detached" });
          await assertAccessible(page, `settings ${id} ${layout.name} ${colorScheme}`);
          await screenshot(page, `settings-${id}-${layout.name}-${colorScheme}`);
        }
        await page.close();
      }
    }
  });
});

describe("audit pager", () => {
  let server;
  let browser;

  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
    const api = await apiAs(server.base, ADMIN);
    const task = await api("POST", "/tasks", {
      title: "Rent",
      description: "",
      type: "payment",
      metadata: {},
      start_date: "",
      end_date: "",
      interval: 1,
    });
    // One "create" and 119 ticks and unticks: 120 records.
    for (let i = 0; i < 119; i++) await api("POST", "/completions/toggle", { task_id: task.id, month: monthFromNow(0) });
    // Records are written in the background; wait (bounded) until all are there.
    for (let attempt = 0; attempt < 50; attempt++) {
      if ((await api("GET", "/audit-logs?limit=1")).total === 120) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  });

  after(async () => {
    await browser?.close();
    server?.stop();
  });

  test("pages through 120 records, 50 at a time", async () => {
    const page = await signedInPage(browser, server.base, ADMIN);
    await page.goto("/settings#audit");
    const prev = page.getByRole("button", { name: "‹ Prev" });
    const next = page.getByRole("button", { name: "Next ›" });
    await page.getByText("Page 1 of 3 (120 entries)").waitFor();
    const rows = page.locator(".audit-table tbody tr");
    assert.equal(await rows.count(), 50);
    // Records of one second come in no fixed order, so only their form is certain.
    const [, user, action, target] = await rows.first().locator("td").allTextContents();
    assert.equal(user, "admin");
    assert.match(`${action} ${target}`, /^(Completed|Uncompleted) completion: Rent$|^Created task: Rent$/);
    assert.match(await rows.first().locator("td").first().textContent(), /^\d{4}-\d\d-\d\d \d\d:\d\d$/);
    assert.equal(await prev.isDisabled(), true);
    await next.click();
    await page.getByText("Page 2 of 3 (120 entries)").waitFor();
    await next.click();
    await page.getByText("Page 3 of 3 (120 entries)").waitFor();
    // The pager moves on at once; the page's rows replace "Loading…" when they arrive.
    await rows.first().waitFor();
    assert.equal(await rows.count(), 20);
    assert.equal(await next.isDisabled(), true);
    await prev.click();
    await page.getByText("Page 2 of 3 (120 entries)").waitFor();
    await page.close();
  });
});
