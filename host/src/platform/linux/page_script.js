// The page script of the Orvantide host, injected at document start into the app's pages.
// It defines window.__ORVANTIDE_HOST__, the one object through which the client reaches the host,
// and turns clicks on links that open a new window into openUrl requests.
(() => {
  "use strict";
  if (location.protocol !== "app:" || location.host !== "localhost") return;
  if (Object.prototype.hasOwnProperty.call(window, "__ORVANTIDE_HOST__")) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orvantide;
  if (!channel) return;

  const asText = (failure) =>
    typeof failure === "string" ? failure : String((failure && failure.message) || failure);

  // Every answer of the host is JSON text: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
  const post = (message) => {
    let text;
    try {
      text = JSON.stringify(message);
    } catch (failure) {
      return Promise.reject(asText(failure));
    }
    return channel.postMessage(text).then(
      (reply) => {
        const answer = JSON.parse(reply);
        if (answer.ok) return answer.value;
        throw answer.error;
      },
      (failure) => {
        throw asText(failure);
      },
    );
  };
  const done = (message) => post(message).then(() => undefined);
  const tellHost = (event, listening) =>
    post({ kind: "listen", event, listening }).then(
      () => undefined,
      (failure) => console.warn("[Host] listen announcement failed:", failure),
    );

  const listeners = new Map(); // event name -> Map(id -> handler)
  let nextListener = 1;
  // Links that reach the page while nothing listens for them are kept for the next listener, so
  // that none is lost between the last listener leaving and a new one coming.
  const keptEvents = new Map([["deep-link", []]]);
  const maxKept = 32;
  const dispatch = (event, payload) => {
    const handlers = listeners.get(event);
    if (!handlers) {
      const kept = keptEvents.get(event);
      if (kept) {
        if (kept.length >= maxKept) kept.shift();
        kept.push(payload);
      }
      return;
    }
    for (const handler of Array.from(handlers.values())) {
      try {
        handler(payload);
      } catch (failure) {
        console.error("[Host] event handler failed:", failure);
      }
    }
  };
  // The host delivers events by calling this.
  Object.defineProperty(window, "__ORVANTIDE_HOST_DISPATCH__", { value: dispatch });

  const eventName = /^[A-Za-z0-9\-/:_]+$/;

  const host = {
    invoke(cmd, args) {
      return post({ kind: "invoke", cmd: String(cmd), args: args === undefined ? null : args });
    },
    listen(event, handler) {
      if (typeof event !== "string" || !eventName.test(event)) return Promise.reject("invalid event name: " + event);
      if (typeof handler !== "function") return Promise.reject("listen needs a handler function");
      const id = nextListener++;
      const first = !listeners.has(event);
      if (first) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      const unlisten = () => {
        const handlers = listeners.get(event);
        if (handlers && handlers.delete(id) && handlers.size === 0) {
          listeners.delete(event);
          tellHost(event, false);
        }
      };
      if (!first) return Promise.resolve(unlisten);
      // The host holds back what it has for this event (a link handed over while the page
      // loaded) until it hears that the page listens; it sends it before answering.
      return tellHost(event, true).then(() => {
        const kept = keptEvents.get(event);
        if (kept) for (const payload of kept.splice(0)) dispatch(event, payload);
        return unlisten;
      });
    },
    emit(event, payload) {
      return done({ kind: "emit", event: String(event), payload: payload === undefined ? null : payload });
    },
    window: Object.freeze({
      minimize: () => done({ kind: "window", op: "minimize" }),
      toggleMaximize: () => done({ kind: "window", op: "toggleMaximize" }),
      hide: () => done({ kind: "window", op: "hide" }),
      startDragging: () => done({ kind: "window", op: "startDragging" }),
    }),
    openUrl(url) {
      return done({ kind: "openUrl", url: String(url) });
    },
    relaunch() {
      return done({ kind: "relaunch" });
    },
    platform: "@PLATFORM@",
    arch: "@ARCH@",
  };
  Object.defineProperty(window, "__ORVANTIDE_HOST__", { value: Object.freeze(host), enumerable: true });

  // Links that open a new window go to the default browser instead of the web view.
  const external = /^(https?:|mailto:|tel:)/i;
  document.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const start = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    const link = start && start.closest("a[href], area[href]");
    if (!link) return;
    const base = document.querySelector("base[target]");
    const target = link.getAttribute("target") || (base && base.getAttribute("target")) || "";
    if (target !== "_blank" || !external.test(link.href)) return;
    event.preventDefault();
    host.openUrl(link.href).catch((failure) => console.warn("[Host] openUrl failed:", failure));
  });
})();
