// Popwarden's browser bridge: tells the program every window and tab through the native
// messaging host "org.popwarden.bridge" and carries out what it decides. Chromium runs this as
// its service worker, Firefox as its background page. The wire is docs/BRIDGE.md.
"use strict";

const api = typeof browser !== "undefined" ? browser : chrome;
const isFirefox = typeof browser !== "undefined" && !!(browser.runtime && browser.runtime.getBrowserInfo);

const kHost = "org.popwarden.bridge";
const kMaxStringBytes = 65536;
const kHoldMs = 300;          // a held first load goes on after this, whatever happens
const kHoldAfterCreateMs = 2000; // only a tab's first load this soon after it appeared is held
const kGestureMs = 1500;      // a click or key this long before a tab appeared opened it
const kReconnectMs = 2000;
const kWindowTypes = ["normal", "popup", "app", "devtools", "panel"];
const kOpenSchemes = new Set(["http:", "https:", "ftp:", "file:"]);

let port = null;
let programUp = false;   // the host reaches the program; until then nothing is sent
let syncGeneration = 0;
let queued = null;       // events while the whole state is being sent, in order
let reconnectTimer = null;
let focusedWindowId = -1;
let lastFocusedWindowId = -1; // the user's front window, also while another program has the keyboard
// Boss mode: the windows minimised on the program's word, the one in front then, and the
// restores under way (that one comes back last, so that it is in front again and not hidden
// behind the others).
const minimisedByProgram = new Map(); // windowId -> when
const kBossBatchMs = 10000; // minimised longer ago than this: left over from an earlier time
let frontBeforeMinimising = -1;
let restoresUnderWay = 0;
const activeInWindow = new Map(); // windowId -> tabId
// Per tab, only what the browser does not say again: where it came from and how, the address
// it is about to show (Firefox), and whether its first load may still be held.
const tabFacts = new Map();
const lastInput = new Map(); // tabId -> {ctrl, alt, link, time}
const held = new Map();      // tabId -> {resolve, timer}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// At most 64 KiB of UTF-8, cut on a character boundary (a page must not break the wire by a
// long title).
function cut(s) {
  if (typeof s !== "string") return "";
  if (s.toWellFormed) s = s.toWellFormed();
  if (s.length * 3 <= kMaxStringBytes) return s;
  const bytes = encoder.encode(s);
  if (bytes.length <= kMaxStringBytes) return s;
  let end = kMaxStringBytes;
  while (end > 0 && (bytes[end] & 0xc0) === 0x80) end--;
  return decoder.decode(bytes.subarray(0, end));
}

const int = (n) => (Number.isSafeInteger(n) ? n : Number.isFinite(n) ? Math.trunc(n) : 0);

function facts(tabId) {
  let f = tabFacts.get(tabId);
  if (!f) tabFacts.set(tabId, (f = {}));
  return f;
}

// ---- the wire ---------------------------------------------------------------------------

function post(message) {
  if (!port) return;
  try {
    port.postMessage(message);
  } catch (e) {
    // The port is going; onDisconnect follows.
  }
}

function send(message) {
  if (!port || !programUp) return;
  if (queued) queued.push(message);
  else post(message);
}

function connect() {
  reconnectTimer = null;
  if (port) return;
  let p;
  try {
    p = api.runtime.connectNative(kHost);
  } catch (e) {
    scheduleReconnect();
    return;
  }
  port = p;
  programUp = false;
  p.onMessage.addListener((m) => {
    if (port === p) onCommand(m);
  });
  p.onDisconnect.addListener(() => {
    if (api.runtime.lastError) void api.runtime.lastError; // read, so Chromium does not log it as unchecked
    if (port !== p) return;
    port = null;
    programUp = false;
    queued = null;
    for (const tabId of [...held.keys()]) letGo(tabId);
    scheduleReconnect();
  });
}

function scheduleReconnect() {
  if (!reconnectTimer) reconnectTimer = setTimeout(connect, kReconnectMs);
}

