// Keeps the page's files so that it works offline after the first visit. The build writes
// the list of files and a version made from their contents below; a new version replaces the
// old cache when it is installed.
const VERSION = "__QUIREFOLD_SITE_VERSION__";
const FILES = ["./", __QUIREFOLD_SITE_FILES__];
const CACHE = "quirefold-" + VERSION;

self.addEventListener("install", (event) => {
  event.waitUntil(
    caches
      .open(CACHE)
      .then((cache) => cache.addAll(FILES))
      .then(() => self.skipWaiting())
  );
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((keys) => Promise.all(keys.filter((k) => k.startsWith("quirefold-") && k !== CACHE).map((k) => caches.delete(k))))
      .then(() => self.clients.claim())
  );
});

// The page's own files from the cache, anything else (nothing, by design) from the network.
self.addEventListener("fetch", (event) => {
  if (event.request.method !== "GET") return;
  event.respondWith(
    caches.match(event.request, { ignoreSearch: true }).then((hit) => hit || fetch(event.request))
  );
});
