// scale-bridge in Debian's headless Chromium: its own page follows the
// scale, an allowed site reads the weight and the stream, another site's
// page cannot (the browser itself refuses it).
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";
import { startBridge, startScaleSim, startSite, tempDir } from "./support.mjs";

const chromiumPath = process.env.CHROMIUM ?? "/usr/bin/chromium";

// What a point-of-sale page does (docs/bridge.md shows the same lines).
const clientPage = (bridgeUrl) => `<!DOCTYPE html><meta charset="utf-8"><title>caixa</title>
<script>
window.weight = fetch("${bridgeUrl}weight").then((r) => r.json()).catch((e) => ({ refused: String(e) }));
window.streamed = new Promise((resolve) => {
  const ws = new WebSocket("${bridgeUrl.replace("http:", "ws:")}stream");
  ws.onmessage = (event) => { resolve(JSON.parse(event.data)); ws.close(); };
  ws.onclose = (event) => resolve({ refused: "closed " + event.code });
});
</script>`;

describe("in a real browser", () => {
  let dir, sim, browser, allowedSite, otherSite, bridge;
  before(async () => {
    dir = tempDir();
    sim = await startScaleSim(dir.path, ["01250"]);
    allowedSite = await startSite("");
    bridge = await startBridge({ dir: dir.path, device: sim.device, config: `allow-origin=${allowedSite.origin}\n` });
    assert.ok(bridge.started, bridge.output);
    await allowedSite.close();
    allowedSite = await startSiteAt(allowedSite.origin, clientPage(bridge.url));
    otherSite = await startSite(clientPage(bridge.url));
    browser = await chromium.launch({ executablePath: chromiumPath, args: ["--no-sandbox"] });
  });
  after(async () => {
    await browser?.close();
    await bridge?.stop();
    await allowedSite?.close();
    await otherSite?.close();
    await sim?.stop();
    dir?.remove();
  });

  const weightShown = (page, text) =>
    page.waitForFunction((t) => document.getElementById("peso").textContent === t, text, { timeout: 20000 });

  test("its page shows the scale's weight and follows each change", async () => {
    const page = await browser.newPage();
    await page.goto(bridge.url);
    await weightShown(page, "01250");
    assert.equal(await page.textContent("#estado"), "Peso estável");
    for (const weight of ["00500", "10000", "00000", "00501"]) {
      await sim.command(`weight ${weight}`);
      await weightShown(page, weight);
    }
    await page.close();
  });

  test("a scale unplugged shows the failure, plugged back the weight again", async () => {
    const page = await browser.newPage();
    await page.goto(bridge.url);
    await sim.command("weight 03210");
    await weightShown(page, "03210");
    await sim.command("unplug");
    await weightShown(page, "-----");
    assert.equal(await page.textContent("#estado"), "Balança desconectada");
    await sim.command("plug");
    await weightShown(page, "03210");
    assert.equal(await page.textContent("#estado"), "Peso estável");
    await page.close();
  });

  test("a page of an allowed origin reads /weight and /stream", async () => {
    await sim.command("weight 00777");
    const page = await browser.newPage();
    await page.goto(allowedSite.origin + "/");
    const weight = await page.evaluate(() => window.weight);
    assert.equal(weight.text, "00777");
    assert.equal(weight.grams, 777);
    const streamed = await page.evaluate(() => window.streamed);
    assert.equal(streamed.type, "reading");
    assert.equal(streamed.text, "00777");
    await page.close();
  });

  test("a page of another origin reads neither: the browser refuses", async () => {
    const page = await browser.newPage();
    const said = [];
    page.on("console", (message) => said.push(message.text()));
    await page.goto(otherSite.origin + "/");
    const weight = await page.evaluate(() => window.weight);
    assert.match(weight.refused ?? "", /TypeError/);
    const streamed = await page.evaluate(() => window.streamed);
    assert.equal(streamed.refused, "closed 1006");
    // Why, in the browser's words: the bridge answered, without leave to read.
    const console = said.join("\n");
    assert.match(console, /blocked by CORS policy/, console);
    assert.match(console, /WebSocket .*403/, console);
    await page.close();
  });
});

// The allowed site must keep the origin written into bridge.conf.
async function startSiteAt(origin, html) {
  const { default: http } = await import("node:http");
  const server = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(html);
  });
  await new Promise((resolve, reject) => {
    server.on("error", reject);
    server.listen(Number(new URL(origin).port), "127.0.0.1", resolve);
  });
  return { origin, close: () => new Promise((resolve) => server.close(resolve)) };
}
