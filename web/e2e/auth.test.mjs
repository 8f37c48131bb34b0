// First start, sign-in, sign-out, the 401 rule, routing and the theme, in a real browser.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launchBrowser, newContext, PASSWORD, signedInContext, startServer } from "./harness.mjs";

describe("shell", () => {
  let server;
  let browser;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it("first setup checks passwords before sending, then opens the month view", async () => {
    const context = await newContext(browser, server.base);
    const page = await context.newPage();
    const requests = [];
    page.on("request", (r) => requests.push(`${r.method()} ${new URL(r.url()).pathname}`));
    await page.goto("/");
    await page.getByText("Welcome! Create your admin account to get started.").waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("autocomplete")), "username");

    await page.getByLabel("Username").fill(" admin ");
    await page.getByLabel("Password", { exact: true }).fill("short");
    await page.getByLabel("Confirm password").fill("shorter");
    await page.getByRole("button", { name: "Create account" }).click();
    await page.getByText("Passwords do not match").waitFor();
    await page.getByLabel("Confirm password").fill("short");
    await page.getByRole("button", { name: "Create account" }).click();
    await page.getByText("Password must be at least 8 characters").waitFor();
    assert.ok(!requests.includes("POST /api/auth/setup"), "nothing sent before the checks pass");

    await page.getByLabel("Show passwords").check();
    assert.equal(await page.getByLabel("Confirm password").getAttribute("type"), "text");
    await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await page.getByLabel("Confirm password").fill(PASSWORD);
    await page.getByRole("button", { name: "Create account" }).click();
    await page.getByText("No tasks yet.").waitFor();
    // The user name was trimmed before it was sent.
    await page.getByRole("button", { name: "Sign out (admin)" }).waitFor();
    await context.close();
  });

  it("a wrong password shows the refusal; the right one signs in; sign-out returns", async () => {
    const context = await newContext(browser, server.base);
    const page = await context.newPage();
    await page.goto("/");
    await page.getByRole("button", { name: "Sign in" }).waitFor();
    // Both fields are required: an empty form is not sent.
    await page.getByRole("button", { name: "Sign in" }).click();
    assert.equal(await page.locator(".form-error").count(), 0);

    await page.getByLabel("Username").fill("admin");
    await page.getByLabel("Password").fill("wrong password");
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("alert").filter({ hasText: "unauthorized" }).waitFor();

    await page.getByLabel("Password").fill(PASSWORD);
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("button", { name: "Sign out (admin)" }).click();
    await page.getByRole("button", { name: "Sign in" }).waitFor();
    const me = await context.request.get("/api/auth/me");
    assert.equal(me.status(), 401, "the session cookie is gone");
    await context.close();
  });

  it("a 401 on a later call brings back the sign-in screen", async () => {
    const context = await signedInContext(browser, server.base);
    const page = await context.newPage();
    await page.goto("/");
    await page.getByText("No tasks yet.").waitFor();
    await context.clearCookies();
    await page.getByRole("button", { name: "Next month" }).click();
    await page.getByRole("button", { name: "Sign in" }).waitFor();
    assert.equal(await page.getByRole("alert").count(), 0, "a 401 is not shown as an error");
    await context.close();
  });

  it("routes follow the path and the history", async () => {
    const context = await signedInContext(browser, server.base);
    const page = await context.newPage();
    await page.goto("/report");
    await page.getByRole("heading", { name: "Reports" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Reports" }).getAttribute("aria-pressed"), "true");
    await page.getByRole("button", { name: "Settings" }).click();
    assert.equal(new URL(page.url()).pathname, "/settings");
    await page.goBack();
    await page.waitForURL((url) => url.pathname === "/report");
    await page.getByRole("heading", { name: "Reports" }).waitFor();
    await page.getByRole("button", { name: "← Back" }).click();
    await page.getByRole("button", { name: "Manage" }).click();
    await page.getByRole("heading", { name: "All Tasks" }).waitFor();
    assert.equal(new URL(page.url()).pathname, "/manage");
    await page.getByRole("button", { name: "Kelvra" }).click();
    await page.getByRole("button", { name: "Previous month" }).waitFor();
    assert.equal(new URL(page.url()).pathname, "/");
    await context.close();
  });

  it("the palette follows the system preference live, and the toggle saves an explicit mode", async () => {
    const context = await signedInContext(browser, server.base, { colorScheme: "light" });
    const page = await context.newPage();
    const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
    const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    await page.goto("/");
    await page.getByRole("button", { name: "Switch to dark mode" }).waitFor();
    assert.equal(await theme(), "light");
    assert.equal(await background(), "rgb(247, 248, 250)");

    await page.emulateMedia({ colorScheme: "dark" });
    await page.getByRole("button", { name: "Switch to light mode" }).waitFor();
    assert.equal(await background(), "rgb(15, 17, 23)");
    await page.emulateMedia({ colorScheme: "light" });
    await page.getByRole("button", { name: "Switch to dark mode" }).waitFor();

    // An explicit choice no longer follows the system.
    await page.getByRole("button", { name: "Switch to dark mode" }).click();
    await page.getByRole("button", { name: "Switch to light mode" }).waitFor();
    await page.emulateMedia({ colorScheme: "light" });
    assert.equal(await theme(), "dark");
    const saved = await (await context.request.get("/api/settings")).json();
    assert.equal(saved.color_mode, "dark");
    await page.getByRole("button", { name: "Switch to light mode" }).click();
    await page.getByRole("button", { name: "Switch to dark mode" }).waitFor();
    await context.close();
  });
});
