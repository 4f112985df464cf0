// The web page in a real browser: headless Chromium (Debian's) driven by playwright-core. The
// page is served from the loopback address; its booklets are compared byte for byte with the
// native tool's for the same options, and its messages with the tool's.
//
// QF_SITE: the built site (scripts/web.sh --build-only); QF_CLI: the native tool;
// QF_ARTIFACTS: where the screenshot goes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../..");
const { chromium } = await import(join(repo, "web/node_modules/playwright-core/index.mjs"));
const { serve } = await import(join(repo, "web/serve.mjs"));

const site = process.env.QF_SITE || join(repo, "build-web/site");
const cli = process.env.QF_CLI || join(repo, "build/quirefold");
const artifacts = process.env.QF_ARTIFACTS || join(repo, "build-web/test-artifacts");
const fixtures = join(repo, "tests/fixtures");
const work = mkdtempSync(join(tmpdir(), "qf-web-"));

let server, origin, browser;

before(async () => {
  server = await serve(site, 0);
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: process.env.QF_CHROMIUM || "/usr/bin/chromium",
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--disable-dev-shm-usage",
    ], // launch() gives the browser a fresh profile folder of its own

  });
});

after(async () => {
  await browser?.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

// A fresh browser context with the page loaded and ready; every request it makes is recorded.
async function openPage({ viewport = { width: 1280, height: 900 } } = {}) {
  const context = await browser.newContext({ acceptDownloads: true, viewport });
  const page = await context.newPage();
  const requests = [];
  context.on("request", (r) => requests.push(r.url()));
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(origin + "/");
  await page.waitForSelector("body[data-ready=true]", { timeout: 30000 });
  return { context, page, requests, errors };
}

// The long option names the native tool knows, from its help.
const nativeHelp = execFileSync(cli, ["--help"], { encoding: "utf8" });
const toolKnows = (name) => nativeHelp.includes("--" + name);

// The native tool run as a user would in the folder holding the file: its status, output,
// messages and booklet.
function runNative(fixture, args, name = basename(fixture)) {
  const dir = mkdtempSync(join(work, "native-"));
  copyFileSync(fixture, join(dir, name));
  const output = name.replace(/\.pdf$/i, "") + "-booklet.pdf";
  const r = spawnSync(cli, [...args, "--", name, output], { cwd: dir, encoding: "utf8" });
  let bytes = null;
  try {
    bytes = readFileSync(join(dir, output));
  } catch {
    bytes = null;
  }
  const messages = r.stderr.split("\n").filter((l) => l && !/^usage: |^ {7}quirefold /.test(l));
  return { status: r.status, stdout: r.stdout.trim(), messages, bytes, output };
}

// Sets the page's controls from { name: value } (true/false for flags), by the tool's option
// names.
async function setOptions(page, options) {
  for (const [name, value] of Object.entries(options)) {
    const control = page.locator(`#options [name="${name}"]`);
    const kind = await control.evaluate((el) => (el.tagName === "SELECT" ? "select" : el.type));
    if (kind === "checkbox") await control.setChecked(value);
    else if (kind === "select") await control.selectOption(String(value));
    else await control.fill(String(value));
  }
}

function cliArgs(options) {
  const args = [];
  for (const [name, value] of Object.entries(options)) {
    if (value === true) args.push("--" + name);
    else if (value !== false) args.push("--" + name, String(value));
  }
  return args;
}

async function chooseFile(page, path) {
  await page.setInputFiles("#file", path);
  await page.waitForSelector('#doc-info[aria-busy="false"]');
}

// Makes the booklet and returns its downloaded bytes and file name, or null when the page
// offers none.
async function makeAndDownload(page) {
  await page.waitForSelector("#make:not([disabled])");
  await page.click("#make");
  await page.waitForFunction(() => !document.querySelector("#make").disabled);
  if (await page.locator("#download").isHidden()) return null;
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
  const path = join(work, `download-${Date.now()}-${Math.random().toString(36).slice(2)}.pdf`);
  await download.saveAs(path);
  return { bytes: readFileSync(path), name: download.suggestedFilename() };
}

// Booklets: each row is a fixture and options; the page's booklet must be the tool's, byte for
// byte, with the tool's summary line. Rows whose options the tool does not know yet are skipped.
const booklets = [
  ["groff_gs.pdf", {}],
  ["pages500.pdf", { signature: "4", "fold-marks": true, margin: "5mm", creep: "0.5mm" }],
  ["images_rotated_cropped.pdf", { binding: "right", flip: "long", sheet: "a3", scale: "shrink" }],
  ["annot_form.pdf", { cover: true, pages: "2,1", annotations: "none", "no-compress": true }],
  ["mixed_sizes.pdf", { sheet: "300x200mm", gutter: "10pt", scale: "none" }],
  ["groff_gs_objstm.pdf", { pages: "r1-1", sheet: "letter" }],
  ["pages500.pdf", { fold: "octavo", signature: "2,3", flyleaves: "1", marks: "crop,sewing", "sewing-stations": "4" }],
  ["groff_pdf.pdf", { fold: "quarto", "spine-margin": "10mm", "head-margin": "5mm", sides: "fronts", reverse: true }],
  ["pages500.pdf", { nup: "2x2", "fore-edge-margin": "3mm", "tail-margin": "2mm" }],
  ["resources.pdf", { "cut-stack": "2x2", marks: "fold,collation" }],
  ["pages500.pdf", { fold: "sextodecimo", binding: "right", flip: "long", sides: "backs" }],
];

test("booklets made in the page are the tool's, byte for byte", async (t) => {
  const { context, page, errors } = await openPage();
  for (const [fixture, options] of booklets) {
    const unknown = Object.keys(options).filter((name) => !toolKnows(name));
    await t.test(`${fixture} ${JSON.stringify(options)}`, { skip: unknown.length ? `the tool has no --${unknown.join(", --")} yet` : false }, async () => {
      await page.reload();
      await page.waitForSelector("body[data-ready=true]");
      await chooseFile(page, join(fixtures, fixture));
      await setOptions(page, options);
      const native = runNative(join(fixtures, fixture), cliArgs(options));
      assert.equal(native.status, 0, native.messages.join("\n"));
      const made = await makeAndDownload(page);
      assert.ok(made, "the page offers a download: " + (await page.textContent("#status")));
      assert.equal(made.name, native.output);
      assert.equal(await page.getAttribute("#download", "download"), native.output);
      assert.ok(made.bytes.equals(native.bytes), `booklet differs from the tool's (${made.bytes.length} vs ${native.bytes.length} bytes)`);
      assert.equal((await page.textContent("#status")).trim(), native.stdout);
      const warnings = await page.locator("#warnings li").allTextContents();
      assert.deepEqual(warnings, native.messages);
    });
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test("a file that is no PDF and an encrypted PDF show the tool's message and no download", async (t) => {
  const notPdf = join(work, "notes.txt");
  writeFileSync(notPdf, readFileSync(join(fixtures, "pages.ms")));
  const { context, page } = await openPage();
  for (const file of [notPdf, join(fixtures, "encrypted_aes256.pdf"), join(fixtures, "encrypted_rc4_objstm.pdf")]) {
    await t.test(basename(file), async () => {
      await chooseFile(page, file);
      const native = runNative(file, []);
      assert.equal(native.status, 1);
      assert.equal(native.bytes, null);
      await page.waitForFunction(() => document.querySelector("#status").textContent !== "");
      assert.equal(await page.textContent("#status"), native.messages.join("\n"));
      assert.ok(await page.locator("#make").isDisabled(), "nothing to make");
      assert.ok(await page.locator("#download").isHidden());
      assert.equal(await page.getAttribute("#download", "href"), null);
    });
  }
  await context.close();
});

test("hostile documents (a decompression bomb, a page tree 100,000 deep) give the tool's message and the page stays usable", async (t) => {
  const dir = mkdtempSync(join(work, "hostile-"));
  execFileSync("python3", [join(here, "hostile_pdfs.py"), dir]);
  const { context, page } = await openPage();
  for (const name of ["bomb.pdf", "deep.pdf"]) {
    await t.test(name, async () => {
      const file = join(dir, name);
      const native = runNative(file, []);
      assert.equal(native.status, 1);
      await chooseFile(page, file);
      await page.waitForFunction(() => document.querySelector("#status").textContent !== "", null, { timeout: 120000 });
      assert.equal(await page.textContent("#status"), native.messages.join("\n"));
      assert.ok(await page.locator("#download").isHidden());
    });
  }
  await t.test("a good file afterwards", async () => {
    const file = join(fixtures, "groff_gs.pdf");
    const native = runNative(file, []);
    await chooseFile(page, file);
    const got = await makeAndDownload(page);
    assert.ok(got, "a booklet is offered");
    assert.ok(got.bytes.equals(native.bytes), "the tool's bytes");
  });
  await context.close();
});

test("a bad option value shows the tool's message", async () => {
  const { context, page } = await openPage();
  await chooseFile(page, join(fixtures, "groff_gs.pdf"));
  for (const [name, value] of [["margin", "5 furlongs"], ["pages", "7-9"], ["sheet", "huge"]]) {
    await setOptions(page, { [name]: value });
    const native = runNative(join(fixtures, "groff_gs.pdf"), [`--${name}=${value}`]);
    await page.waitForFunction((text) => document.querySelector("#status").textContent === text, native.messages.join("\n"));
    assert.ok(await page.locator("#make").isDisabled());
    await setOptions(page, { [name]: name === "sheet" ? "auto" : name === "margin" ? "0" : "" });
    await page.waitForFunction(() => !document.querySelector("#make").disabled);
  }
  await context.close();
});

// The text of an SVG's <text> elements, in order.
const svgTexts = (svg) => [...svg.matchAll(/<text[^>]*>([^<]*)<\/text>/g)].map((m) => m[1].replace(/&amp;/g, "&").replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, '"'));

function nativePreview(fixture, args) {
  const svg = join(work, `plan-${Date.now()}.svg`);
  const r = spawnSync(cli, [...args, "--plan", "--preview", svg, fixture], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  return { svg: readFileSync(svg, "utf8"), plan: JSON.parse(r.stdout) };
}

test("the plan is the tool's preview and is redrawn as options change", async () => {
  const { context, page } = await openPage();
  const fixture = join(fixtures, "pages500.pdf");
  await chooseFile(page, fixture);
  const native = nativePreview(fixture, []);
  assert.equal(await page.textContent("#info-pages"), "500");
  assert.match(await page.textContent("#info-auto"), new RegExp("^" + native.plan.sheet.name + " "));
  assert.match(await page.textContent("#info-size"), /^612 × 792 pt/);
  const textsNow = () => page.locator("#preview svg text").allTextContents();
  await page.waitForFunction(() => document.querySelector("#preview svg"));
  assert.deepEqual(await textsNow(), svgTexts(native.svg));
  // Each step changes the plan; the options add up.
  const applied = {};
  for (const step of [{ signature: "4" }, { binding: "right" }, { pages: "1-9" }, { cover: true }, { sheet: "a3" }]) {
    const before = await textsNow();
    await setOptions(page, step);
    Object.assign(applied, step);
    const expected = svgTexts(nativePreview(fixture, cliArgs(applied)).svg);
    await page.waitForFunction((want) => JSON.stringify([...document.querySelectorAll("#preview svg text")].map((t) => t.textContent)) === want, JSON.stringify(expected));
    assert.notDeepEqual(await textsNow(), before, `${JSON.stringify(step)} changes the plan`);
  }
  await context.close();
});

test("an option that leaves the picture as it was still redraws the plan, and the next change draws anew", async () => {
  const { context, page } = await openPage();
  const fixture = join(fixtures, "pages500.pdf");
  await chooseFile(page, fixture);
  await page.waitForFunction(() => performance.getEntriesByName("plan-redraw").length === 1);
  const textsNow = () => page.locator("#preview svg text").allTextContents();
  const redraws = () => page.evaluate(() => performance.getEntriesByName("plan-redraw").length);
  const applied = {};
  for (const step of [{ margin: "20" }, { signature: "4" }, { creep: "1mm" }, { signature: "0" }]) {
    const before = await redraws();
    await setOptions(page, step);
    Object.assign(applied, step);
    await page.waitForFunction((n) => performance.getEntriesByName("plan-redraw").length > n, before);
    assert.deepEqual(await textsNow(), svgTexts(nativePreview(fixture, cliArgs(applied)).svg), JSON.stringify(applied));
    assert.match(await page.getAttribute("#preview", "data-redraw-ms"), /^\d+\.\d$/);
  }
  await context.close();
});

// The engine keeps the chosen document loaded between runs: a second file, even of the same
// name, must be planned and made as itself.
test("a second file of the same name is planned and made as itself, not as the first", async () => {
  const { context, page } = await openPage();
  const files = ["pages500.pdf", "groff_gs.pdf"].map((fixture) => {
    const dir = mkdtempSync(join(work, "same-name-"));
    copyFileSync(join(fixtures, fixture), join(dir, "book.pdf"));
    return join(dir, "book.pdf");
  });
  const options = { signature: "2" };
  for (const file of files) {
    await chooseFile(page, file);
    await setOptions(page, options);
    const expected = svgTexts(nativePreview(file, cliArgs(options)).svg);
    await page.waitForFunction((want) => JSON.stringify([...document.querySelectorAll("#preview svg text")].map((t) => t.textContent)) === want, JSON.stringify(expected));
    const native = runNative(file, cliArgs(options));
    const made = await makeAndDownload(page);
    assert.ok(made, "a booklet is offered");
    assert.ok(made.bytes.equals(native.bytes), `the booklet of ${file} is the tool's`);
    options.signature = options.signature === "2" ? "1" : "2";
  }
  await context.close();
});

test("no request leaves the page after it has loaded, and it works offline", async () => {
  const { context, page, requests } = await openPage();
  assert.ok(requests.length > 0);
  for (const url of requests) assert.ok(url.startsWith(origin + "/"), `request to ${url}`);
  const loaded = requests.length;
  await chooseFile(page, join(fixtures, "groff_gs.pdf"));
  await setOptions(page, { signature: "1", "fold-marks": true });
  const made = await makeAndDownload(page);
  assert.ok(made);
  await page.waitForSelector(".faces canvas");
  await page.click("#more-sheets").catch(() => {});
  assert.deepEqual(requests.slice(loaded).filter((u) => !u.startsWith("blob:") && !u.startsWith("data:")), []);

  // Offline: the service worker serves the page and everything it needs.
  await context.setOffline(true);
  await page.reload();
  await page.waitForSelector("body[data-ready=true]", { timeout: 30000 });
  await chooseFile(page, join(fixtures, "groff_gs.pdf"));
  const offline = await makeAndDownload(page);
  assert.ok(offline);
  assert.ok(offline.bytes.equals(runNative(join(fixtures, "groff_gs.pdf"), []).bytes));
  await context.close();
});

test("a PDF dropped on the page is opened and made into the tool's booklet", async () => {
  const { context, page } = await openPage();
  const fixture = join(fixtures, "groff_pdf.pdf");
  const bytes = [...readFileSync(fixture)];
  await page.evaluate((data) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], "dropped.pdf", { type: "application/pdf" }));
    document.querySelector("#preview").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, bytes);
  await page.waitForSelector('#doc-info[aria-busy="false"]');
  assert.equal(await page.textContent("#info-name"), "dropped.pdf");
  const made = await makeAndDownload(page);
  const native = runNative(fixture, [], "dropped.pdf");
  assert.equal(made.name, "dropped-booklet.pdf");
  assert.ok(made.bytes.equals(native.bytes));
  assert.equal(await page.textContent("#status"), native.stdout);
  await context.close();
});

test("every control has a label and the page fits a phone-sized window and 200 % zoom", async () => {
  // 200 % zoom of a 1280-pixel window lays the page out in 640 CSS pixels.
  for (const viewport of [{ width: 640, height: 450 }, { width: 1280, height: 900 }]) {
    const { context, page } = await openPage({ viewport });
    await chooseFile(page, join(fixtures, "groff_gs.pdf"));
    await page.waitForSelector("#preview svg");
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `at ${viewport.width} pixels the page is ${overflow}px wider than the window`);
    await context.close();
  }
  const { context, page } = await openPage({ viewport: { width: 360, height: 740 } });
  const unlabelled = await page.evaluate(() =>
    [...document.querySelectorAll("input, select, button")].filter((el) => el.labels?.length === 0 && !el.getAttribute("aria-label") && !el.textContent.trim()).map((el) => el.id || el.name || el.outerHTML)
  );
  assert.deepEqual(unlabelled, []);
  await chooseFile(page, join(fixtures, "groff_gs.pdf"));
  await page.waitForSelector("#preview svg");
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the page is ${overflow}px wider than the window`);
  // Keyboard alone: the make button is reached with Tab and pressed with Enter.
  await page.focus("#file");
  let focused = "";
  for (let i = 0; i < 80 && focused !== "make"; i++) {
    await page.keyboard.press("Tab");
    focused = await page.evaluate(() => document.activeElement?.id);
  }
  assert.equal(focused, "make");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#download:not([hidden])");
  await context.close();
});

test("the progress bar follows the engine; screenshot of the page after making a booklet", async () => {
  const { context, page } = await openPage({ viewport: { width: 1400, height: 1050 } });
  await chooseFile(page, join(fixtures, "pages500.pdf"));
  await setOptions(page, { signature: "8" });
  assert.ok(await makeAndDownload(page));
  // The progress bar followed the engine's count of sheets written to the end.
  const progress = await page.evaluate(() => [document.querySelector("#progress").value, document.querySelector("#progress").max]);
  if (toolKnows("progress")) {
    const r = spawnSync(cli, ["--progress", "--signature", "8", join(fixtures, "pages500.pdf"), join(work, "progress.pdf")], { encoding: "utf8" });
    const [, done, total] = /progress: (\d+)\/(\d+)\n$/.exec(r.stderr);
    assert.deepEqual(progress, [Number(done), Number(total)]);
  } else {
    assert.deepEqual(progress, [1, 1]);
  }
  await page.waitForSelector(".faces canvas");
  await page.waitForFunction(() => document.querySelectorAll(".faces canvas").length >= 2);
  mkdirSync(artifacts, { recursive: true });
  await page.waitForSelector('#sheets[aria-busy="false"]', { state: "attached" });
  await page.screenshot({ path: join(artifacts, "web-page.png") });
  await page.screenshot({ path: join(artifacts, "web-page-full.png"), fullPage: true });
  await context.close();
});
