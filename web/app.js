// The page: a form over the command-line tool's options. The engine (the tool itself, compiled
// to WebAssembly) runs in a worker; this thread builds the argument lists, draws what the tool
// returns and renders the booklet's sides with pdf.js.
import * as pdfjs from "./vendor/pdf.min.mjs";

const $ = (id) => document.getElementById(id);
const form = $("options");

// Everything the page will ever load is asked for now, while the page loads: the engine's
// worker and pdf.js's worker. After that the page makes no request.
pdfjs.GlobalWorkerOptions.workerPort = new Worker("vendor/pdf.worker.min.mjs", { type: "module" });
const engine = new Worker("engine-worker.js");

let knownOptions = null; // long option names the engine's tool knows, from its --help
let doc = null; // { name } of the chosen file, which the engine holds
let booklet = null; // { url, name } of the last booklet
let planWanted = false; // a plan waits in the queue
let planAskedAt = null; // when the oldest change not yet drawn was made (performance.now())
let nextId = 1;
const pending = new Map();

// One request to the engine at a time; progress arrives through `onProgress`.
function ask(message, transfer = [], onProgress = null) {
  const id = nextId++;
  return new Promise((resolve) => {
    pending.set(id, { resolve, onProgress });
    engine.postMessage({ id, ...message }, transfer);
  });
}

engine.onmessage = (event) => {
  const m = event.data;
  const waiter = pending.get(m.id);
  if (!waiter) return;
  if (m.type === "progress") {
    if (waiter.onProgress) waiter.onProgress(m.done, m.total);
    return;
  }
  pending.delete(m.id);
  waiter.resolve(m);
};

// The tool's arguments for the form as it stands: only options that differ from the tool's
// defaults, and only those the tool knows (so a control the engine does not know yet is inert).
function optionArgs() {
  const args = [];
  for (const el of form.elements) {
    if (!el.name || el.disabled) continue;
    if (knownOptions && !knownOptions.has(el.name)) continue;
    if (el.type === "checkbox") {
      if (el.checked) args.push("--" + el.name);
      continue;
    }
    if (el.name === "threads") continue; // the page always works on one thread: see below
    const value = el.value.trim();
    // An emptied field means the default, as leaving the option out does.
    if (value === "" || value === (el.dataset.default ?? "")) continue;
    args.push("--" + el.name + "=" + value);
  }
  if (knownOptions && knownOptions.has("threads")) args.push("--threads=1");
  return args;
}

// The arguments of the tool's defaults, as optionArgs() gives them for an untouched form.
function defaultArgs() {
  return knownOptions && knownOptions.has("threads") ? ["--threads=1"] : [];
}

function bookletName(inputName) {
  const stem = inputName.replace(/\.pdf$/i, "");
  return (stem || "document") + "-booklet.pdf";
}

// The tool's messages, without its usage lines.
function messages(stderr) {
  return stderr.filter((l) => !/^usage: |^ {7}quirefold /.test(l) && !/^progress: /.test(l));
}

function showMessages(list, lines) {
  list.replaceChildren(
    ...lines.map((line) => {
      const li = document.createElement("li");
      li.textContent = line;
      return li;
    })
  );
}

function clearBooklet() {
  if (booklet) URL.revokeObjectURL(booklet.url);
  booklet = null;
  const a = $("download");
  a.hidden = true;
  a.removeAttribute("href");
  a.removeAttribute("download");
  forgetSheets();
  $("sheets").replaceChildren();
  $("more-sheets").hidden = true;
  $("warnings").replaceChildren();
  $("progress").value = 0;
}

function pointsText(w, h) {
  const mm = (v) => Math.round((v * 25.4) / 72);
  return `${+w.toFixed(2)} × ${+h.toFixed(2)} pt, ${mm(w)} × ${mm(h)} mm`;
}

// A chosen document: the engine takes its bytes, counts its pages and plans it with the
// defaults. #doc-info is aria-busy until the facts are shown.
async function loadFile(file) {
  const info = $("doc-info");
  info.setAttribute("aria-busy", "true");
  info.hidden = false;
  clearBooklet();
  $("status").textContent = "";
  $("make").disabled = true;
  doc = { name: file.name };
  $("info-name").textContent = file.name;
  for (const id of ["info-pages", "info-size", "info-auto"]) $(id).textContent = "…";
  try {
    await openDocument(file);
  } finally {
    info.setAttribute("aria-busy", "false");
  }
}