async function product() {
  if (isFirefox) {
    const info = await browser.runtime.getBrowserInfo();
    return `${info.name} ${info.version}`;
  }
  // The user agent string carries only the major version nowadays.
  if (navigator.userAgentData && navigator.userAgentData.getHighEntropyValues) {
    const data = await navigator.userAgentData.getHighEntropyValues(["fullVersionList"]);
    const brand = (data.fullVersionList || []).find((b) => /^Chrom/.test(b.brand));
    if (brand) return `Chromium ${brand.version}`;
  }
  const brand = /Chrom(?:e|ium)\/([\d.]+)/.exec(navigator.userAgent);
  return brand ? `Chromium ${brand[1]}` : "Chromium";
}

// hello, reset, every window and tab, synced; what happens meanwhile follows it.
async function sync() {
  if (!port || !programUp) return;
  const generation = ++syncGeneration;
  const p = port;
  queued = [];
  let name = "";
  try {
    name = await product();
  } catch (e) {
    name = isFirefox ? "Firefox" : "Chromium";
  }
  let windows = [];
  try {
    windows = await api.windows.getAll({ populate: true, windowTypes: kWindowTypes });
  } catch (e) {
    windows = [];
  }
  if (generation !== syncGeneration || port !== p || !programUp) return;
  post({ type: "hello", browser: isFirefox ? "firefox" : "chromium", product: cut(name),
         extension: api.runtime.getManifest().version });
  post({ type: "reset" });
  activeInWindow.clear();
  focusedWindowId = -1;
  for (const w of windows) {
    if (w.focused) focusedWindowId = w.id;
    post({ type: "window", window: windowOf(w) });
    for (const t of w.tabs || []) {
      if (t.active) activeInWindow.set(t.windowId, t.id);
      post({ type: "tab", tab: tabOf(t) });
    }
  }
  post({ type: "synced" });
  const rest = queued;
  queued = null;
  for (const m of rest) post(m);
}

// ---- what the program is told -------------------------------------------------------------

function windowOf(w) {
  return {
    id: int(w.id), type: kWindowTypes.includes(w.type) ? w.type : "normal",
    left: int(w.left), top: int(w.top), width: int(w.width), height: int(w.height),
    state: ["normal", "minimized", "maximized", "fullscreen"].includes(w.state) ? w.state : "normal",
    incognito: !!w.incognito, focused: !!w.focused,
  };
}

function isBlank(url) {
  return !url || url === "about:blank";
}

function tabOf(t) {
  const f = tabFacts.get(t.id) || {};
  let url = t.url || "";
  if (t.pendingUrl) url = t.pendingUrl;
  else if (f.pendingUrl && (isBlank(url) || t.status === "loading")) url = f.pendingUrl;
  // A new tab's first blank document is nothing known yet; a blank page that stays is a page.
  else if (url === "about:blank" && (t.status === "loading" || (f.fresh && Date.now() - f.created < kHoldAfterCreateMs)))
    url = "";
  const tab = {
    id: int(t.id), windowId: int(t.windowId), index: int(t.index), url: cut(url), title: cut(t.title || ""),
    active: !!t.active, status: t.status === "complete" ? "complete" : "loading",
    openedBy: f.openedBy || "unknown",
  };
  if (Number.isInteger(t.openerTabId) && t.openerTabId >= 0) tab.openerTabId = t.openerTabId;
  if (Number.isInteger(f.sourceTabId)) tab.sourceTabId = f.sourceTabId;
  if (f.gesture) tab.gesture = f.gesture;
  return tab;
}

async function sendTab(tabId) {
  let t;
  try {
    t = await api.tabs.get(tabId);
  } catch (e) {
    return;
  }
  send({ type: "tab", tab: tabOf(t) });
}

async function sendWindow(windowId) {
  if (windowId < 0) return;
  try {
    send({ type: "window", window: windowOf(await api.windows.get(windowId)) });
  } catch (e) {
    // Gone meanwhile: windowRemoved says so.
  }
}

// The window manager carries out a state change after the browser's answer: the window is
// told again once it shows the state asked for (or after a second).
// Waits (about 1 s at most) until the window manager shows the window in a state that passes.
async function settled(windowId, passes) {
  for (const wait of [0, 50, 100, 200, 300, 350]) {
    if (wait) await new Promise((resolve) => setTimeout(resolve, wait));
    if (passes((await api.windows.get(windowId)).state)) return;
  }
}

