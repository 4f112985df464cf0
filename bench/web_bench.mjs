// Benchmark (run by hand, not a test): the web page's time to make a booklet in headless
// Chromium against the native tool in the same run, and against a pdf-lib booklet of the same
// file in the same browser; and the bytes the page transfers on its first load.
//
//   bash scripts/web.sh --build-only && cmake --build build --target quirefold_cli
//   node bench/web_bench.mjs [--runs N] [--cli build/quirefold] [--no-pdflib] [--plan-only] [FILE.pdf ...]
//
// Without files it makes (once, into build-web/bench) a 990-page book with images and a
// 10,000-page text with bench/make_book.py. Times are medians of N runs (default 5), native and page
// runs taken in turn so that a drift of the machine's speed touches both alike.
import { execFileSync, spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const { chromium } = await import(join(repo, "web/node_modules/playwright-core/index.mjs"));
const { serve } = await import(join(repo, "web/serve.mjs"));

const argv = process.argv.slice(2);
const flag = (name, fallback) => {
  const i = argv.indexOf(name);
  if (i < 0) return fallback;
  const v = argv[i + 1];
  argv.splice(i, 2);
  return v;
};
const runs = Number(flag("--runs", "5"));
const cli = resolve(flag("--cli", join(repo, "build/quirefold")));
const site = resolve(flag("--site", join(repo, "build-web/site")));
const noPdflib = argv.includes("--no-pdflib");
const planOnly = argv.includes("--plan-only"); // only the live plan's redraw
const files = argv.filter((a) => !a.startsWith("--"));

if (!files.length) {
  const dir = join(repo, "build-web/bench");
  mkdirSync(dir, { recursive: true });
  // A book as current producers write them (dictionaries in object streams, an image every
  // other page) and a long text-only document.
  for (const [file, pages, extra] of [
    [join(dir, "book990-objstm.pdf"), 990, ["--object-streams"]],
    [join(dir, "text10000.pdf"), 10000, ["--images", "0"]],
  ]) {
    if (!existsSync(file)) execFileSync("python3", [join(repo, "bench/make_book.py"), String(pages), file, ...extra]);
    files.push(file);
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (v) => `${v.toFixed(0)} ms`;
const mb = (n) => `${(n / 1048576).toFixed(1)} MB`;

const browser = await chromium.launch({
  executablePath: process.env.QF_CHROMIUM || "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage"],
});
const server = await serve(site, 0);
const origin = `http://127.0.0.1:${server.address().port}`;

// Bytes on the first load: every response the server sent until the page was ready and its
// service worker had cached the files (bodies as sent, gzip-compressed as a static host would).
{
  const context = await browser.newContext();
  const page = await context.newPage();
  const before = server.bodyBytes, responses = server.responses;
  await page.goto(origin + "/");
  await page.waitForSelector("body[data-ready=true]", { timeout: 60000 });
  await page.waitForLoadState("networkidle");
  const raw = Number(execFileSync("du", ["-sb", site], { encoding: "utf8" }).split("\t")[0]);
  console.log(`first load: ${server.responses - responses} responses, ${((server.bodyBytes - before) / 1024).toFixed(0)} KB of bodies sent (the site is ${(raw / 1024).toFixed(0)} KB uncompressed)`);
  await context.close();
}

const work = mkdtempSync(join(tmpdir(), "qf-web-bench-"));
for (const file of files) {
  const name = basename(file);
  const size = statSync(file).size;
  const pages = execFileSync(cli, ["--count", file], { encoding: "utf8" }).trim();
  console.log(`\n${name}: ${pages} pages, ${mb(size)}`);

  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(origin + "/");
  await page.waitForSelector("body[data-ready=true]", { timeout: 60000 });
  await page.setInputFiles("#file", file);
  await page.waitForSelector("#preview svg", { timeout: 120000 });

  // The live plan: from a changed option to the new picture laid out, for an option that
  // changes the picture (signature) and one that leaves it as it was (margin).
  for (const [option, values] of [["signature", ["4", "0"]], ["margin", ["20", "0"]]]) {
    const planTimes = [];
    for (let i = 0; i < runs; i++) {
      planTimes.push(await page.evaluate(async ([option, value]) => {
        const control = document.querySelector(`[name="${option}"]`);
        const preview = document.querySelector("#preview");
        const redraws = () => performance.getEntriesByName("plan-redraw").length;
        const before = redraws();
        const t0 = performance.now();
        control.value = value;
        control.dispatchEvent(new Event("input", { bubbles: true }));
        while (redraws() === before) await new Promise((r) => setTimeout(r, 1));
        void document.body.offsetHeight; // laid out, ready to paint
        const d = preview.dataset;
        return [performance.now() - t0, Number(d.redrawMs), Number(d.engineMs), Number(d.drawMs)];
      }, [option, values[i % 2]]));
    }
    const m = (i) => ms(median(planTimes.map((t) => t[i])));
    console.log(`  live plan, ${option} changed: median ${m(1)} by the page's own measure (runs ${planTimes.map((t) => t[1].toFixed(0)).join(", ")}; ` +
      `${m(0)} seen from outside): the engine ${m(2)}, the SVG put in place and laid out ${m(3)}`);
  }
  if (planOnly) {
    await context.close();
    continue;
  }
  await page.fill('[name="signature"]', "0");
  await page.waitForTimeout(200);

  const native = [], inPage = [];
  let outputSize = 0;
  for (let i = 0; i < runs; i++) {
    const out = join(work, "native-" + name);
    const t0 = process.hrtime.bigint();
    const r = spawnSync(cli, [file, out]);
    native.push(Number(process.hrtime.bigint() - t0) / 1e6);
    if (r.status !== 0) throw new Error(r.stderr.toString());
    outputSize = statSync(out).size;
    inPage.push(await page.evaluate(async () => {
      const download = document.querySelector("#download");
      const t0 = performance.now();
      const ready = new Promise((done) => {
        const o = new MutationObserver(() => { if (!download.hidden) { o.disconnect(); done(); } });
        o.observe(download, { attributes: true });
      });
      document.querySelector("#make").click();
      await ready;
      return [performance.now() - t0, Number(download.dataset.engineMs)];
    }));
    // pdf.js draws the first sheets next: let it finish before the next timing.
    await page.waitForSelector('#sheets[aria-busy="false"]', { state: "attached", timeout: 120000 });
  }
  const page_ms = median(inPage.map((t) => t[0])), native_ms = median(native);
  const engine_ms = median(inPage.map((t) => t[1]));
  console.log(`  native tool:  median ${ms(native_ms)} (runs ${native.map((v) => v.toFixed(0)).join(", ")}), booklet ${mb(outputSize)}`);
  console.log(`  web page:     median ${ms(page_ms)} (runs ${inPage.map((t) => t[0].toFixed(0)).join(", ")}): ${(page_ms / native_ms).toFixed(2)}x native; the engine alone ${ms(engine_ms)}`);
  await context.close();

  if (noPdflib) continue;
  const peer = mkdtempSync(join(work, "pdflib-"));
  copyFileSync(join(repo, "bench/web/pdflib-booklet.html"), join(peer, "index.html"));
  copyFileSync(join(repo, "web/node_modules/pdf-lib/dist/pdf-lib.min.js"), join(peer, "pdf-lib.min.js"));
  copyFileSync(file, join(peer, "input.pdf"));
  const peerServer = await serve(peer, 0);
  const peerContext = await browser.newContext();
  const peerPage = await peerContext.newPage();
  await peerPage.goto(`http://127.0.0.1:${peerServer.address().port}/`);
  const pdflib = [];
  let pdflibSize = 0;
  const pdflibRuns = Math.min(runs, 3);
  for (let i = 0; i < pdflibRuns; i++) {
    const r = await peerPage.evaluate(async () => {
      const bytes = new Uint8Array(await (await fetch("input.pdf")).arrayBuffer());
      return pdflibBooklet(bytes);
    });
    pdflib.push(r.ms);
    pdflibSize = r.size;
  }
  const pdflib_ms = median(pdflib);
  console.log(`  pdf-lib page: median ${ms(pdflib_ms)} (runs ${pdflib.map((v) => v.toFixed(0)).join(", ")}), booklet ${mb(pdflibSize)}: the web page is ${(pdflib_ms / page_ms).toFixed(1)}x faster`);
  await peerContext.close();
  peerServer.close();
}

await browser.close();
server.close();
