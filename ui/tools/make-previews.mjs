// Draws the pictures of the six document layouts (public/template-previews/*.png)
// with headless Chromium. Run by hand when a layout changes: node tools/make-previews.mjs
import { chromium } from "playwright-core";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const page = (body) => `<!doctype html><html><head><meta charset="utf-8"><style>
*{box-sizing:border-box}body{margin:0;width:320px;height:240px;font-family:"DejaVu Sans",sans-serif;background:#e9e7f0;display:grid;place-items:center}
.sheet{background:#fff;box-shadow:0 2px 8px rgba(0,0,0,.25);position:relative;overflow:hidden}
.a4{width:170px;height:226px;padding:12px}.slide{width:296px;height:170px;padding:14px;background:#1f1b2e;color:#fff}
.h{height:12px;background:#7c3aed;border-radius:3px;margin-bottom:8px}.l{height:5px;background:#cfcbe0;border-radius:2px;margin:5px 0}
.q{display:flex;gap:6px;align-items:center;margin:7px 0}.n{width:14px;height:14px;border-radius:50%;background:#7c3aed;color:#fff;font-size:9px;display:grid;place-items:center}
.box{border:1.5px solid #7c3aed;border-radius:4px;height:34px;margin:6px 0}.cut{border-top:1.5px dashed #999;margin:8px -12px}
.t{font-size:10px;font-weight:700;color:#4c1d95}.w{font-size:11px}
</style></head><body>${body}</body></html>`;

const q = (n) => `<div class="q"><div class="n">${n}</div><div style="flex:1"><div class="l"></div><div class="l" style="width:60%"></div></div></div>`;
const layouts = {
  classic: `<div class="sheet a4"><div class="h"></div>${[1, 2, 3, 4, 5, 6, 7].map(q).join("")}</div>`,
  diaporama: `<div class="sheet slide"><div class="t" style="color:#c4b5fd">Question 3 / 8</div><div style="font-size:22px;margin:18px 0;text-align:center">3 × 7 = ?</div><div style="position:absolute;right:12px;bottom:10px;font-size:11px;color:#fbbf24">20 s</div></div>`,
  revelation: `<div class="sheet slide"><div class="t" style="color:#c4b5fd">Correction</div><div style="font-size:18px;margin:14px 0;text-align:center">3 × 7 = <span style="color:#34d399">21</span></div><div class="l" style="background:#4b4466"></div><div class="l" style="background:#4b4466;width:70%"></div></div>`,
  partage: `<div class="sheet a4"><div class="h"></div>${q(1)}${q(2)}<div class="cut"></div><div class="h"></div>${q(1)}${q(2)}<div class="cut"></div><div class="h"></div>${q(1)}${q(2)}</div>`,
  questionnaire: `<div class="sheet a4"><div class="h"></div>${[1, 2, 3].map((n) => `<div class="t">Question ${n}</div><div class="l"></div><div class="box"></div>`).join("")}</div>`,
  questionnaire_enum: `<div class="sheet a4"><div class="h"></div>${[1, 2, 3, 4].map((n) => `<div class="w">${n}. <span style="display:inline-block;width:100px" class="l"></span></div><div class="l" style="width:40%;margin-left:14px"></div>`).join("")}</div>`,
};

const browser = await chromium.launchPersistentContext(mkdtempSync(join(tmpdir(), "vz-prev-")), {
  executablePath: "/usr/bin/chromium",
  headless: true,
  viewport: { width: 320, height: 240 },
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
const p = await browser.newPage();
for (const [name, body] of Object.entries(layouts)) {
  await p.setContent(page(body));
  await p.screenshot({ path: join(import.meta.dirname, "..", "public", "template-previews", `${name}.png`) });
}
await browser.close();
