'use strict';
// The channel to the plug-in: string messages, through WebView2's object on Windows or, on
// Linux, WebKit's "torvix" script message handler one way and message events dispatched on the
// window the other. Opened in a plain browser the page has no channel and works on its own.

const webview = window.chrome && window.chrome.webview;
const webkitChannel =
  !webview && window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.torvix;

function postToPlugin(text) {
  if (webview) webview.postMessage(text);
  else if (webkitChannel) webkitChannel.postMessage(text);
}

function listenToPlugin(handler) {
  if (webview) webview.addEventListener('message', (event) => handler(String(event.data)));
  // The plug-in's events come from no window; a message posted by any other window has one.
  else if (webkitChannel) {
    addEventListener('message', (event) => {
      if (event.source === null) handler(String(event.data));
    });
  }
}

// b, s or e: index and the value's float bits in hexadecimal, as the plug-in reads them.
function sendParam(kind, index, value) {
  postToPlugin(`${kind} ${index.toString(16)} ${floatToBits(value).toString(16)}`);
}

// The plug-in's "s %08x %08x"; null for anything else or an index the page does not know.
function parseParamUpdate(text) {
  const match = /^s ([0-9a-fA-F]{1,8}) ([0-9a-fA-F]{1,8})$/.exec(text);
  if (!match) return null;
  const index = parseInt(match[1], 16);
  if (index >= PARAMS.length) return null;
  return { index, value: paramSanitize(index, bitsToFloat(parseInt(match[2], 16))) };
}
