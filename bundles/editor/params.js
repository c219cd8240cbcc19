'use strict';
// The six parameters in the plug-in's row order (the index in every message), and the value
// conversions the plug-in's hosts use, so that the page shows exactly what a host shows.

const PARAMS = [
  { key: 'drive', title: 'Drive', unit: '%', min: 0, max: 100, def: 50 },
  { key: 'tone', title: 'Tone', unit: '%', min: 0, max: 100, def: 50 },
  { key: 'heat', title: 'Heat', unit: '%', min: 0, max: 100, def: 50 },
  { key: 'mix', title: 'Mix', unit: '%', min: 0, max: 100, def: 100 },
  { key: 'volume', title: 'Volume', unit: '%', min: 0, max: 200, def: 100 },
  { key: 'bypass', title: 'Bypass', unit: '', min: 0, max: 1, def: 0, toggle: true },
];

const BYPASS = 5;

function paramToPlain(index, normalized) {
  const p = PARAMS[index];
  return (p.max - p.min) * normalized + p.min;
}

function paramToNormalized(index, plain) {
  const p = PARAMS[index];
  return (plain - p.min) / (p.max - p.min);
}

// A value the plug-in accepts: toggles snap to 0 or 1, NaN becomes the minimum, the range
// clamps, and the result is a 32-bit float because that is what travels.
function paramSanitize(index, plain) {
  const p = PARAMS[index];
  let v = p.toggle ? (plain >= 0.5 ? 1 : 0) : plain;
  if (Number.isNaN(v) || v < p.min) v = p.min;
  if (v > p.max) v = p.max;
  return Math.fround(v) + 0; // + 0 turns -0 into 0, whose bits are all zero
}

// The hosts' value text: rounded to two decimals. Every step mirrors the plug-in's own
// formatter in double precision: the whole part and the fraction are split exactly and only
// the fraction is scaled and rounded, so 0.57 on drive (56.99999999999999) reads 57.00.
function paramFormat(index, normalized) {
  let v = paramToPlain(index, normalized);
  if (Number.isNaN(v)) return 'nan';
  let text = '';
  if (v < 0) {
    text = '-';
    v = -v;
  }
  if (v >= 1e15) return text + 'inf';
  let whole = Math.floor(v);
  let cents = Math.floor((v - whole) * 100 + 0.5);
  if (cents >= 100) {
    whole = whole + 1;
    cents = 0;
  }
  return text + wholeDigits(whole) + '.' + digit(Math.trunc(cents / 10)) + digit(cents % 10);
}

// A whole number below 1e15, exact in a double, digit by digit.
function wholeDigits(whole) {
  let text = '';
  do {
    const d = whole % 10;
    text = digit(d) + text;
    whole = (whole - d) / 10;
  } while (whole !== 0);
  return text;
}

// Character code arithmetic, as the plug-in writes its digits, whatever the digit's value.
function digit(d) {
  return String.fromCharCode(48 + d);
}

function paramValueText(index, plain) {
  return paramFormat(index, paramToNormalized(index, plain));
}

const floatView = new DataView(new ArrayBuffer(4));

function floatToBits(value) {
  floatView.setFloat32(0, value);
  return floatView.getUint32(0);
}

function bitsToFloat(bits) {
  floatView.setUint32(0, bits);
  return floatView.getFloat32(0);
}

// The 32-bit float nearest to value from above. Stepped values use it so that a step always
// travels as a float at or above the step that was asked for (50.1 travels as 50.10000229, not
// 50.09999847), whatever the text's rounding.
function floatAtLeast(value) {
  const f = Math.fround(value);
  if (f >= value || f < 0) return f;
  return bitsToFloat(floatToBits(f) + 1);
}
