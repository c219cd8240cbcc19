'use strict';
// The channel to the plug-in: the web view's string messages. Opened in a plain browser the
// page has no channel and simply works on its own.

const webview = window.chrome && window.chrome.webview;

function postToPlugin(text) {
  if (webview) webview.postMessage(text);
}

function listenToPlugin(handler) {
  if (webview) webview.addEventListener('message', (event) => handler(String(event.data)));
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
