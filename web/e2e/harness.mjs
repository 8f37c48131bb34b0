// Starts the real server on a fresh data directory and a free 127.0.0.1 port, and Debian's
// Chromium through playwright-core; both are ended by their own handles, never by name.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const ROOT = fileURLToPath(new URL("../../", import.meta.url));
const BINARY = process.env.KELVRA_BIN ?? join(ROOT, "build", "kelvra");
export const OUTPUT = fileURLToPath(new URL("./output/", import.meta.url));
export const PASSWORD = "correct horse battery";

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function waitUntilServing(base, child) {
  const deadline = Date.now() + 20_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`kelvra exited with ${child.exitCode}`);
    try {
      const response = await fetch(`${base}/api/auth/setup`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error("kelvra did not start within 20 s");
}

/** A first-start server; `stop()` ends it by its pid and removes its data directory. */
export async function startServer() {
  const dataDir = mkdtempSync(join(tmpdir(), "kelvra-e2e-"));
  const port = await freePort();
  const child = spawn(BINARY, [], {
    env: { ...process.env, DATA_DIR: dataDir, PORT: String(port) },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let log = "";
  child.stderr.on("data", (chunk) => (log += chunk));
  const base = `http://127.0.0.1:${port}`;
  await waitUntilServing(base, child).catch((error) => {
    child.kill("SIGKILL");
    throw new Error(`${error.message}\n${log}`);
  });
  return {
    base,
    dataDir,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once("exit", resolve));
        process.kill(child.pid, "SIGTERM");
        await exited;
      }
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    // Playwright gives every launch a fresh temporary --user-data-dir of its own.
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

/** Creates the first account through the API (the setup screen has its own test). */
export async function setUp(base, username = "admin") {
  const response = await fetch(`${base}/api/auth/setup`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ username, password: PASSWORD }),
  });
  if (response.status !== 201) throw new Error(`setup answered ${response.status}`);
}

/** A fresh browser context on the server, in English, failing a wait after 10 s. */
export async function newContext(browser, base, options = {}) {
  const context = await browser.newContext({ baseURL: base, locale: "en-US", ...options });
  context.setDefaultTimeout(10_000);
  return context;
}

/** A browser context signed in as `username`; its request API shares the page's cookies. */
export async function signedInContext(browser, base, { username = "admin", ...options } = {}) {
  const context = await newContext(browser, base, options);
  const response = await context.request.post("/api/auth/login", { data: { username, password: PASSWORD } });
  if (!response.ok()) throw new Error(`login answered ${response.status()}`);
  return context;
}

/** Creates a task through the API of a signed-in context and returns it. */
export async function createTask(context, task) {
  const body = { description: "", type: "", metadata: {}, start_date: "", end_date: "", interval: 1, ...task };
  const response = await context.request.post("/api/tasks", { data: body });
  if (response.status() !== 201) throw new Error(`create task answered ${response.status()}`);
  return response.json();
}

export function currentMonth() {
  const now = new Date();
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}`;
}

const axeSource = readFileSync(fileURLToPath(import.meta.resolve("axe-core/axe.min.js")), "utf8");

/** Runs axe-core in the page; resolves to its violations as "rule: target" lines. */
export async function axeViolations(page) {
  // Evaluated through the debugging protocol, so the page's content security policy stays on.
  await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  });
  return violations;
}