// Waits (2 s at most) until every other window minimised on the program's word is back.
async function othersRestored() {
  for (let waited = 0; waited < 2000 && (minimisedByProgram.size > 0 || restoresUnderWay > 0); waited += 50)
    await new Promise((resolve) => setTimeout(resolve, 50));
}

async function sendWindowSettled(windowId, state) {
  try {
    await settled(windowId, (s) => s === state);
  } catch (e) {
    return;
  }
  sendWindow(windowId);
}

// How a new tab came: the opener's last click or key press shortly before, if any.
function learnOrigin(tabId, sourceTabId, at) {
  const f = facts(tabId);
  if (!Number.isInteger(sourceTabId) || sourceTabId < 0) {
    if (!f.openedBy) f.openedBy = "user";
    return;
  }
  f.from = sourceTabId;
  const input = lastInput.get(sourceTabId);
  const recent = input && at - input.time <= kGestureMs && at - input.time >= -50;
  if (recent && !f.gesture) f.gesture = { ctrl: input.ctrl, alt: input.alt };
  if (!f.openedBy || f.openedBy === "user" || f.openedBy === "unknown")
    f.openedBy = recent && input.link ? "link" : "script";
}

function setActive(windowId, tabId) {
  const before = activeInWindow.get(windowId);
  activeInWindow.set(windowId, tabId);
  if (before !== undefined && before !== tabId) sendTab(before);
}

// ---- browser events ---------------------------------------------------------------------------

api.windows.onCreated.addListener((w) => send({ type: "window", window: windowOf(w) }));
api.windows.onRemoved.addListener((windowId) => {
  activeInWindow.delete(windowId);
  minimisedByProgram.delete(windowId);
  if (focusedWindowId === windowId) focusedWindowId = -1;
  if (lastFocusedWindowId === windowId) lastFocusedWindowId = -1;
  send({ type: "windowRemoved", windowId });
});
api.windows.onFocusChanged.addListener((windowId) => {
  const before = focusedWindowId;
  focusedWindowId = windowId;
  if (windowId >= 0) lastFocusedWindowId = windowId;
  if (before !== windowId) sendWindow(before);
  sendWindow(windowId);
});
if (api.windows.onBoundsChanged) api.windows.onBoundsChanged.addListener((w) => send({ type: "window", window: windowOf(w) }));

api.tabs.onCreated.addListener((t) => {
  const now = Date.now();
  const f = facts(t.id);
  f.created = now;
  f.holdable = true;
  f.fresh = true;
  if (Number.isInteger(t.openerTabId) && t.openerTabId >= 0) learnOrigin(t.id, t.openerTabId, now);
  else if (!f.openedBy) f.openedBy = f.sourceTabId === undefined ? "user" : f.openedBy;
  if (t.active) setActive(t.windowId, t.id);
  send({ type: "tab", tab: tabOf(t) });
});

api.tabs.onUpdated.addListener((tabId, change, t) => {
  if (!("url" in change || "title" in change || "status" in change || "discarded" in change)) return;
  if (change.status === "complete" && tabFacts.has(tabId)) delete tabFacts.get(tabId).pendingUrl;
  send({ type: "tab", tab: tabOf(t) });
});

api.tabs.onActivated.addListener(({ tabId, windowId }) => {
  setActive(windowId, tabId);
  sendTab(tabId);
});

api.tabs.onRemoved.addListener((tabId) => {
  letGo(tabId);
  tabFacts.delete(tabId);
  lastInput.delete(tabId);
  for (const [w, t] of activeInWindow) if (t === tabId) activeInWindow.delete(w);
  send({ type: "tabRemoved", tabId });
});

