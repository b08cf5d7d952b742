// A real Prometheus (Debian's) scrapes scale-bridge's /metrics and answers
// queries on what it scraped; its own data folder and loopback ports.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { freePort, startBridge, startScaleSim, tempDir } from "./support.mjs";

const prometheusPath = process.env.PROMETHEUS ?? "/usr/bin/prometheus";
const patienceMs = 60000;

let dir, sim, bridge, prometheus, prometheusPort;

before(async () => {
  dir = tempDir();
  sim = await startScaleSim(dir.path, ["01250"]);
  bridge = await startBridge({ dir: dir.path, device: sim.device, config: "" });
  assert.ok(bridge.started, bridge.output);
  const config = path.join(dir.path, "prometheus.yml");
  fs.writeFileSync(config, `global:
  scrape_interval: 1s
scrape_configs:
  - job_name: scale-bridge
    static_configs:
      - targets: ["127.0.0.1:${bridge.port}"]
`);
  prometheusPort = await freePort();
  prometheus = spawn(prometheusPath, [
    `--config.file=${config}`, `--storage.tsdb.path=${path.join(dir.path, "data")}`,
    `--web.listen-address=127.0.0.1:${prometheusPort}`,
  ], { stdio: ["ignore", "ignore", "pipe"] });
  prometheus.stderr.resume();
});

after(async () => {
  if (prometheus && prometheus.exitCode === null) {
    prometheus.kill("SIGTERM");
    await once(prometheus, "exit");
  }
  await bridge?.stop();
  await sim?.stop();
  dir?.remove();
});

// The query's first value once Prometheus has one, asked again as scrapes come.
async function queryValue(expression) {
  const deadline = Date.now() + patienceMs;
  for (;;) {
    try {
      const url = `http://127.0.0.1:${prometheusPort}/api/v1/query?query=${encodeURIComponent(expression)}`;
      const answer = await (await fetch(url)).json();
      if (answer.status === "success" && answer.data.result.length > 0)
        return answer.data.result[0].value[1];
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline || prometheus.exitCode !== null)
      throw new Error(`Prometheus had no value for ${expression}`);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

test("Prometheus scrapes the bridge and answers on the scale", async () => {
  assert.equal(await queryValue('up{job="scale-bridge"}'), "1");
  assert.equal(await queryValue("scale_bridge_scale_answering"), "1");
  assert.ok(Number(await queryValue("scale_bridge_readings_total")) > 0);
  await sim.command("silent on");
  // Failures counted by reason, and the scale seen silent, in later scrapes.
  assert.ok(Number(await queryValue('scale_bridge_reading_failures_total{reason="no_reply"} > 0')) > 0);
  assert.equal(await queryValue("scale_bridge_scale_answering == 0"), "0");
});
