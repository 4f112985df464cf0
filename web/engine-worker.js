// The engine's worker: the command-line tool compiled to WebAssembly, run with argument lists
// from the page on files in the module's in-memory file system. Each request gets the tool's
// exit status, what it printed, and the files it wrote.
/* global createQuirefoldEngine */
importScripts("quirefold-engine.js");

const WORK = "/work";
let out = []; // pieces of standard output (bytes) of the run in progress
let err = [];
let current = null; // the request being run: its progress lines go back as they come
let broken = false; // the module stopped (out of memory, say) and must be made anew

function createModule() {
  return createQuirefoldEngine({
    // Only the console device calls this; standard output is taken before it (below).
    print: (line) => out.push(new TextEncoder().encode(line + "\n")),
    printErr: errorLine,
  }).then((M) => {
    M.FS.mkdir(WORK);
    M.FS.chdir(WORK);
    // Standard output is taken in the pieces the tool writes (a plan's JSON is 160 KB for a
    // thousand pages), where the console device would take it a character at a time.
    const stdout = M.FS.getStream(1);
    stdout.stream_ops = {
      ...stdout.stream_ops,
      write: (stream, buffer, offset, length) => {
        out.push(buffer.slice(offset, offset + length));
        return length;
      },
    };
    // Standard error likewise, line by line: progress lines come once per side written.
    const stderr = M.FS.getStream(2);
    stderr.stream_ops = {
      ...stderr.stream_ops,
      write: (stream, buffer, offset, length) => {
        errPending += new TextDecoder().decode(buffer.subarray(offset, offset + length));
        const lines = errPending.split("\n");
        errPending = lines.pop();
        lines.forEach(errorLine);
        return length;
      },
    };
    return M;
  });
}

let errPending = ""; // standard error written since its last newline
let progressShown = -1; // the hundredth of the run's progress last sent to the page

// A line of standard error: a progress line goes to the page when it moves the bar by a
// hundredth (thousands of messages would cost the page more than the work they report), and
// always the last; anything else is a message of the run.
function errorLine(line) {
  const m = /^progress: (\d+)\/(\d+)$/.exec(line);
  if (m && current !== null) {
    const done = +m[1], total = +m[2];
    const hundredth = total > 0 ? Math.floor((done * 100) / total) : 100;
    if (hundredth !== progressShown || done === total) {
      progressShown = hundredth;
      postMessage({ id: current, type: "progress", done, total });
    }
    return;
  }
  err.push(line);
}
let moduleReady = createModule();

let inputName = null;

// Runs the tool with `args` (without the program name); returns its status, what it printed on
// standard output and its lines on standard error.
function run(M, args) {
  out = [];
  err = [];
  errPending = "";
  progressShown = -1;
  const argv = ["quirefold", ...args];
  const pointers = argv.map((a) => {
    const size = M.lengthBytesUTF8(a) + 1;
    const p = M._malloc(size);
    M.stringToUTF8(a, p, size);
    return p;
  });
  const vector = M._malloc(4 * (pointers.length + 1));
  pointers.forEach((p, i) => (M.HEAPU32[(vector >> 2) + i] = p));
  M.HEAPU32[(vector >> 2) + pointers.length] = 0;
  let status;
  const started = performance.now();
  try {
    status = M._quirefold_web_run(argv.length, vector);
  } catch (e) {
    // The engine ran out of memory or stopped: said in words, as the tool would. The module
    // is of no more use; the next request gets a new one.
    if (errPending) err.push(errPending);
    status = 1;
    err.push("quirefold: " + (e && e.message ? e.message : String(e)));
    broken = true;
    return { status, stdout: "", stderr: err, ms: performance.now() - started };
  }
  pointers.forEach((p) => M._free(p));
  M._free(vector);
  if (errPending) err.push(errPending); // a last line without its newline
  const ms = performance.now() - started;
  return { status, stdout: decodeOutput(), stderr: err, ms };
}

const utf8 = new TextDecoder();
function decodeOutput() {
  const size = out.reduce((n, piece) => n + piece.length, 0);
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const piece of out) {
    bytes.set(piece, at);
    at += piece.length;
  }
  return utf8.decode(bytes);
}

