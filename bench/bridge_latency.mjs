// From a weight change on scale-sim to the bridge's page showing it, in
// Debian's headless Chromium: 200 changes, median and p99, at the line speed
// scale-sim paces (bench/bridge.sh starts it at 9600 baud).
//   node bench/bridge_latency.mjs BRIDGE_URL SIM_FIFO [CHANGES]
// SIM_FIFO is scale-sim's standard input.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const [bridgeUrl, simIn, changesText = "200"] = process.argv.slice(2);
const changes = Number(changesText);
const here = path.dirname(fileURLToPath(import.meta.url));
const { chromium } = await import(
  pathToFileURL(path.join(here, "../tests/browser/node_modules/playwright-core/index.mjs")).href);

const now = () => performance.timeOrigin + performance.now();
const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
const page = await browser.newPage();
await page.goto(bridgeUrl);
// Each text's first appearance: when the label changed and when the next frame was painted.
await page.evaluate(() => {
  window.seen = {};
  const label = document.getElementById("peso");
  new MutationObserver(() => {
    const text = label.textContent, changedAt = performance.timeOrigin + performance.now();
    if (window.seen[text])
      return;
    window.seen[text] = { changedAt };
    requestAnimationFrame(() => (window.seen[text].paintedAt = performance.timeOrigin + performance.now()));
  }).observe(label, { childList: true, characterData: true, subtree: true });
});
await page.waitForFunction(() => /^\d{5}$/.test(document.getElementById("peso").textContent));

const sim = fs.openSync(simIn, "w");
const changed = [], painted = [];
for (let i = 0; i < changes; ++i) {
  const weight = String(10000 + i).padStart(5, "0");
  const sentAt = now();
  fs.writeSync(sim, `weight ${weight}\n`);
  const handle = await page.waitForFunction((w) => window.seen[w]?.paintedAt && window.seen[w], weight,
                                            { polling: "raf", timeout: 10000 });
  const { changedAt, paintedAt } = await handle.jsonValue();
  changed.push(changedAt - sentAt);
  painted.push(paintedAt - sentAt);
  // A pause of a random part of a reading, so changes fall anywhere in the reading cycle.
  await new Promise((resolve) => setTimeout(resolve, 5 + Math.random() * 10));
}
fs.closeSync(sim);
await browser.close();

for (const [what, values] of [["text changed", changed], ["painted", painted]]) {
  values.sort((a, b) => a - b);
  console.log(`${what}: median ${percentile(values, 50).toFixed(1)} ms, p99 ${percentile(values, 99).toFixed(1)} ms, ` +
              `max ${values.at(-1).toFixed(1)} ms over ${values.length} changes`);
}
