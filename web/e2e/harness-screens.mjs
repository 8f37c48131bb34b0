// What the report and settings browser tests share: the real server on a fresh data directory
// and a free loopback port, a cookie-carrying API client for fixtures, Chromium, axe-core and
// screenshots. Nothing here talks to any address but 127.0.0.1.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import net from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

const ROOT = new URL("../../", import.meta.url).pathname;
export const OUTPUT = new URL("./output/", import.meta.url).pathname;
const BINARY = process.env.KELVRA_BIN ?? join(ROOT, "build/kelvra");
const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

export const ADMIN = { username: "admin", password: "admin-password-1" };

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

/** Starts build/kelvra with an administrator; `stop` ends that process by its pid and removes its data. */
export async function startServer() {
  const dataDir = mkdtempSync(join(tmpdir(), "kelvra-e2e-"));
  const port = await freePort();
  const child = spawn(BINARY, [], {
    env: {
      PATH: process.env.PATH,
      DATA_DIR: dataDir,
      PORT: String(port),
      ADMIN_USERNAME: ADMIN.username,
      ADMIN_PASSWORD: ADMIN.password,
    },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let log = "";
  child.stderr.on("data", (chunk) => {
    log = (log + chunk).slice(-4000);
  });
  const base = `http://127.0.0.1:${port}`;
  const stop = () => {
    if (child.exitCode === null) process.kill(child.pid, "SIGTERM");
    rmSync(dataDir, { recursive: true, force: true });
  };
  for (let attempt = 0; attempt < 100; attempt++) {
    if (child.exitCode !== null) break;
    const up = await fetch(`${base}/api/auth/setup`).then(
      (r) => r.ok,
      () => false,
    );
    if (up) return { base, stop };
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  stop();
  throw new Error(`kelvra did not start:\n${log}`);
}

/** Signs in over the API and returns a caller that fails on any non-2xx answer. */
export async function apiAs(base, { username, password }) {
  const login = await fetch(`${base}/api/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ username, password }),
  });
  assert.equal(login.status, 200, `login of ${username}`);
  const cookie = login.headers.get("set-cookie").split(";")[0];
  return async (method, path, body) => {
    const response = await fetch(`${base}/api${path}`, {
      method,
      headers: body === undefined ? { cookie } : { cookie, "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    assert.ok(response.ok, `${method} ${path}: ${response.status} ${text}`);
    return text ? JSON.parse(text) : undefined;
  };
}

export function launchBrowser() {
  return chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
}

export const LAYOUTS = [
  { name: "1280", width: 1280, height: 900 },
  { name: "360", width: 360, height: 740 },
];
export const SCHEMES = ["light", "dark"];

/** A page of a new browser context signed in as `account`, at the given size and colour scheme. */
export async function signedInPage(browser, base, account, { width = 1280, height = 900, colorScheme = "light" } = {}) {
  const context = await browser.newContext({ baseURL: base, viewport: { width, height }, colorScheme, locale: "en-US", acceptDownloads: true });
  const login = await context.request.post("/api/auth/login", { data: account });
  assert.equal(login.status(), 200);
  return context.newPage();
}

/** Runs axe-core on the page as it is and fails with every violation it finds. */
export async function assertAccessible(page, label) {
  await page.evaluate(AXE_SOURCE);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  });
  assert.deepEqual(violations, [], `axe violations on ${label}`);
}

export async function screenshot(page, name) {
  mkdirSync(OUTPUT, { recursive: true });
  await page.screenshot({ path: join(OUTPUT, `${name}.png`), fullPage: true });
}

/** A webhook receiver on 127.0.0.1 that answers every request with `status` and counts them. */
export function startReceiver(status) {
  return new Promise((resolve) => {
    const receiver = { hits: 0 };
    const server = createServer((request, response) => {
      request.resume();
      request.on("end", () => {
        receiver.hits++;
        response.writeHead(status).end();
      });
    });
    server.listen(0, "127.0.0.1", () => {
      receiver.url = `http://127.0.0.1:${server.address().port}/hook`;
      receiver.close = () => new Promise((done) => server.close(done));
      resolve(receiver);
    });
  });
}

/** The YearMonth `delta` months from the local clock's month, as the client computes it. */
export function monthFromNow(delta) {
  const now = new Date();
  const index = now.getFullYear() * 12 + now.getMonth() + delta;
  return `${String(Math.floor(index / 12)).padStart(4, "0")}-${String((index % 12) + 1).padStart(2, "0")}`;
}

/** The abbreviated month name the client shows, in the browser's (en-US) language. */
export function shortMonth(yearMonth) {
  const [year, month] = yearMonth.split("-").map(Number);
  return new Date(year, month - 1, 1).toLocaleDateString("en-US", { month: "short" });
}
