// scale-bridge's rules, each against the real program reading scale-sim:
// each case fails when its rule is taken away.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import {
  rawConnection, request, startBridge, startScaleSim, tempDir, upgradeHeaders,
} from "./support.mjs";

const allowed = "https://pos.example";

describe("a bridge on loopback", () => {
  let dir, sim, bridge;
  before(async () => {
    dir = tempDir();
    sim = await startScaleSim(dir.path, ["01250"]);
    bridge = await startBridge({ dir: dir.path, device: sim.device, config: `allow-origin=${allowed}\n`,
                                 env: { Z38_TIMEOUT_MS: "300" } });
    assert.ok(bridge.started, bridge.output);
  });
  after(async () => {
    await bridge?.stop();
    await sim?.stop();
    dir?.remove();
  });

  test("listens on 127.0.0.1 and ::1 only", () => {
    const ports = fs.readFileSync("/proc/net/tcp", "utf8") + fs.readFileSync("/proc/net/tcp6", "utf8");
    const hex = bridge.port.toString(16).toUpperCase().padStart(4, "0");
    const listening = ports.split("\n").filter((line) => line.includes(`:${hex} `) && line.includes(" 0A "));
    assert.ok(listening.length >= 1);
    for (const line of listening) {
      const local = line.trim().split(/\s+/)[1].split(":")[0];
      assert.ok(["0100007F", "00000000000000000000000001000000"].includes(local), `listens on ${local}`);
    }
  });

  test("answers its own Host only: a rebound name gets 403 and no weight", async () => {
    for (const host of ["evil.example:" + bridge.port, "127.0.0.1", "localhost:1", `127.0.0.2:${bridge.port}`]) {
      const answer = await request(bridge.port, { path: "/weight", host });
      assert.equal(answer.status, 403, host);
      assert.ok(!answer.body.includes("01250"), answer.body);
    }
    const own = await request(bridge.port, { path: "/weight", host: `localhost:${bridge.port}` });
    assert.equal(own.status, 200);
  });

  test("gives other origins 403, no CORS and no stream", async () => {
    const refused = await request(bridge.port, { path: "/weight", headers: { Origin: "https://evil.example" } });
    assert.equal(refused.status, 403);
    assert.equal(refused.headers["access-control-allow-origin"], undefined);
    assert.ok(!refused.body.includes("01250"));
    const upgrade = await request(bridge.port, { path: "/stream", headers: upgradeHeaders("https://evil.example") });
    assert.equal(upgrade.status, 403);

    const ok = await request(bridge.port, { path: "/weight", headers: { Origin: allowed } });
    assert.equal(ok.status, 200);
    assert.equal(ok.headers["access-control-allow-origin"], allowed);
    assert.equal((await request(bridge.port, { path: "/stream", headers: upgradeHeaders(allowed) })).status, 101);
  });

  test("answers the private-network preflight of allowed origins only", async () => {
    const preflight = (origin) => request(bridge.port, {
      method: "OPTIONS", path: "/weight",
      headers: { Origin: origin, "Access-Control-Request-Method": "GET",
                 "Access-Control-Request-Private-Network": "true" },
    });
    const ok = await preflight(allowed);
    assert.equal(ok.status, 204);
    assert.equal(ok.headers["access-control-allow-private-network"], "true");
    const refused = await preflight("https://evil.example");
    assert.equal(refused.status, 403);
    assert.equal(refused.headers["access-control-allow-private-network"], undefined);
  });

  test("a weight is read after the request came, never before", async () => {
    for (const weight of ["00100", "02500", "00100", "07777"]) {
      await sim.command(`weight ${weight}`);
      const answer = await request(bridge.port, { path: "/weight" });
      assert.equal(answer.status, 200);
      const reading = JSON.parse(answer.body);
      assert.equal(reading.text, weight);
      assert.equal(reading.grams, Number(weight));
      assert.equal(reading.stable, true);
      assert.ok(Date.parse(reading.readAt) > 0);
    }
  });

  test("a failed reading is the driver's reason and no weight", async () => {
    await sim.command("weight 01250");
    await sim.command("silent on");
    try {
      const silent = await request(bridge.port, { path: "/weight" });
      assert.equal(silent.status, 504);
      const failure = JSON.parse(silent.body);
      assert.equal(failure.reason, "no_reply");
      assert.match(failure.error, /no reply/);
      assert.equal(failure.text, undefined);
      await sim.command("silent off");
      await sim.command("status motion");
      const moving = await request(bridge.port, { path: "/weight" });
      assert.equal(moving.status, 409);
      assert.equal(JSON.parse(moving.body).reason, "not_stable");
    } finally {
      await sim.command("silent off");
      await sim.command("status ok");
    }
  });

  test("an oversized request head gets 431, an oversized body 413", async () => {
    const head = await request(bridge.port, { path: "/weight", headers: { "X-Filler": "x".repeat(20000) } });
    assert.equal(head.status, 431);
    const body = await request(bridge.port, {
      method: "GET", path: "/weight", headers: { "Content-Length": "100000" }, body: "x".repeat(100000),
    });
    assert.equal(body.status, 413);
  });

  test("a slow client is cut off with 408 and delays nobody else", async () => {
    const slow = await rawConnection(bridge.port);
    slow.socket.write(`GET /weight HTTP/1.1\r\nHost: 127.0.0.1:${bridge.port}\r\n`);  // and nothing more
    let slowEnded = false;
    slow.closed.then(() => (slowEnded = true));
    const other = await request(bridge.port, { path: "/weight" });
    assert.equal(other.status, 200);
    assert.equal(slowEnded, false, "the other client was answered only after the slow one went");
    assert.match(await slow.closed, /^HTTP\/1\.1 408 /);
  });

  test("bad requests get 4xx and the bridge serves on", async () => {
    for (const [raw, status] of [
      ["HELLO\r\n\r\n", 400],
      ["GET /weight HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400],
      [`GET /weight HTTP/1.1\r\nHost: 127.0.0.1:${bridge.port}\r\nHost: evil.example\r\n\r\n`, 400],
      [`POST /weight HTTP/1.1\r\nHost: 127.0.0.1:${bridge.port}\r\nContent-Length: 2\r\n\r\n{}`, 405],
      [`GET /nothing HTTP/1.1\r\nHost: 127.0.0.1:${bridge.port}\r\nConnection: close\r\n\r\n`, 404],
      [`GET /weight HTTP/1.0\r\n\r\n`, 400],
      ["GET /weight HTTP/1.1\r\nHost: \u00ff\u0000\r\n\r\n", 400],
    ]) {
      const connection = await rawConnection(bridge.port);
      connection.socket.end(raw, "latin1");
      const answer = await connection.closed;
      assert.match(answer, new RegExp(`^HTTP/1\\.[01] ${status} `), JSON.stringify(raw));
    }
    assert.equal((await request(bridge.port, { path: "/weight" })).status, 200);
  });

  test("connections beyond the limit get 503 until others close", async () => {
    const held = [];
    for (let i = 0; i < 64; ++i)
      held.push(await rawConnection(bridge.port));
    const beyond = await rawConnection(bridge.port);
    assert.match(await beyond.closed, /^HTTP\/1\.1 503 /);
    for (const connection of held)
      connection.socket.destroy();
    await Promise.all(held.map((connection) => connection.closed));
    let answer;
    for (let attempt = 0; attempt < 50; ++attempt) {  // the bridge sees the closes as they come
      answer = await request(bridge.port, { path: "/weight" });
      if (answer.status === 200)
        break;
    }
    assert.equal(answer.status, 200);
  });
});

describe("a bridge on another address", () => {
  const token = "a-token-of-thirty-two-characters";
  let dir;
  before(() => (dir = tempDir()));
  after(() => dir.remove());

  test("refuses to start without a token", async () => {
    const bridge = await startBridge({ dir: dir.path, args: ["--listen", "0", "--bind", "127.0.0.2"] });
    assert.equal(bridge.started, false);
    assert.equal(bridge.code, 1);
    assert.match(bridge.output, /needs a token/);
  });

  test("refuses every address of every network", async () => {
    const tokenFile = path.join(dir.path, "token-any");
    fs.writeFileSync(tokenFile, token + "\n", { mode: 0o600 });
    const bridge = await startBridge({
      dir: dir.path, args: ["--listen", "0", "--bind", "0.0.0.0", "--token-file", tokenFile] });
    assert.equal(bridge.started, false);
    assert.match(bridge.output, /name the one address/);
  });

  test("refuses a token file others may read", async () => {
    const tokenFile = path.join(dir.path, "token-shared");
    fs.writeFileSync(tokenFile, token + "\n");
    fs.chmodSync(tokenFile, 0o644);
    const bridge = await startBridge({
      dir: dir.path, args: ["--listen", "0", "--bind", "127.0.0.2", "--token-file", tokenFile] });
    assert.equal(bridge.started, false);
    assert.match(bridge.output, /read by others/);
  });

  test("answers only requests with the token", async () => {
    const sim = await startScaleSim(dir.path, ["00042"]);
    const tokenFile = path.join(dir.path, "token");
    fs.writeFileSync(tokenFile, token + "\n", { mode: 0o600 });
    const bridge = await startBridge({
      dir: dir.path, device: sim.device, args: ["--listen", "0", "--bind", "127.0.0.2", "--token-file", tokenFile] });
    try {
      assert.ok(bridge.started, bridge.output);
      assert.match(bridge.url, /^http:\/\/127\.0\.0\.2:/);
      const ask = (headers, target = "/weight") => new Promise((resolve, reject) => {
        import("node:http").then(({ default: http }) => {
          const req = http.request({ host: "127.0.0.2", port: bridge.port, path: target, agent: false,
                                     headers: { Host: `127.0.0.2:${bridge.port}`, ...headers } });
          req.on("response", (res) => {
            let body = "";
            res.on("data", (chunk) => (body += chunk));
            res.on("end", () => resolve({ status: res.statusCode, body }));
          });
          req.on("error", reject);
          req.end();
        });
      });
      const none = await ask({});
      assert.equal(none.status, 401);
      assert.ok(!none.body.includes("00042"));
      assert.equal((await ask({ Authorization: "Bearer wrong-token-of-thirty-two-chars" })).status, 401);
      const good = await ask({ Authorization: `Bearer ${token}` });
      assert.equal(good.status, 200);
      assert.equal(JSON.parse(good.body).text, "00042");
      assert.equal((await ask({}, `/weight?token=${token}`)).status, 200);
    } finally {
      await bridge.stop?.();
      await sim.stop();
    }
  });
});

describe("the files beside the bridge", () => {
  test("is refused whole when a line cannot be used, or when others may write it", async () => {
    const dir = tempDir();
    try {
      const wrong = await startBridge({ dir: dir.path, config: "allow-origin=https://pos.example\nallow-origin=*\n" });
      assert.equal(wrong.started, false);
      assert.match(wrong.output, /bridge\.conf line 2: /);
      fs.writeFileSync(path.join(dir.path, "bridge.conf"), "allow-origin=https://pos.example\n");
      fs.chmodSync(path.join(dir.path, "bridge.conf"), 0o666);
      const writable = await startBridge({ dir: dir.path });
      assert.equal(writable.started, false);
      assert.match(writable.output, /may be written by any user/);
    } finally {
      dir.remove();
    }
  });

  test("a ports.conf others may write sends no reading to the board's port", async () => {
    const dir = tempDir();
    let bridge;
    try {
      fs.writeFileSync(path.join(dir.path, "ports.conf"), "COM1=/dev/ttyS0\n");
      fs.chmodSync(path.join(dir.path, "ports.conf"), 0o666);
      bridge = await startBridge({ dir: dir.path, config: "", env: { Z38_COM1: "" } });
      assert.ok(bridge.started, bridge.output);
      const answer = await request(bridge.port, { path: "/weight" });
      assert.equal(answer.status, 500);
      const failure = JSON.parse(answer.body);
      assert.match(failure.error, /COM1 has no device: .*ports\.conf/);
      assert.equal(failure.text, undefined);
    } finally {
      await bridge?.stop?.();
      dir.remove();
    }
  });
});
