// What the bridge's process and browser tests share: scale-sim and
// scale-bridge as child processes in a temporary folder, requests with
// exactly the headers a test gives, and a small static web server standing
// for a point-of-sale site on another loopback port.
import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

export const scaleBridge = process.env.SCALE_BRIDGE;
export const scaleSim = process.env.SCALE_SIM;
if (!scaleBridge || !scaleSim)
  throw new Error("SCALE_BRIDGE and SCALE_SIM name the programs under test");

// Baud index 2 and the simulator's pace: 9600 baud, as at a counter.
export const baudIndex = "2";
const simBaud = "9600";

export function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "bridge-test-"));
  return { path: dir, remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

// Lines of a child's output, one at a time, with a bounded wait for the next.
class Lines {
  constructor(stream) {
    this.queue = [];
    this.waiting = null;
    readline.createInterface({ input: stream }).on("line", (line) => {
      this.queue.push(line);
      this.waiting?.();
    });
  }
  async next(what, limitMs = 20000) {
    const deadline = Date.now() + limitMs;
    while (this.queue.length === 0) {
      if (Date.now() > deadline)
        throw new Error(`no ${what} within ${limitMs} ms`);
      await new Promise((resolve) => {
        this.waiting = resolve;
        setTimeout(resolve, 200);
      });
    }
    return this.queue.shift();
  }
}

// scale-sim on a pseudo-terminal linked at `device`; command() waits for its ok.
export async function startScaleSim(dir, weights = ["01250"]) {
  const device = path.join(dir, "scale");
  const args = ["--link", device, "--baud", simBaud, ...weights.flatMap((w) => ["--weight", w])];
  const child = spawn(scaleSim, args, { stdio: ["pipe", "pipe", "inherit"] });
  const lines = new Lines(child.stdout);
  if ((await lines.next("ready from scale-sim")) !== "ready")
    throw new Error("scale-sim did not start");
  let chain = Promise.resolve();
  const command = (line) => {
    const done = chain.then(async () => {
      child.stdin.write(line + "\n");
      const answer = await lines.next(`answer to '${line}'`);
      if (!answer.startsWith("ok"))
        throw new Error(`scale-sim answered '${answer}' to '${line}'`);
      return answer;
    });
    chain = done.catch(() => {});
    return done;
  };
  const stop = async () => {
    if (child.exitCode === null) {
      child.stdin.end();
      child.kill("SIGTERM");
      await once(child, "exit");
    }
  };
  return { device, command, stop };
}

// scale-bridge copied into `dir` (its bridge.conf and ports.conf lie beside
// it), reading COM1 = `device` at 9600 baud. Resolves once it says where it
// listens; `exit` resolves with its status and output when it ends.
export async function startBridge({ dir, device, config, args = ["--listen", "0"], env = {} }) {
  const program = path.join(dir, "scale-bridge");
  fs.copyFileSync(scaleBridge, program);
  fs.chmodSync(program, 0o755);
  if (config !== undefined) {
    fs.writeFileSync(path.join(dir, "bridge.conf"), config);
    fs.chmodSync(path.join(dir, "bridge.conf"), 0o644);
  }
  const child = spawn(program, ["1", baudIndex, "0", "2", ...args], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, Z38_COM1: device ?? path.join(dir, "no-scale"), ...env },
  });
  let output = "";
  child.stderr.on("data", (chunk) => (output += chunk));
  const lines = new Lines(child.stdout);
  const exit = new Promise((resolve) =>
    child.on("exit", (code, signal) => resolve({ code: code ?? 128, signal, output })));
  const first = await Promise.race([lines.next("address from scale-bridge"), exit]);
  if (typeof first !== "string")
    return { started: false, ...first };
  const url = first.match(/on (http:\/\/\S+)/)?.[1];
  if (!url)
    throw new Error(`scale-bridge said '${first}'`);
  const port = Number(new URL(url).port);
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGTERM");
      await exit;
    }
  };
  return { started: true, url, port, pid: child.pid, exit, stop };
}

// One request with exactly these headers (Host included) to 127.0.0.1:port.
export function request(port, { method = "GET", path: target = "/", headers = {}, host, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: "127.0.0.1", port, method, path: target,
      headers: { Host: host ?? `127.0.0.1:${port}`, ...headers },
      agent: false,
    });
    req.on("response", (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (chunk) => (text += chunk));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
    });
    req.on("upgrade", (res, socket) => {
      socket.destroy();
      resolve({ status: res.statusCode, headers: res.headers, body: "" });
    });
    req.on("error", reject);
    req.end(body);
  });
}

// A WebSocket handshake's request headers, with `origin`.
export function upgradeHeaders(origin) {
  const headers = {
    Connection: "Upgrade", Upgrade: "websocket", "Sec-WebSocket-Version": "13",
    "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==",
  };
  if (origin)
    headers.Origin = origin;
  return headers;
}

// A raw TCP connection to the bridge: what it sends back, and when it closes.
export async function rawConnection(port) {
  const socket = net.connect({ host: "127.0.0.1", port });
  await once(socket, "connect");
  let received = "";
  socket.setEncoding("latin1");
  socket.on("data", (chunk) => (received += chunk));
  const closed = new Promise((resolve) => socket.on("close", () => resolve(received)));
  socket.on("error", () => {});
  return { socket, closed, received: () => received };
}

// A static web server on 127.0.0.1 standing for a point-of-sale site:
// serves `html` at /; its origin is http://127.0.0.1:PORT.
export async function startSite(html) {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(html);
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, close: () => new Promise((resolve) => server.close(resolve)) };
}

// A free TCP port on 127.0.0.1 (for a program that cannot pick its own).
export async function freePort() {
  const server = net.createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}