async function openDocument(file) {
  const mine = doc;
  const bytes = new Uint8Array(await file.arrayBuffer());
  // The engine gets its own copy; pdf.js may read page 1 for its size.
  const copy = bytes.slice();
  const defaults = defaultArgs();
  const r = await ask({ type: "open", name: file.name, bytes: copy.buffer, args: defaults }, [copy.buffer]);
  if (doc !== mine) return; // another file was chosen meanwhile
  const info = r.info;
  if (info.status !== 0) {
    for (const id of ["info-pages", "info-size", "info-auto"]) $(id).textContent = "—";
    $("status").textContent = messages(info.stderr).join("\n");
    $("preview").replaceChildren();
    $("plan-words").textContent = "";
    return;
  }
  $("info-pages").textContent = String(info.pages);
  $("info-auto").textContent = info.auto
    ? `${info.auto.name} (${pointsText(info.auto.width, info.auto.height)})`
    : "—";
  const size = info.input_page
    ? pointsText(info.input_page.width, info.input_page.height)
    : await firstPageSize(bytes);
  if (doc !== mine) return;
  $("info-size").textContent = size;
  $("make").disabled = false;
  // The plan with the tool's defaults came with the document; other options need their own.
  if (!planWanted && JSON.stringify(optionArgs()) === JSON.stringify(defaults)) showPlan(r.plan);
  else redrawPlan();
}

// The first page's visible size, read by pdf.js (shown as a reader shows it), in turn with
// the other pdf.js jobs.
function firstPageSize(bytes) {
  return pdfWork(async () => {
    const task = pdfjs.getDocument({ data: bytes, useWasm: false, isEvalSupported: false });
    try {
      const page = await (await task.promise).getPage(1);
      const v = page.getViewport({ scale: 1 });
      return pointsText(v.width, v.height);
    } finally {
      await task.destroy();
    }
  }).catch(() => "—");
}

// Engine jobs run one after the other; a plan asked for while another waits is not asked twice.
let queue = Promise.resolve();
function enqueue(job) {
  queue = queue.then(job, job);
  return queue;
}

function redrawPlan() {
  if (!doc) return;
  if (planAskedAt === null) planAskedAt = performance.now();
  if (planWanted) return;
  planWanted = true;
  enqueue(async () => {
    planWanted = false;
    const r = await ask({ type: "plan", args: optionArgs() });
    if (!planWanted) showPlan(r);
  });
}

function showPlan(r) {
  const preview = $("preview");
  const asked = planAskedAt ?? performance.now();
  planAskedAt = null;
  const shown = performance.now();
  drawPlan(r);
  // The redraw's own measure, for the benchmark: from the change to the new plan laid out
  // (the layout is forced here rather than at the next frame, which would do it anyway).
  void preview.offsetHeight;
  const laidOut = performance.now();
  preview.dataset.engineMs = r.ms.toFixed(1);
  preview.dataset.drawMs = (laidOut - shown).toFixed(1);
  preview.dataset.redrawMs = (laidOut - asked).toFixed(1);
  performance.measure("plan-redraw", { start: asked, end: laidOut });
}

// The plan's SVG now in #preview, so that an unchanged one is not put in place again.
const shown = { svg: null, element: null };

function drawPlan(r) {
  const preview = $("preview");
  const lines = messages(r.stderr);
  if (r.status !== 0) {
    preview.replaceChildren();
    $("plan-words").textContent = "";
    showMessages($("plan-warnings"), []);
    $("status").textContent = lines.join("\n");
    $("make").disabled = true;
    return;
  }
  $("make").disabled = false;
  if (!booklet) $("status").textContent = "";
  let plan = null;
  try {
    plan = JSON.parse(r.stdout);
  } catch {
    plan = null;
  }
  if (r.svg !== shown.svg || !shown.element || shown.element.parentNode !== preview) {
    // The tool's own SVG, put in place as markup (the HTML parser takes it several times
    // faster than an XML parse and import; the page's policy lets no script run from it).
    // Options that leave the picture as it was (a margin, say) cost no drawing.
    preview.innerHTML = r.svg.replace(/^<\?xml[^>]*>\s*/, "");
    const svg = preview.querySelector("svg");
    if (svg) {
      svg.setAttribute("role", "img");
      svg.setAttribute("aria-label", "Plan of the sheets");
    }
    shown.svg = r.svg;
    shown.element = svg;
  }
  $("plan-words").textContent = plan ? planWords(plan) : "";
  showMessages($("plan-warnings"), lines);
}

