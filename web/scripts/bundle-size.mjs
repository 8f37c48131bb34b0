// Prints the gzipped size of the built script and stylesheet and fails the build when together
// they pass the budget: the client is meant to load fast on a phone over a slow line.
import { readdirSync, readFileSync } from "node:fs";
import { gzipSync } from "node:zlib";

const BUDGET = 100 * 1024;
const assets = new URL("../../dist/assets/", import.meta.url);

let total = 0;
for (const name of readdirSync(assets).filter((n) => n.endsWith(".js") || n.endsWith(".css"))) {
  const size = gzipSync(readFileSync(new URL(name, assets)), { level: 9 }).length;
  total += size;
  console.log(`${name}: ${(size / 1024).toFixed(1)} KB gzipped`);
}
console.log(`script + stylesheet: ${(total / 1024).toFixed(1)} KB gzipped (budget ${BUDGET / 1024} KB)`);
if (total > BUDGET) {
  console.error("over the bundle budget");
  process.exit(1);
}
