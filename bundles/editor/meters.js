'use strict';
// The input and output meters: peak levels in dBFS as the plug-in measures them, drawn from
// -60 to 0 with a bar that falls back at a steady rate, a peak mark held for a moment, and a
// clip light at 0 dBFS that stays lit until the meter is clicked. Frames are drawn only while
// something moves and the page is visible; a screen reader hears a meter's level when it asks
// (focus or press), never on every update.

const METER_FLOOR = -60;
const METER_RELEASE = 24; // dB per second the bar and the released peak mark fall
const METER_HOLD_MS = 1200; // how long the peak mark stays before it falls

const meters = [];
let meterFrame = 0;
let meterTime = null;

function meterFraction(db) {
  return Math.min(1, Math.max(0, (db - METER_FLOOR) / -METER_FLOOR));
}

function levelText(db) {
  return db <= METER_FLOOR ? 'silent' : `${db.toFixed(1)} dBFS`;
}

// The plug-in's "l %08x %08x": the two levels as floats; null for anything else.
function parseLevels(text) {
  const match = /^l ([0-9a-fA-F]{1,8}) ([0-9a-fA-F]{1,8})$/.exec(text);
  if (!match) return null;
  const level = (hex) => {
    const db = bitsToFloat(parseInt(hex, 16));
    return Number.isNaN(db) ? METER_FLOOR : Math.min(0, Math.max(METER_FLOOR, db));
  };
  return [level(match[1]), level(match[2])];
}

function buildMeter(button) {
  const meter = {
    button,
    name: button.dataset.name,
    fill: button.querySelector('.meter-fill'),
    hold: button.querySelector('.meter-hold'),
    clip: button.querySelector('.meter-clip'),
    incoming: METER_FLOOR,
    shown: METER_FLOOR,
    peak: METER_FLOOR,
    peakAt: 0,
    clipped: false,
  };
  button.addEventListener('click', () => {
    meter.clipped = false;
    meter.clip.classList.remove('lit');
    announceLevel(meter);
  });
  button.addEventListener('focus', () => announceLevel(meter));
  return meter;
}

// What a screen reader is told, once, when the user asks.
function announceLevel(meter) {
  const clip = meter.clipped ? ', clipped' : '';
  document.getElementById('level-status').textContent =
    `${meter.name} ${levelText(meter.shown)}, peak ${levelText(meter.peak)}${clip}`;
}

function showLevels(levels) {
  levels.forEach((db, side) => {
    const meter = meters[side];
    meter.incoming = db;
    if (db >= 0 && !meter.clipped) {
      meter.clipped = true;
      meter.clip.classList.add('lit');
    }
  });
  scheduleMeters();
}

function scheduleMeters() {
  if (meterFrame === 0 && !document.hidden) meterFrame = requestAnimationFrame(drawMeters);
}

// One meter's step: the bar jumps up to a new level and falls at the release rate; the peak
// mark holds the highest level for a moment, then falls the same way. True while it moves.
function stepMeter(meter, now, seconds) {
  const fall = METER_RELEASE * seconds;
  meter.shown = Math.max(meter.incoming, meter.shown - fall);
  if (meter.incoming >= meter.peak) {
    meter.peak = meter.incoming;
    meter.peakAt = now;
  } else if (now - meter.peakAt > METER_HOLD_MS) {
    meter.peak = Math.max(meter.shown, meter.peak - fall);
  }
  // The strip's colours stay where the levels are; the unlit part is cut away.
  meter.fill.style.clipPath = `inset(0 ${(1 - meterFraction(meter.shown)) * 100}% 0 0)`;
  meter.hold.style.left = `${meterFraction(meter.peak) * 100}%`;
  meter.hold.classList.toggle('off', meter.peak <= METER_FLOOR);
  return meter.shown > meter.incoming || meter.peak > meter.shown;
}

function drawMeters(now) {
  meterFrame = 0;
  const seconds = meterTime === null ? 0 : Math.min(0.25, (now - meterTime) / 1000);
  meterTime = now;
  let moving = false;
  for (const meter of meters) moving = stepMeter(meter, now, seconds) || moving;
  if (moving) scheduleMeters();
  else meterTime = null;
}

function buildMeters() {
  for (const button of document.querySelectorAll('.meter')) meters.push(buildMeter(button));
  // A hidden page draws nothing; it picks up from the latest levels when it shows again.
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      cancelAnimationFrame(meterFrame);
      meterFrame = 0;
      meterTime = null;
    } else {
      scheduleMeters();
    }
  });
  scheduleMeters();
}