function planWords(plan) {
  const sheets = plan.sheets ? plan.sheets.length : 0;
  const s = (n, word) => `${n} ${word}${n === 1 ? "" : "s"}`;
  let words =
    `${s(plan.pages, "page")} on ${s(sheets, "sheet")} of ${plan.sheet.name} ` +
    `(${pointsText(plan.sheet.width, plan.sheet.height)}), ${s(plan.signatures, "signature")}, ${s(plan.blanks, "blank")}.`;
  if (plan.instructions) words += ` How to print and fold: ${plan.instructions}.`;
  return words;
}

function makeBooklet() {
  if (!doc || $("make").disabled) return;
  $("make").disabled = true;
  enqueue(runMake);
}

async function runMake() {
  clearBooklet();
  $("make").disabled = true;
  $("status").textContent = "Making the booklet…";
  const progress = $("progress");
  progress.removeAttribute("value"); // indeterminate until the engine reports
  const name = bookletName(doc.name);
  const forDoc = doc;
  const args = optionArgs();
  const r = await ask({ type: "make", args, output: name }, [], (done, total) => {
    progress.max = total;
    progress.value = done;
  });
  $("make").disabled = false;
  // Another file or other options since the click: this booklet is not what the form says.
  if (doc !== forDoc) return;
  if (JSON.stringify(optionArgs()) !== JSON.stringify(args)) {
    progress.value = 0;
    $("status").textContent = "The options changed while the booklet was being made: make it again.";
    return;
  }
  const lines = messages(r.stderr);
  if (r.status !== 0 || !r.bytes) {
    progress.value = 0;
    $("status").textContent = lines.join("\n");
    return;
  }
  // Full, at the engine's last count of sheets written (or simply full if it gave none).
  if (!progress.hasAttribute("value")) {
    progress.max = 1;
    progress.value = 1;
  }
  $("download").dataset.engineMs = r.ms.toFixed(1); // the engine's share, for the benchmark
  $("status").textContent = r.stdout.trimEnd();
  showMessages($("warnings"), lines);
  const blob = new Blob([r.bytes], { type: "application/pdf" });
  booklet = { url: URL.createObjectURL(blob), name };
  const a = $("download");
  a.href = booklet.url;
  a.download = name;
  a.textContent = `Download ${name} (${formatBytes(r.bytes.byteLength)})`;
  a.hidden = false;
  showSheets(new Uint8Array(r.bytes));
}