// A text file the tool wrote, decoded where the file system holds it.
function readText(M, path) {
  const node = M.FS.lookupPath(path).node;
  if (node.contents instanceof Uint8Array) return utf8.decode(node.contents.subarray(0, node.usedBytes));
  return M.FS.readFile(path, { encoding: "utf8" });
}

// The bytes of a file the tool wrote, as a buffer the worker may hand over. A file written in
// one piece (the tool writes its booklet so) holds exactly its own buffer in the in-memory
// file system: that buffer is taken and the file removed, and the 20 MB of a large booklet are
// not copied once more. Any other file is read as a copy.
function takeFile(M, path) {
  const node = M.FS.lookupPath(path).node;
  const contents = node.contents;
  if (contents instanceof Uint8Array && contents.byteOffset === 0 && contents.byteLength === node.usedBytes && contents.buffer.byteLength === node.usedBytes && contents.buffer !== M.HEAPU8.buffer) {
    M.FS.unlink(path);
    return contents.buffer;
  }
  const copy = M.FS.readFile(path).buffer;
  M.FS.unlink(path);
  return copy;
}

function removeIfThere(M, path) {
  try {
    M.FS.unlink(path);
  } catch {
    // not there
  }
}

// Options named by the tool's help, without their dashes.
function knownOptions(helpText) {
  const names = new Set();
  for (const m of helpText.matchAll(/--([a-z][a-z-]*)/g)) names.add(m[1]);
  return [...names];
}

const handlers = {
  hello(M) {
    const help = run(M, ["--help"]);
    const version = run(M, ["--version"]).stdout.trim().replace(/^quirefold /, "");
    return { options: knownOptions(help.stdout), version };
  },

  // The document: one run of the tool with its defaults (`args` holds only what changes no
  // plan) gives its page count, the sheet
  // `auto` picks and the plan's picture. Its bytes stay in the file system for the runs that
  // follow, which read them where they are.
  open(M, m) {
    if (inputName) removeIfThere(M, inputName);
    inputName = m.name;
    M.FS.writeFile(inputName, new Uint8Array(m.bytes));
    const plan = handlers.plan(M, { args: m.args });
    const info = { status: plan.status, stderr: plan.stderr };
    if (plan.status === 0) {
      const json = JSON.parse(plan.stdout);
      info.pages = json.input_pages;
      info.auto = json.sheet;
      if (json.input_page) info.input_page = json.input_page;
    }
    return { info, plan };
  },

  // The plan and its picture from one run of the tool.
  plan(M, m) {
    const svgPath = "/plan.svg";
    removeIfThere(M, svgPath);
    const r = run(M, [...m.args, "--plan", "--preview", svgPath, "--", inputName]);
    if (r.status === 0) r.svg = readText(M, svgPath);
    removeIfThere(M, svgPath);
    return r;
  },

  make(M, m, transfer, known) {
    const output = m.output;
    removeIfThere(M, output);
    const progress = known.has("progress") ? ["--progress"] : [];
    const r = run(M, [...m.args, ...progress, "--", inputName, output]);
    if (r.status === 0) {
      r.bytes = takeFile(M, output);
      transfer.push(r.bytes);
    }
    removeIfThere(M, output);
    return r;
  },
};

let known = new Set();
onmessage = async (event) => {
  const m = event.data;
  const M = await moduleReady;
  const transfer = [];
  current = m.id;
  let reply;
  if (!inputName && (m.type === "plan" || m.type === "make")) {
    reply = { status: 2, stdout: "", stderr: ["quirefold: no document chosen"] };
  } else {
    try {
      reply = handlers[m.type](M, m, transfer, known);
    } catch (e) {
      // A failure of the worker's own (the file system, say): the page still gets an answer.
      reply = { status: 1, stdout: "", stderr: ["quirefold: " + (e && e.message ? e.message : String(e))] };
      if (m.type === "open") reply = { info: reply };
    }
  }
  if (m.type === "hello") known = new Set(reply.options);
  current = null;
  postMessage({ id: m.id, type: "done", ...reply }, transfer);
  if (broken) {
    // The file system lives on the JavaScript side: the document moves to the new module.
    const bytes = inputName ? M.FS.readFile(inputName) : null;
    broken = false;
    moduleReady = createModule().then((fresh) => {
      if (bytes) fresh.FS.writeFile(inputName, bytes);
      return fresh;
    });
  }
};
