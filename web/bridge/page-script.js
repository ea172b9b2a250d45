// The page side of the bridge: the shell injects it into every page of its own before the page's scripts
// run, with the window's label, the bridge's key, the trace switch and the media server's address filled in as
// JSON (bridge_script.cpp).
(() => {
  'use strict';
  if (window.__TESSIVO__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tessivo;
  const post = channel ? channel.postMessage.bind(channel) : null;
  const stringify = JSON.stringify;
  const label = __LABEL__;
  // Known only here, in the top frame of our own page: the native side refuses messages without it, so a
  // frame of another origin that reaches the message handler gets nothing.
  const key = __KEY__;
  // With the shell's trace switch on, each post is stamped on the wall clock (the benches' clock).
  const posts = __TRACE__ ? [] : null;
  const handlers = new Map(); // listener id -> { event, handler, target }

  function decodeBytes(b64) {
    const text = atob(b64);
    const out = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
    return out;
  }

  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      let message;
      try {
        const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
        message = stringify({ cmd: String(cmd), args: bytes ? {} : args === undefined ? {} : args, bytes, key });
      } catch (e) {
        reject(String(e && e.message ? e.message : e));
        return;
      }
      if (posts) posts.push({ cmd: String(cmd), t: performance.timeOrigin + performance.now() });
      post(message).then((reply) => {
        const answer = JSON.parse(reply);
        if ('err' in answer) reject(answer.err);
        else if ('bytes' in answer) resolve(decodeBytes(answer.bytes));
        else resolve(answer.ok);
      }, (e) => reject(String(e && e.message ? e.message : e)));
    });
  }

  async function listen(event, handler, options) {
    const target = options && typeof options.target === 'string' ? options.target : null;
    const id = await invoke('plugin:event|listen', { event, target });
    handlers.set(id, { event, handler, target });
    return id;
  }

  function unlisten(event, id) {
    if (!handlers.delete(id)) return Promise.resolve();
    return invoke('plugin:event|unlisten', { event, eventId: id });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event, payload: payload === undefined ? null : payload }).then(() => undefined);
  }

  const encodePath = (path) => String(path).split('/').map(encodeURIComponent).join('/');
  function convertFileSrc(path) {
    return 'tessivo-file://localhost' + encodePath(path);
  }
  // The engine's media player cannot load a custom scheme: recordings come from the shell's loopback server.
  const media = __MEDIA__;
  function convertMediaSrc(path) {
    return media ? media + encodePath(path) : convertFileSrc(path);
  }

  // Native side -> this page: one call per emitted event that this page listens to.
  function deliver(event, payload, source) {
    for (const [id, h] of Array.from(handlers)) {
      if (h.event !== event || (h.target !== null && h.target !== source)) continue;
      try {
        h.handler({ event, id, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  // The key and button events this page has been given: the native side holds a click until the page has
  // had every key it handed to the engine before that click, and a key until the page has had every button
  // before it, or until no key or button has come for `stallMs`. Releases reach the page one for one;
  // presses may not (an input method makes some into composition steps, one keydown or more of their own),
  // so a press is known only as a keydown since the last keyup. Each press or release of a button is a
  // pointer event: pointerdown or pointerup, or a pointermove naming a button when another is already down.
  // Not a mousedown: the engine gives none for a press on a disabled control.
  let keyups = 0;
  let downsSinceUp = 0;
  let buttons = 0;
  const inputWaiters = new Set();
  const reached = (w) => (keyups > w.ups || (keyups === w.ups && downsSinceUp >= w.downs)) && buttons >= w.buttons;
  const giveUp = (w) => {
    inputWaiters.delete(w);
    w.resolve([keyups, buttons]);
  };
  const countInput = (e) => {
    if (!e.isTrusted) return;
    if (e.type === 'keyup') {
      keyups++;
      downsSinceUp = 0;
    } else if (e.type === 'keydown') downsSinceUp++;
    else if (e.type !== 'pointermove' || e.button !== -1) buttons++;
    else return;
    for (const w of inputWaiters) {
      clearTimeout(w.timer);
      if (reached(w)) giveUp(w);
      else w.timer = setTimeout(() => giveUp(w), w.stallMs);
    }
  };
  for (const type of ['keydown', 'keyup', 'pointerdown', 'pointerup', 'pointermove']) window.addEventListener(type, countInput, true);
  // Resolves with the page's counts [keyups, buttons] once it has `ups` keyups, `downs` keydowns after the
  // last and `buttons` presses and releases of buttons.
  function inputReached(ups, downs, buttonsWanted, stallMs) {
    const w = { ups, downs, buttons: buttonsWanted, stallMs };
    if (reached(w)) return Promise.resolve([keyups, buttons]);
    return new Promise((resolve) => {
      w.resolve = resolve;
      w.timer = setTimeout(() => giveUp(w), stallMs);
      inputWaiters.add(w);
    });
  }

  const api = { invoke, listen, unlisten, emit, convertFileSrc, convertMediaSrc, label };
  Object.defineProperty(api, '__deliver', { value: deliver });
  Object.defineProperty(api, '__inputReached', { value: inputReached });
  if (posts) Object.defineProperty(api, '__posts', { value: posts });
  Object.freeze(api);
  Object.defineProperty(window, '__TESSIVO__', { value: api, writable: false, configurable: false });

  // External links go to the system's handler instead of this window.
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const a = e.target && e.target.closest ? e.target.closest('a') : null;
    if (!a || !a.href) return;
    let url;
    try {
      url = new URL(a.href, location.href);
    } catch {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    e.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
  });
})();
