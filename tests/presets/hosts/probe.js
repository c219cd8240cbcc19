'use strict';
// A stand-in for the preset bar in the real hosts' test, added to a copy of the page: it sends the
// bar's texts as the bar does, through the page's channel. Mode "save" saves the sound NAME with
// VALUES once the page has loaded. Mode "choose" asks for the list and, when it names NAME,
// chooses it as the bar does, a begin, one value and an end for each of the five parameters
// other than Bypass that differs from what the page shows, then saves the same values under
// MARK, so the test sees on disk that this editor listed the sound.
(() => {
  const MODE = '@MODE@', NAME = '@NAME@', MARK = '@MARK@', VALUES = '@VALUES@';
  const channel =
    window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.torvix;
  if (!channel) return;
  const post = (text) => channel.postMessage(text);
  const shown = [];
  let chosen = false;
  addEventListener('message', (event) => {
    if (event.source !== null) return;
    const text = String(event.data);
    const update = /^s ([0-9a-fA-F]{1,8}) ([0-9a-fA-F]{1,8})$/.exec(text);
    if (update) shown[parseInt(update[1], 16)] = parseInt(update[2], 16);
    if (MODE !== 'choose' || chosen || !text.startsWith(`m prV1 item U ${NAME} - `)) return;
    chosen = true;
    const bits = text.split(' ').slice(6).map((hex) => parseInt(hex, 16));
    for (let index = 0; index < 5; ++index) {
      if (bits[index] === shown[index]) continue;
      for (const kind of ['b', 's', 'e']) post(`${kind} ${index.toString(16)} ${bits[index].toString(16)}`);
    }
    post(`m prV1 save ${MARK} ${bits.map((b) => b.toString(16)).join(' ')}`);
  });
  setTimeout(() => post(MODE === 'save' ? `m prV1 save ${NAME} ${VALUES}` : 'm prV1 list'), 1500);
})();