function formatBytes(n) {
  if (n < 1024) return `${n} bytes`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1024 / 1024).toFixed(1)} MB`;
}

// The booklet's sides, two by two (front and back of each sheet), rendered by pdf.js a few
// sheets at a time. pdf.js wants one document's end awaited before the next starts on its
// worker, so rendering jobs run one after the other; a newer booklet (or none) stops older jobs
// between pages. #sheets is aria-busy while a job runs.
const SHEETS_AT_ONCE = 8;
let sheetView = null; // { task, pdf, shown, generation }
let sheetGeneration = 0;
let pdfChain = Promise.resolve();

// Runs `job` after every pdf.js job asked for before it; resolves to its result.
function pdfWork(job) {
  const result = pdfChain.then(job);
  pdfChain = result.catch(() => {});
  return result;
}

function renderJob(job) {
  const sheets = $("sheets");
  sheets.setAttribute("aria-busy", "true");
  const generation = sheetGeneration;
  pdfWork(job)
    .catch(() => {})
    .then(() => {
      if (generation === sheetGeneration) sheets.setAttribute("aria-busy", "false");
    });
}

function forgetSheets() {
  sheetGeneration++;
  const old = sheetView;
  sheetView = null;
  if (old) pdfWork(() => old.task.destroy()).catch(() => {});
  $("sheets").setAttribute("aria-busy", "false");
}

function showSheets(bytes) {
  const generation = sheetGeneration;
  renderJob(async () => {
    if (generation !== sheetGeneration) return;
    const task = pdfjs.getDocument({ data: bytes, useWasm: false, isEvalSupported: false });
    const view = { task, pdf: null, shown: 0, generation };
    sheetView = view;
    view.pdf = await task.promise;
    await renderSheets(view);
  });
}

function showMoreSheets() {
  const view = sheetView;
  if (view && view.pdf) renderJob(() => renderSheets(view));
}

async function renderSheets(view) {
  if (view.generation !== sheetGeneration) return;
  const pairs = $("opt-sides").value === "all";
  const perRow = pairs ? 2 : 1;
  const total = view.pdf.numPages;
  const rows = Math.ceil(total / perRow);
  const last = Math.min(rows, view.shown + SHEETS_AT_ONCE);
  for (let row = view.shown; row < last; row++) {
    const figure = document.createElement("figure");
    figure.className = "sheet";
    const caption = document.createElement("figcaption");
    caption.textContent = pairs ? `Sheet ${row + 1}: front and back` : `Side ${row + 1}`;
    const faces = document.createElement("div");
    faces.className = "faces";
    figure.append(caption, faces);
    $("sheets").append(figure);
    for (let k = 0; k < perRow; k++) {
      const n = row * perRow + k + 1;
      if (n > total) break;
      const canvas = document.createElement("canvas");
      canvas.setAttribute("role", "img");
      canvas.setAttribute("aria-label", pairs ? (k === 0 ? `Sheet ${row + 1}, front` : `Sheet ${row + 1}, back`) : `Side ${n}`);
      faces.append(canvas);
      await renderPage(view, n, canvas);
      if (view.generation !== sheetGeneration) return;
    }
  }
  view.shown = last;
  $("more-sheets").hidden = last >= rows;
}

async function renderPage(view, n, canvas) {
  const page = await view.pdf.getPage(n);
  const base = page.getViewport({ scale: 1 });
  const cssWidth = 420;
  const scale = (cssWidth / base.width) * Math.min(2, window.devicePixelRatio || 1);
  const viewport = page.getViewport({ scale });
  canvas.width = Math.round(viewport.width);
  canvas.height = Math.round(viewport.height);
  await page.render({ canvas, canvasContext: canvas.getContext("2d"), viewport }).promise;
  page.cleanup();
}

// Marks: the text field is the tool's value; the boxes edit it.
function syncMarkBoxes() {
  const words = new Set($("opt-marks").value.split(",").map((w) => w.trim()).filter(Boolean));
  for (const box of document.querySelectorAll("[data-mark]")) box.checked = words.has(box.dataset.mark);
}
for (const box of document.querySelectorAll("[data-mark]")) {
  box.addEventListener("change", () => {
    const words = $("opt-marks").value.split(",").map((w) => w.trim()).filter(Boolean);
    const set = new Set(words);
    if (box.checked) set.add(box.dataset.mark);
    else set.delete(box.dataset.mark);
    const order = ["fold", "crop", "collation", "sewing"];
    $("opt-marks").value = [...set].sort((a, b) => order.indexOf(a) - order.indexOf(b)).join(",");
    onFormChange();
  });
}

function onFormChange() {
  syncMarkBoxes();
  clearBooklet();
  redrawPlan();
}
// Every control, text, number, select or box, reports each change as an "input" event.
form.addEventListener("input", (e) => {
  if (!e.target.dataset.mark) onFormChange();
});
form.addEventListener("submit", (e) => e.preventDefault());

$("file").addEventListener("change", () => {
  const f = $("file").files[0];
  if (f) loadFile(f);
});
$("make").addEventListener("click", makeBooklet);
$("more-sheets").addEventListener("click", showMoreSheets);

// A PDF dropped anywhere on the page.
document.addEventListener("dragover", (e) => {
  e.preventDefault();
  document.body.classList.add("dragging");
});
document.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
document.addEventListener("drop", (e) => {
  e.preventDefault();
  document.body.classList.remove("dragging");
  const f = e.dataTransfer && e.dataTransfer.files[0];
  if (f) loadFile(f);
});

// Controls for options this engine's tool does not know yet are shown disabled.
function markUnknownOptions() {
  const unknown = [];
  for (const el of form.elements) {
    if (!el.name || knownOptions.has(el.name)) continue;
    el.disabled = true;
    unknown.push("--" + el.name);
  }
  if (!knownOptions.has("marks"))
    for (const box of document.querySelectorAll("[data-mark]")) box.disabled = true;
  const note = $("unknown-options");
  if (unknown.length) {
    note.textContent = `Not in this version of the engine yet: ${unknown.join(", ")}.`;
    note.hidden = false;
  }
}

async function start() {
  const hello = await ask({ type: "hello" });
  knownOptions = new Set(hello.options);
  $("version").textContent = hello.version;
  markUnknownOptions();
  syncMarkBoxes();
  if ("serviceWorker" in navigator) {
    try {
      await navigator.serviceWorker.register("sw.js");
      await navigator.serviceWorker.ready;
    } catch {
      // Without a service worker the page still works; it just does not work offline.
    }
  }
  document.body.dataset.ready = "true";
}
start();
