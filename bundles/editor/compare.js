'use strict';
// A/B compare: two settings, one showing as the plug-in's live values and the other kept aside.
// The switch sends each value that differs as a gesture of its own, so a host records the switch
// as edits it can undo; copy puts the showing setting into the other slot. The slot aside is
// stored by the plug-in's editor owner ("abV1" module texts), so reopening the editor keeps it;
// the saved state never holds it.

const compare = {
  showing: 'A',
  aside: null, // the other slot's six values; null until it has been set
};

function otherSlot(slot) {
  return slot === 'A' ? 'B' : 'A';
}

function storeAside() {
  const bits = compare.aside.map((v) => floatToBits(v).toString(16));
  postToPlugin(`m abV1 set ${otherSlot(compare.showing)} ${bits.join(' ')}`);
}

function showCompare(announce) {
  const { showing } = compare;
  const other = otherSlot(showing);
  const button = document.getElementById('ab-switch');
  button.querySelector('.slot-a').classList.toggle('on', showing === 'A');
  button.querySelector('.slot-b').classList.toggle('on', showing === 'B');
  document.getElementById('ab-copy').textContent = `Copy ${showing}\u2192${other}`;
  document.getElementById('ab-state').textContent = `Showing ${showing}`;
  if (announce) document.getElementById('ab-status').textContent = `Showing ${showing}`;
}

// The switch: the live values go aside, and the other slot's values are set one gesture each.
// A slot never set starts as a copy of the showing one, so the first switch changes nothing.
function switchSlot() {
  const target = compare.aside ?? values.slice();
  compare.aside = values.slice();
  target.forEach((value, index) => {
    if (value !== values[index]) editOnce(index, value);
  });
  compare.showing = otherSlot(compare.showing);
  storeAside();
  showCompare(true);
}

function copySlot() {
  compare.aside = values.slice();
  storeAside();
  const text = `Copied ${compare.showing} to ${otherSlot(compare.showing)}`;
  document.getElementById('ab-status').textContent = text;
}

// The owner's answer to "abV1 get": "slot X h0 ... h5" with X the slot aside, or "slot -".
function handleCompare(text) {
  const match = /^slot ([AB])((?: [0-9a-fA-F]{1,8}){6})$/.exec(text);
  if (!match) return;
  const bits = match[2].trim().split(' ');
  compare.aside = bits.map((hex, index) => paramSanitize(index, bitsToFloat(parseInt(hex, 16))));
  compare.showing = otherSlot(match[1]);
  showCompare(false);
}

function buildCompare() {
  document.getElementById('ab-switch').addEventListener('click', switchSlot);
  document.getElementById('ab-copy').addEventListener('click', copySlot);
  showCompare(false);
  postToPlugin('m abV1 get');
}
