#!/usr/bin/env bash
# Builds the web page (the engine compiled to WebAssembly with Debian's emscripten, the page's
# files and pdf.js from npm) into build-web/site and serves it on http://127.0.0.1:8080/.
#   PORT=9000 bash scripts/web.sh     another port
#   bash scripts/web.sh --build-only  only build; any static host can serve build-web/site
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_only=0
[ "${1:-}" = "--build-only" ] && build_only=1

bash scripts/install_packages.sh emscripten cmake make

# npm packages, exactly as the lock file has them: pdf.js for the page, acorn for emscripten's
# JavaScript optimizer, and the browser tests' and benchmark's libraries.
if [ ! -f web/node_modules/.package-lock.json ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
fi

# The engine: the same sources as the native build, compiled to WebAssembly.
export NODE_PATH="$root/web/node_modules${NODE_PATH:+:$NODE_PATH}"
wasm=build-web/wasm
if [ ! -f "$wasm/CMakeCache.txt" ]; then
  emcmake cmake -S . -B "$wasm" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUIREFOLD_WERROR=ON >/dev/null
fi
cmake --build "$wasm" -j "$(nproc 2>/dev/null || echo 2)" --target quirefold_web

# The site: the page's files, the engine, pdf.js, and a service worker that lists them all.
site=build-web/site
rm -rf "$site"
mkdir -p "$site/vendor"
cp web/index.html web/style.css web/app.js web/engine-worker.js web/manifest.webmanifest web/icon.svg "$site/"
cp "$wasm/quirefold-engine.js" "$wasm/quirefold-engine.wasm" "$site/"
cp web/node_modules/pdfjs-dist/build/pdf.min.mjs web/node_modules/pdfjs-dist/build/pdf.worker.min.mjs "$site/vendor/"
cp web/node_modules/pdfjs-dist/LICENSE "$site/vendor/pdfjs-LICENSE.txt"
files=$(cd "$site" && find . -type f | sed 's#^\./##' | sort)
version=$( (cd "$site" && cat $files; cat "$root/web/sw.js") | sha256sum | cut -c1-16)
list=$(printf '"%s", ' $files | sed 's/, $//')
sed -e "s/__QUIREFOLD_SITE_VERSION__/$version/" -e "s#__QUIREFOLD_SITE_FILES__#$list#" web/sw.js > "$site/sw.js"
echo "site: $root/$site ($(du -sk "$site" | cut -f1) KB)"

[ "$build_only" = 1 ] && exit 0
exec node web/serve.mjs "$site" "${PORT:-8080}"
