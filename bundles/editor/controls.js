'use strict';
// The knobs and the footswitch: drawing them, and turning the user's hand into edit gestures.

const values = PARAMS.map((p) => p.def);
const redraw = [];
// Per knob, while it is being dragged: how another edit of it joins the drag's gesture.
const dragging = [];
// Told the index of every value shown, whoever changed it (the plug-in or the user's hand).
const valueWatchers = [];

const SWEEP = 135; // degrees each side of twelve o'clock
const DRAG_SPAN = 200; // design pixels for the full range; ten times that while Shift is held
const WHEEL_NOTCH = 100; // pixels one wheel notch scrolls

let stageScale = 1; // design pixels to screen pixels, kept up to date by the layout

function showValue(index, value) {
  values[index] = value;
  redraw[index](value);
  for (const watch of valueWatchers) watch(index);
}

// One edit gesture on one parameter: b with the first new value, s with each later one and e
// with the last, so that a host records a drag as one undo step. A gesture that changed
// nothing sends nothing.
class Gesture {
  constructor(index) {
    this.index = index;
    this.last = null;
  }

  change(value) {
    const v = paramSanitize(this.index, value);
    if (v === values[this.index]) return;
    sendParam(this.last === null ? 'b' : 's', this.index, v);
    this.last = v;
    showValue(this.index, v);
  }

  end() {
    if (this.last !== null) sendParam('e', this.index, this.last);
    this.last = null;
  }
}

// A key, wheel or double-click edit is a gesture of its own, except on a knob being dragged: it
// joins the drag's gesture there, since a second b before the drag's e would nest gestures,
// which hosts that count begin and end record wrongly.
function editOnce(index, value) {
  if (dragging[index]) {
    dragging[index](value);
    return;
  }
  const gesture = new Gesture(index);
  gesture.change(value);
  gesture.end();
}

// Moves a number of steps from value, landing on the step grid (50.3 up one is 51, not 51.3).
function stepValue(value, steps, step) {
  const position = value / step;
  const base = steps > 0 ? Math.floor(position + 1e-3) : Math.ceil(position - 1e-3);
  return floatAtLeast((base + steps) * step);
}

function angleOf(index, value) {
  return -SWEEP + (2 * SWEEP * paramToNormalized(index, value));
}

function polar(angle, radius) {
  const a = (angle * Math.PI) / 180;
  return `${(60 + radius * Math.sin(a)).toFixed(3)} ${(60 - radius * Math.cos(a)).toFixed(3)}`;
}

function arcPath(from, to, radius) {
  if (Math.abs(to - from) < 0.01) return '';
  const large = Math.abs(to - from) > 180 ? 1 : 0;
  const clockwise = to > from ? 1 : 0;
  const end = polar(to, radius);
  return `M ${polar(from, radius)} A ${radius} ${radius} 0 ${large} ${clockwise} ${end}`;
}

const SVG = 'http://www.w3.org/2000/svg';

function svgElement(name, attributes, parent) {
  const element = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, value);
  parent.appendChild(element);
  return element;
}

function buildDial(index) {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', '0 0 120 120');
  svg.setAttribute('aria-hidden', 'true');
  svgElement('path', { class: 'track', d: arcPath(-SWEEP, SWEEP, 53) }, svg);
  const arc = svgElement('path', { class: 'arc' }, svg);
  for (let i = 0; i <= 10; ++i) {
    const angle = -SWEEP + (i * 2 * SWEEP) / 10;
    svgElement('path', { class: 'tick', d: `M ${polar(angle, 58)} L ${polar(angle, 60)}` }, svg);
  }
  svgElement('circle', { class: 'skirt', cx: 60, cy: 60, r: 44 }, svg);
  svgElement('circle', { class: 'knurl', cx: 60, cy: 60, r: 41 }, svg);
  svgElement('circle', { class: 'cap', cx: 60, cy: 60, r: 36 }, svg);
  const pointer = svgElement('line', { class: 'pointer', x1: 60, y1: 44, x2: 60, y2: 27 }, svg);
  return {
    svg,
    draw(value) {
      const angle = angleOf(index, value);
      arc.setAttribute('d', arcPath(-SWEEP, angle, 53));
      pointer.setAttribute('transform', `rotate(${angle.toFixed(2)} 60 60)`);
    },
  };
}

