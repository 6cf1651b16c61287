// A local stand-in of the maker's feedback service for the browser tests: it answers on a fixed
// loopback port, which stays closed (unreachable service) until `open()` is called.
import http from "node:http";
import net from "node:net";

export const MAKER_TOKEN = "Zr0123456789abcdefABCDEF";
export const FEEDBACK_KEY = "0123456789abcdef".repeat(4);

async function freePort() {
  const s = net.createServer();
  await new Promise((r) => s.listen(0, "127.0.0.1", r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}

/** The stand-in; `env` is what the program needs to reach it. */
export async function makerStandIn() {
  const port = await freePort();
  const received = [];
  let server = null;
  const prefix = `/${MAKER_TOKEN}/vizaravu/`;
  return {
    received,
    env: { VIZARAVU_MAKER_URL: `http://127.0.0.1:${port}`, VIZARAVU_MAKER_TOKEN: MAKER_TOKEN, VIZARAVU_FEEDBACK_KEY: FEEDBACK_KEY },
    async open() {
      server = http.createServer((req, res) => {
        let body = "";
        req.on("data", (d) => (body += d));
        req.on("end", () => {
          if (req.method === "POST" && req.url === `${prefix}feedback`) {
            received.push({ key: req.headers["x-zr-key"], body: JSON.parse(body) });
            res.writeHead(200, { "Content-Type": "application/json" }).end('{"ok":true}');
          } else if (req.method === "GET" && req.url === `${prefix}feedback-config.json`) {
            res.writeHead(200, { "Content-Type": "application/json" }).end('{"enabled":true,"max_payload_kb":32}');
          } else res.writeHead(404).end("{}");
        });
      });
      await new Promise((r) => server.listen(port, "127.0.0.1", r));
    },
    async close() {
      if (server) await new Promise((r) => server.close(r));
    },
  };
}
