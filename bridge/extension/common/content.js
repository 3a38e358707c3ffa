// The keys held at the user's last click or key press in this page, for the bridge: a page
// opened from here a moment later carries them (CTRL keeps it, CTRL+ALT kills it).
"use strict";
(() => {
  const api = typeof browser !== "undefined" ? browser : chrome;
  let last = "";
  const tell = (event, kind) => {
    const link = kind === "click" && !!(event.target && event.target.closest && event.target.closest("a[href],area[href]"));
    const input = { ctrl: !!event.ctrlKey, alt: !!event.altKey, link };
    // Typing without a modifier tells nothing new: one message, not one a key.
    const key = kind + (input.ctrl ? "C" : "") + (input.alt ? "A" : "") + (link ? "L" : "");
    if (kind === "key" && key === last) return;
    last = key;
    try {
      const sent = api.runtime.sendMessage({ popwardenInput: input });
      if (sent && sent.catch) sent.catch(() => {});
    } catch (e) {
      // The extension was reloaded or removed: this page's script is an orphan.
    }
  };
  for (const type of ["mousedown", "click", "auxclick"])
    window.addEventListener(type, (e) => tell(e, "click"), { capture: true, passive: true });
  for (const type of ["keydown", "keyup"])
    window.addEventListener(type, (e) => tell(e, "key"), { capture: true, passive: true });
})();