function buildKnob(index) {
  const p = PARAMS[index];
  const knob = document.createElement('div');
  knob.className = `knob knob-${p.key}`;
  const label = document.createElement('span');
  label.className = 'knob-label';
  label.id = `label-${p.key}`;
  label.textContent = p.title;
  const dial = document.createElement('div');
  dial.className = 'dial';
  dial.tabIndex = 0;
  dial.setAttribute('role', 'slider');
  dial.setAttribute('aria-labelledby', label.id);
  dial.setAttribute('aria-valuemin', p.min);
  dial.setAttribute('aria-valuemax', p.max);
  const drawing = buildDial(index);
  dial.appendChild(drawing.svg);
  const readout = document.createElement('span');
  readout.className = 'readout';
  readout.setAttribute('aria-hidden', 'true');
  knob.append(label, dial, readout);

  redraw[index] = (value) => {
    const text = `${paramValueText(index, value)} ${p.unit}`;
    drawing.draw(value);
    dial.setAttribute('aria-valuenow', String(Math.round(value * 100) / 100));
    dial.setAttribute('aria-valuetext', text);
    readout.textContent = text;
  };
  attachDrag(dial, index);
  attachWheel(dial, index);
  attachKeys(dial, index);
  dial.addEventListener('dblclick', () => editOnce(index, p.def));
  return knob;
}

// Vertical and horizontal drag both turn the knob; Shift makes it ten times finer. The drag is
// re-anchored when Shift changes or the value hits an end, so the knob never jumps and never
// needs to be dragged back through a dead zone.
function attachDrag(dial, index) {
  const { min, max } = PARAMS[index];
  let drag = null;
  const anchor = (event, from) => ({
    x: event.clientX,
    y: event.clientY,
    from,
    fine: event.shiftKey,
  });

  dial.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    dial.focus();
    dial.setPointerCapture(event.pointerId);
    drag = { gesture: new Gesture(index), last: event, ...anchor(event, values[index]) };
    // The joined edit moves the anchor too, so the next pointer move goes on from its value.
    dragging[index] = (value) => {
      drag.gesture.change(value);
      Object.assign(drag, anchor(drag.last, values[index]));
    };
  });
  dial.addEventListener('pointermove', (event) => {
    if (!drag) return;
    drag.last = event;
    if (event.shiftKey !== drag.fine) Object.assign(drag, anchor(event, values[index]));
    const pixels = (event.clientX - drag.x - (event.clientY - drag.y)) / stageScale;
    const raw = drag.from + (pixels * (max - min)) / (DRAG_SPAN * (drag.fine ? 10 : 1));
    drag.gesture.change(raw);
    if (raw < min || raw > max) Object.assign(drag, anchor(event, values[index]));
  });
  const finish = () => {
    if (drag) drag.gesture.end();
    drag = null;
    dragging[index] = null;
  };
  dial.addEventListener('pointerup', finish);
  dial.addEventListener('lostpointercapture', finish);
}

// A wheel notch moves two steps (two tenths of a step with Shift); a touchpad's small deltas
// add up until they make a step. Each change is a gesture of its own.
function attachWheel(dial, index) {
  let pending = 0;
  dial.addEventListener(
    'wheel',
    (event) => {
      event.preventDefault();
      const unit = [1, WHEEL_NOTCH / 3, WHEEL_NOTCH * 4][event.deltaMode] ?? 1;
      pending -= (event.deltaY || event.deltaX) * unit;
      const steps = Math.trunc((pending * 2) / WHEEL_NOTCH);
      if (steps === 0) return;
      pending -= (steps * WHEEL_NOTCH) / 2;
      editOnce(index, stepValue(values[index], steps, event.shiftKey ? 0.1 : 1));
    },
    { passive: false },
  );
}

function keyTarget(key, shift, index) {
  const p = PARAMS[index];
  const step = shift ? 0.1 : 1;
  const v = values[index];
  switch (key) {
    case 'ArrowUp':
    case 'ArrowRight':
      return stepValue(v, 1, step);
    case 'ArrowDown':
    case 'ArrowLeft':
      return stepValue(v, -1, step);
    case 'PageUp':
      return stepValue(v, 10, step);
    case 'PageDown':
      return stepValue(v, -10, step);
    case 'Home':
      return p.min;
    case 'End':
      return p.max;
    case 'Enter':
      return p.def;
    default:
      return null;
  }
}

function attachKeys(dial, index) {
  dial.addEventListener('keydown', (event) => {
    const target = keyTarget(event.key, event.shiftKey, index);
    if (target === null) return;
    event.preventDefault();
    editOnce(index, target);
  });
}

// The footswitch is a toggle: pressed means bypassed, and the LED is lit while the effect is on.
function buildFootswitch() {
  const button = document.getElementById('footswitch');
  const led = document.getElementById('led');
  const state = document.getElementById('switch-state');
  redraw[BYPASS] = (value) => {
    const bypassed = value === 1;
    button.setAttribute('aria-pressed', String(bypassed));
    led.classList.toggle('lit', !bypassed);
    document.body.classList.toggle('bypassed', bypassed);
    state.textContent = bypassed ? 'Bypassed' : 'On';
  };
  button.addEventListener('click', () => editOnce(BYPASS, values[BYPASS] === 1 ? 0 : 1));
}

function buildControls() {
  const row = document.getElementById('knobs');
  for (let index = 0; index < BYPASS; ++index) row.appendChild(buildKnob(index));
  buildFootswitch();
  values.forEach((value, index) => redraw[index](value));
}