// Moves change the indices of the window's other tabs too.
async function sendWindowTabs(windowId) {
  let tabs = [];
  try {
    tabs = await api.tabs.query({ windowId });
  } catch (e) {
    return;
  }
  for (const t of tabs) send({ type: "tab", tab: tabOf(t) });
}
api.tabs.onMoved.addListener((tabId, { windowId }) => sendWindowTabs(windowId));
api.tabs.onAttached.addListener((tabId, { newWindowId }) => sendWindowTabs(newWindowId));
api.tabs.onDetached.addListener((tabId, { oldWindowId }) => {
  if (activeInWindow.get(oldWindowId) === tabId) activeInWindow.delete(oldWindowId);
  sendWindowTabs(oldWindowId);
});
if (api.tabs.onReplaced)
  api.tabs.onReplaced.addListener((added, removed) => {
    tabFacts.delete(removed);
    send({ type: "tabRemoved", tabId: removed });
    sendTab(added);
  });

api.webNavigation.onCreatedNavigationTarget.addListener((d) => {
  const f = facts(d.tabId);
  f.sourceTabId = d.sourceTabId;
  learnOrigin(d.tabId, d.sourceTabId, Date.now());
  if (d.url && !isBlank(d.url)) f.pendingUrl = cut(d.url);
  sendTab(d.tabId);
});

api.webNavigation.onBeforeNavigate.addListener((d) => {
  if (d.frameId !== 0 || isBlank(d.url)) return;
  const f = facts(d.tabId);
  if (f.pendingUrl === d.url) return;
  f.pendingUrl = d.url;
  sendTab(d.tabId);
});
for (const event of [api.webNavigation.onCommitted, api.webNavigation.onErrorOccurred])
  event.addListener((d) => {
    // The first blank document commits after the real address is known: that one stays pending.
    if (d.frameId !== 0 || !tabFacts.has(d.tabId) || isBlank(d.url)) return;
    delete tabFacts.get(d.tabId).pendingUrl;
    delete tabFacts.get(d.tabId).fresh;
  });

api.runtime.onMessage.addListener((m, sender) => {
  const input = m && m.popwardenInput;
  const tabId = sender && sender.tab && sender.tab.id;
  if (!input || !Number.isInteger(tabId)) return;
  const at = Date.now();
  lastInput.set(tabId, { ctrl: !!input.ctrl, alt: !!input.alt, link: !!input.link, time: at });
  // A tab that came just before the click's news arrived (the order is the browser's) still
  // learns the keys, as long as the program may not have judged it yet.
  for (const [id, f] of tabFacts)
    if (f.from === tabId && !f.gesture && at - f.created < 200) {
      f.gesture = { ctrl: !!input.ctrl, alt: !!input.alt };
      sendTab(id);
    }
});

// Firefox can hold a new tab's first load until the program has judged its address.
if (isFirefox && api.webRequest && api.webRequest.onBeforeRequest)
  api.webRequest.onBeforeRequest.addListener(
    (d) => {
      if (d.type !== "main_frame" || d.tabId < 0) return {};
      const f = tabFacts.get(d.tabId);
      if (!f || !f.holdable) return {};
      f.holdable = false;
      if (!programUp || Date.now() - f.created > kHoldAfterCreateMs) return {};
      f.pendingUrl = cut(d.url);
      return new Promise((resolve) => {
        held.set(d.tabId, { resolve, timer: setTimeout(() => letGo(d.tabId), kHoldMs) });
        api.tabs.get(d.tabId).then(
          (t) => {
            send({ type: "tab", tab: tabOf(t) });
            send({ type: "held", tabId: d.tabId, url: f.pendingUrl });
          },
          () => letGo(d.tabId));
      });
    },
    { urls: ["<all_urls>"], types: ["main_frame"] },
    ["blocking"]);

function letGo(tabId, cancel = false) {
  const h = held.get(tabId);
  if (!h) return;
  held.delete(tabId);
  clearTimeout(h.timer);
  h.resolve(cancel ? { cancel: true } : {});
}

// ---- what the program asks ---------------------------------------------------------------------

function isId(n) {
  return Number.isSafeInteger(n) && n >= 0;
}

async function openPage(m) {
  let scheme = "";
  try {
    scheme = new URL(m.url).protocol;
  } catch (e) {
    throw new Error("not an address");
  }
  if (!kOpenSchemes.has(scheme)) throw new Error("only http, https, ftp and file addresses are opened");
  const type = m.windowType === "popup" ? "popup" : "normal";
  if (isId(m.windowId)) {
    let w = null;
    try {
      w = await api.windows.get(m.windowId);
    } catch (e) {
      w = null;
    }
    if (w && w.type === type && type === "normal") {
      const t = await api.tabs.create({ windowId: w.id, url: m.url, active: true });
      return { tabId: t.id, windowId: t.windowId };
    }
  }
  const create = { url: m.url, type, incognito: !!m.incognito };
  if (Number.isSafeInteger(m.width) && m.width > 0 && Number.isSafeInteger(m.height) && m.height > 0) {
    create.width = m.width;
    create.height = m.height;
    if (Number.isSafeInteger(m.left) && Number.isSafeInteger(m.top)) {
      create.left = m.left;
      create.top = m.top;
    }
  }
  const w = await api.windows.create(create);
  const tab = w.tabs && w.tabs[0];
  return { tabId: tab ? tab.id : undefined, windowId: w.id };
}

async function carryOut(m) {
  switch (m.type) {
    case "closeTab":
      letGo(m.tabId, true);
      await api.tabs.remove(m.tabId);
      return {};
    case "closeWindow":
      await api.windows.remove(m.windowId);
      return {};
    case "open":
      return openPage(m);
    case "minimizeWindow": {
      // Focus moves among the windows as they go, so the front one is taken at the first.
      const now = Date.now();
      if (![...minimisedByProgram.values()].some((when) => now - when < kBossBatchMs)) {
        minimisedByProgram.clear();
        frontBeforeMinimising = lastFocusedWindowId;
      }
      minimisedByProgram.set(m.windowId, now);
      await api.windows.update(m.windowId, { state: "minimized" });
      sendWindowSettled(m.windowId, "minimized");
      return {};
    }
    case "restoreWindow": {
      const state = ["normal", "maximized", "fullscreen"].includes(m.state) ? m.state : "normal";
      minimisedByProgram.delete(m.windowId);
      if (m.windowId === frontBeforeMinimising) {
        frontBeforeMinimising = -1;
        await othersRestored();
      }
      restoresUnderWay++;
      try {
        // Firefox maximises a minimised window where it is, still minimised, and asked for
        // "normal" first it shows it maximised, then normal, then maximised again (its page
        // hidden on the way). Brought forward, the window manager gives it back as it was.
        if (state !== "normal" && (await api.windows.get(m.windowId)).state === "minimized") {
          await api.windows.update(m.windowId, { focused: true });
          await settled(m.windowId, (s) => s !== "minimized");
        }
        if ((await api.windows.get(m.windowId)).state !== state) await api.windows.update(m.windowId, { state });
      } finally {
        restoresUnderWay--;
      }
      sendWindowSettled(m.windowId, state);
      return {};
    }
    case "focusWindow":
      if (isId(m.tabId)) await api.tabs.update(m.tabId, { active: true });
      await api.windows.update(m.windowId, { focused: true });
      return {};
    default:
      throw new Error("unknown command");
  }
}

function onCommand(m) {
  if (!m || typeof m !== "object") return;
  switch (m.type) {
    case "status": {
      const up = m.program === true;
      if (up && !programUp) {
        programUp = true;
        sync();
      } else if (!up) {
        programUp = false;
        queued = null;
        for (const tabId of [...held.keys()]) letGo(tabId);
      }
      return;
    }
    case "resync":
      sync();
      return;
    case "release":
      letGo(m.tabId);
      return;
    case "error":
      return;
  }
  carryOut(m).then(
    (made) => {
      if (!isId(m.id)) return;
      const result = { type: "result", id: m.id, ok: true };
      if (made && isId(made.tabId)) result.tabId = made.tabId;
      if (made && isId(made.windowId)) result.windowId = made.windowId;
      send(result);
    },
    (e) => {
      if (isId(m.id)) send({ type: "result", id: m.id, ok: false, error: cut(String((e && e.message) || e)) });
    });
}

connect();
