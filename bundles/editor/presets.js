'use strict';
// The preset bar: the ten factory sounds and the musician's own, one folder of them shared by
// every format. The plug-in's module reads and writes the files ("prV1" module texts); the page
// only asks, and asks for the list again each time it is needed, so a sound saved by another
// editor or host shows up. Choosing a sound moves the knobs as the A/B switch does, one gesture
// per value that differs, and never Bypass: a pedal the musician switched off stays off.

const PRESET_PREFIX = 'prV1 ';
const NAME_MAX = 64; // code points
const NAME_HEX = /^(?:[0-9a-fA-F]{2}){1,256}$/;
const TEXT_HEX = /^(?:[0-9a-fA-F]{2}){0,4096}$/;
const VALUE_HEX = /^[0-9a-fA-F]{1,8}$/;
const RESERVED_NAME = /^(?:CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(?:\..*)?$/i;
// Path separators, the characters Windows refuses in a file name, and control characters.
const FORBIDDEN_CHARS = /[/\\<>:"|?*\u0000-\u001f\u007f-\u009f]/;

// One sentence for each reason the module (or the page, before asking) gives for a refusal.
const REASON_TEXT = {
  empty: 'Give the preset a name: it cannot be empty or only spaces.',
  long: 'A preset name can be at most 64 characters long.',
  chars: 'A preset name cannot hold / \\ < > : " | ? * or control characters.',
  dots: 'A preset name cannot start with a space, end with a dot or a space, or be "." or "..".',
  reserved:
    'CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 are reserved by Windows: ' +
    'choose another name.',
  factory: 'That is a factory preset\'s name, and factory presets cannot be replaced or deleted.',
  missing: 'That preset is no longer in your presets folder: nothing was deleted.',
  folder: 'Your presets folder cannot be written: nothing was changed.',
  write: 'The preset could not be written, perhaps for lack of disk space: nothing was lost.',
  malformed: 'The plug-in did not understand the request: nothing was changed.',
};
const UNKNOWN_REASON = 'The plug-in refused the request: nothing was changed.';
const DAMAGED_HINT = 'This file is damaged and cannot be loaded.';

const presets = {
  list: [], // the last complete list: { kind: 'F' | 'U' | 'D', hex, name, desc, values }
  incoming: null, // the list being received, from its begin to its end
  unreadable: false, // the folder exists but could not be read
  asking: false, // a list request of previous or next is on its way
  steps: 0, // previous and next presses waiting for that list
  current: null, // the sound last chosen, saved or recognised, as listed
  applying: false, // while a chosen sound's values are being sent
  request: null, // the save, replace or delete awaiting its answer: { op, hex, name, values }
  reading: false, // the open menu waits for its list
  start: 'current', // where the menu's active option starts: 'current' or 'last'
  active: -1, // the list index of the menu's active option, while the menu is open
  activeItem: null, // that option's entry, so that it stays active when a fresh list comes
  typed: '', // type-ahead in the open menu
  typedAt: 0,
};

function nameToHex(name) {
  const bytes = new TextEncoder().encode(name);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function hexToText(hex) {
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = parseInt(hex.slice(2 * i, 2 * i + 2), 16);
  return new TextDecoder().decode(bytes);
}

function sameName(a, b) {
  return a.toLowerCase() === b.toLowerCase();
}

// The reason the module would refuse this name, or null. The module is the authority; the
// page asks the same questions first so that the musician hears at once.
function nameProblem(name) {
  if (name.trim() === '') return 'empty';
  if ([...name].length > NAME_MAX) return 'long';
  if (FORBIDDEN_CHARS.test(name)) return 'chars';
  if (name === '.' || name === '..' || /^ |[. ]$/.test(name)) return 'dots';
  if (RESERVED_NAME.test(name)) return 'reserved';
  const factory = presets.list.filter((item) => item.kind === 'F');
  if (factory.some((item) => sameName(item.name, name))) return 'factory';
  return null;
}

function presetValuesHex(six) {
  return six.map((v) => floatToBits(v).toString(16)).join(' ');
}

function parsePresetValues(words) {
  if (words.length !== PARAMS.length || !words.every((w) => VALUE_HEX.test(w))) return null;
  return words.map((hex, index) => paramSanitize(index, bitsToFloat(parseInt(hex, 16))));
}

// "F NAME DESC V", "U NAME - V" or "D NAME -": one entry of the list, or null.
function parseItem(words) {
  const [kind, hex, desc, ...rest] = words;
  if (!NAME_HEX.test(hex ?? '')) return null;
  const item = { kind, hex: hex.toLowerCase(), name: hexToText(hex), desc: '', values: null };
  if (kind === 'D') return words.length === 3 && desc === '-' ? item : null;
  item.values = parsePresetValues(rest);
  if (!item.values) return null;
  if (kind === 'U' && desc === '-') return item;
  if (kind !== 'F' || !TEXT_HEX.test(desc)) return null;
  item.desc = hexToText(desc);
  return item;
}

function sameItem(a, b) {
  return a !== null && b !== null && a.kind === b.kind && a.hex === b.hex;
}

// Whether the live values differ from a sound's; Bypass is left out, as a recall leaves it.
function differsFrom(item) {
  return item.values.some((v, index) => index !== BYPASS && v !== values[index]);
}

// A sound the values match becomes the current one when the current one no longer matches, so
// a preset the host recalled is named too.
function recognisePreset() {
  if (presets.applying || (presets.current && !differsFrom(presets.current))) return;
  const same = presets.list.find((item) => item.values && !differsFrom(item));
  if (same) presets.current = same;
}

function choosePreset(item) {
  if (!item.values) return;
  presets.current = item;
  presets.applying = true;
  item.values.forEach((value, index) => {
    if (index !== BYPASS && value !== values[index]) editOnce(index, value);
  });
  presets.applying = false;
  renderPresetBar();
  sayPreset(item.name);
}

// The list's entries that can be chosen, factory first, in the module's order.
function choosable() {
  return presets.list.filter((item) => item.values);
}

function applySteps() {
  const steps = presets.steps;
  presets.steps = 0;
  const all = choosable();
  if (steps === 0 || all.length === 0) return;
  let at = all.findIndex((item) => sameItem(item, presets.current));
  // With no current sound, next starts at the first and previous at the last.
  if (at < 0) at = steps > 0 ? -1 : 0;
  const n = all.length;
  choosePreset(all[(((at + steps) % n) + n) % n]);
}

function askList() {
  postToPlugin(`m ${PRESET_PREFIX}list`);
}

// Previous and next step through a fresh list; presses made while it comes add up.
function stepPreset(delta) {
  presets.steps += delta;
  if (presets.asking) return;
  presets.asking = true;
  askList();
}

function endList(words) {
  if (!presets.incoming || words.length !== 1) return;
  const all = presets.incoming;
  presets.incoming = null;
  presets.list = [...all.filter((i) => i.kind === 'F'), ...all.filter((i) => i.kind !== 'F')];
  presets.unreadable = words[0] === 'unreadable';
  presets.asking = false;
  presets.reading = false;
  // The current sound as the folder now holds it, so its mark compares with the file.
  const listed = presets.list.find((item) => sameItem(item, presets.current));
  if (listed) presets.current = listed;
  recognisePreset();
  renderPresetBar();
  if (menuIsOpen()) renderPresetMenu();
  applySteps();
}

// An answer about the pending request's name; null when it is about another or none is waiting.
function answeredRequest(words, ops) {
  const { request } = presets;
  const hex = (words.at(-1) ?? '').toLowerCase();
  if (!request || !ops.includes(request.op) || request.hex !== hex) return null;
  return request;
}

function onSaved(words) {
  const request = words.length === 1 && answeredRequest(words, ['save', 'replace']);
  if (!request) return;
  presets.request = null;
  const { hex, name, values: six } = request;
  presets.current = { kind: 'U', hex, name, desc: '', values: six };
  closePresetDialog();
  tellPresets(`Saved \u201c${request.name}\u201d.`);
  renderPresetBar();
}

function onExists(words) {
  const request = words.length === 1 && answeredRequest(words, ['save']);
  if (!request) return;
  presets.request = null;
  if (dialogIsOpen()) {
    showPresetDialog('replace', request.name);
    return;
  }
  tellPresets(`\u201c${request.name}\u201d was not saved: one of your presets has that name.`);
}

function onDeleted(words) {
  const request = words.length === 1 && answeredRequest(words, ['delete']);
  if (!request) return;
  presets.request = null;
  presets.list = presets.list.filter((item) => item.kind === 'F' || item.hex !== request.hex);
  if (presets.current && presets.current.kind !== 'F' && presets.current.hex === request.hex)
    presets.current = null;
  closePresetDialog();
  tellPresets(`Deleted \u201c${request.name}\u201d.`);
  renderPresetBar();
}

function onError(words) {
  const request = words.length === 2 && answeredRequest(words, ['save', 'replace', 'delete']);
  if (!request) return;
  const text = Object.hasOwn(REASON_TEXT, words[0]) ? REASON_TEXT[words[0]] : UNKNOWN_REASON;
  presets.request = null;
  if (dialogIsOpen()) showDialogError(text);
  else tellPresets(text);
}

const PRESET_REPLIES = {
  begin: (words) => {
    if (words.length === 0) presets.incoming = [];
  },
  item: (words) => {
    const item = presets.incoming && parseItem(words);
    if (item) presets.incoming.push(item);
  },
  end: endList,
  saved: onSaved,
  exists: onExists,
  deleted: onDeleted,
  error: onError,
};

// Takes a module message after its "m prV1 "; anything it does not know is ignored.
function handlePresets(text) {
  const [word, ...words] = text.split(' ');
  if (Object.hasOwn(PRESET_REPLIES, word)) PRESET_REPLIES[word](words);
}

// hex is the name as the module wrote it in the list, or as the page encodes a new one.
function sendPresetRequest(op, hex, name, six) {
  presets.request = { op, hex, name, values: six };
  const tail = six ? ` ${presetValuesHex(six)}` : '';
  postToPlugin(`m ${PRESET_PREFIX}${op} ${hex}${tail}`);
}

// The bar's visible status line, which a screen reader also hears.
function tellPresets(text) {
  document.getElementById('preset-status').textContent = text;
}

// For a screen reader only: the bar's name already shows the sound chosen. The same words
// again get a no-break space, since a live region speaks only when its text changes.
function sayPreset(text) {
  const said = document.getElementById('preset-said');
  document.getElementById('preset-status').textContent = '';
  said.textContent = said.textContent === text ? `${text}\u00a0` : text;
}

function renderPresetBar() {
  const { current } = presets;
  const name = document.getElementById('preset-name');
  name.textContent = current ? current.name : 'No preset';
  name.classList.toggle('none', !current);
  name.title = current ? current.name : ''; // a long name is cut short on the display
  document.getElementById('preset-mark').hidden = !current || !differsFrom(current);
  const deletable = current !== null && current.kind === 'U';
  document.getElementById('preset-delete').setAttribute('aria-disabled', String(!deletable));
}

function buildPresets() {
  document.getElementById('preset-prev').addEventListener('click', () => stepPreset(-1));
  document.getElementById('preset-next').addEventListener('click', () => stepPreset(1));
  document.getElementById('preset-delete').addEventListener('click', () => {
    const { current } = presets;
    if (current && current.kind === 'U') askDelete(current);
    else tellPresets('Choose one of your own presets to delete it.');
  });
  document.getElementById('preset-save').addEventListener('click', () => {
    const { current } = presets;
    openPresetDialog('save', current && current.kind === 'U' ? current.name : '');
  });
  valueWatchers.push(() => {
    recognisePreset();
    renderPresetBar();
  });
  buildPresetMenu();
  buildPresetDialog();
  renderPresetBar();
  askList();
}

// The menu: a button that opens a listbox of the sounds, factory then the musician's own. Focus
// stays on the listbox and the active option is its active descendant, as in a select.

function menuIsOpen() {
  return !document.getElementById('preset-popup').hidden;
}

function openPresetMenu(start) {
  document.getElementById('preset-popup').hidden = false;
  document.getElementById('preset-button').setAttribute('aria-expanded', 'true');
  presets.start = start;
  presets.reading = true;
  askList();
  renderPresetMenu();
  document.getElementById('preset-list').focus();
}

function closePresetMenu(focusButton) {
  document.getElementById('preset-popup').hidden = true;
  const button = document.getElementById('preset-button');
  button.setAttribute('aria-expanded', 'false');
  presets.active = -1;
  presets.activeItem = null;
  if (focusButton) button.focus();
}

function presetHint(item) {
  if (item.kind === 'D') return DAMAGED_HINT;
  if (item.kind === 'U') return 'One of yours. Delete removes it from your presets folder.';
  return item.desc;
}

function presetOption(item, index, hints) {
  const option = document.createElement('div');
  option.id = `preset-option-${index}`;
  option.className = `preset-option kind-${item.kind}`;
  option.dataset.index = String(index);
  option.setAttribute('role', 'option');
  option.setAttribute('aria-selected', String(sameItem(item, presets.current)));
  const name = document.createElement('span');
  name.className = 'preset-option-name';
  name.textContent = item.name;
  option.append(name);
  if (item.kind === 'D') {
    option.setAttribute('aria-disabled', 'true');
    const tag = document.createElement('span');
    tag.className = 'preset-damaged';
    tag.textContent = 'damaged';
    option.append(' ', tag);
  }
  if (item.kind !== 'F') option.setAttribute('aria-keyshortcuts', 'Delete');
  const hint = presetHint(item);
  if (hint) {
    const text = document.createElement('span');
    text.id = `preset-hint-${index}`;
    text.textContent = hint;
    hints.append(text);
    option.setAttribute('aria-describedby', text.id);
  }
  return option;
}

function presetGroup(id, title) {
  const group = document.createElement('div');
  group.setAttribute('role', 'group');
  group.setAttribute('aria-labelledby', id);
  const label = document.createElement('div');
  label.id = id;
  label.className = 'preset-group';
  label.setAttribute('role', 'presentation');
  label.textContent = title;
  group.append(label);
  return group;
}

function presetMenuNote() {
  if (presets.reading && presets.list.length === 0) return 'Reading your presets\u2026';
  if (presets.unreadable)
    return 'Your presets folder cannot be read: only the factory presets are listed.';
  if (!presets.list.some((item) => item.kind !== 'F'))
    return 'None of your own yet: Save\u2026 keeps the sound you hear.';
  return '';
}

function renderPresetMenu() {
  const list = document.getElementById('preset-list');
  const hints = document.getElementById('preset-hints');
  const groups = [presetGroup('preset-group-F', 'Factory'), presetGroup('preset-group-U', 'Yours')];
  hints.replaceChildren();
  presets.list.forEach((item, index) => {
    groups[item.kind === 'F' ? 0 : 1].append(presetOption(item, index, hints));
  });
  list.replaceChildren(...groups.filter((group) => group.childElementCount > 1));
  list.setAttribute('aria-busy', String(presets.list.length === 0));
  document.getElementById('preset-note').textContent = presetMenuNote();
  const find = (wanted) => presets.list.findIndex((item) => sameItem(item, wanted));
  const kept = find(presets.activeItem);
  const current = find(presets.current);
  if (kept >= 0) setActiveOption(kept);
  else if (current >= 0) setActiveOption(current);
  else setActiveOption(presets.start === 'last' ? presets.list.length - 1 : 0);
}

function setActiveOption(index) {
  const list = document.getElementById('preset-list');
  const item = presets.list[index];
  for (const option of list.querySelectorAll('.active')) option.classList.remove('active');
  document.getElementById('preset-hint').textContent = item ? presetHint(item) : '';
  presets.activeItem = item ?? null;
  if (!item) {
    presets.active = -1;
    list.removeAttribute('aria-activedescendant');
    return;
  }
  presets.active = index;
  const option = document.getElementById(`preset-option-${index}`);
  option.classList.add('active');
  list.setAttribute('aria-activedescendant', option.id);
  option.scrollIntoView({ block: 'nearest' });
}

function chooseOption(index) {
  const item = presets.list[index];
  if (!item) return;
  if (!item.values) {
    sayPreset(`\u201c${item.name}\u201d: ${DAMAGED_HINT}`);
    return;
  }
  closePresetMenu(true);
  choosePreset(item);
}

// Type-ahead: the next sound whose name starts with what was typed in the last second.
function typeAhead(key) {
  const now = Date.now();
  presets.typed = (now - presets.typedAt < 1000 ? presets.typed : '') + key.toLowerCase();
  presets.typedAt = now;
  const n = presets.list.length;
  const from = presets.typed.length === 1 ? presets.active + 1 : presets.active;
  for (let k = 0; k < n; ++k) {
    const index = (((from + k) % n) + n) % n;
    if (presets.list[index].name.toLowerCase().startsWith(presets.typed)) {
      setActiveOption(index);
      return;
    }
  }
}

const MENU_MOVES = {
  ArrowDown: (at) => at + 1,
  ArrowUp: (at) => at - 1,
  PageDown: (at) => at + 5,
  PageUp: (at) => at - 5,
  Home: () => 0,
  End: () => Infinity,
};

function onMenuKey(event) {
  const { key } = event;
  const item = presets.list[presets.active];
  if (Object.hasOwn(MENU_MOVES, key)) {
    const last = presets.list.length - 1;
    if (last >= 0) setActiveOption(Math.max(0, Math.min(last, MENU_MOVES[key](presets.active))));
  } else if (key === 'Enter' || key === ' ') {
    chooseOption(presets.active);
  } else if (key === 'Escape') {
    closePresetMenu(true);
  } else if (key === 'Tab') {
    // From the button, Tab goes on to the control after it, Shift+Tab to the one before.
    closePresetMenu(true);
    return;
  } else if (key === 'Delete' && item && item.kind !== 'F') {
    closePresetMenu(true);
    askDelete(item);
  } else if (key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
    typeAhead(key);
  } else {
    return;
  }
  event.preventDefault();
  event.stopPropagation();
}

function optionIndex(event) {
  const option = event.target.closest('[role=option]');
  return option ? Number(option.dataset.index) : -1;
}

function buildPresetMenu() {
  const button = document.getElementById('preset-button');
  const list = document.getElementById('preset-list');
  const popup = document.getElementById('preset-popup');
  button.addEventListener('click', () => {
    if (menuIsOpen()) closePresetMenu(true);
    else openPresetMenu('current');
  });
  button.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    if (!menuIsOpen()) openPresetMenu(event.key === 'ArrowUp' ? 'last' : 'current');
  });
  list.addEventListener('keydown', onMenuKey);
  // The listbox keeps the focus while the pointer picks.
  list.addEventListener('mousedown', (event) => event.preventDefault());
  list.addEventListener('pointermove', (event) => {
    const index = optionIndex(event);
    if (index >= 0 && index !== presets.active) setActiveOption(index);
  });
  list.addEventListener('click', (event) => {
    const index = optionIndex(event);
    if (index >= 0) chooseOption(index);
  });
  list.addEventListener('focusout', (event) => {
    const to = event.relatedTarget;
    if (menuIsOpen() && to !== button && !popup.contains(to)) closePresetMenu(false);
  });
  document.addEventListener('pointerdown', (event) => {
    if (menuIsOpen() && !popup.contains(event.target) && !button.contains(event.target))
      closePresetMenu(false);
  });
}

// The dialog: naming a sound to save, then asking before a sound of that name is replaced, and
// asking before one is deleted. While it is open the rest of the editor is inert.

const DIALOG_MODES = {
  save: {
    title: 'Save preset',
    text: () => 'Keep the sound you hear among your presets, for every format and host.',
    confirm: 'Save',
    busy: 'Saving\u2026',
  },
  replace: {
    title: 'Replace preset?',
    text: (name) =>
      `You already have a preset called \u201c${name}\u201d. Replace it with the sound you hear?`,
    confirm: 'Replace',
    busy: 'Saving\u2026',
  },
  delete: {
    title: 'Delete preset?',
    text: (name) => `Delete \u201c${name}\u201d from your presets folder? This cannot be undone.`,
    confirm: 'Delete',
    busy: 'Deleting\u2026',
  },
};

const dialog = {
  mode: null,
  item: null, // what replace and delete act on: { hex, name, values }
  opener: null,
  busy: false,
};

function dialogIsOpen() {
  return !document.getElementById('preset-layer').hidden;
}

function setEditorInert(inert) {
  for (const part of document.querySelectorAll('.preset-bar, .pedal')) part.inert = inert;
}

function openPresetDialog(mode, name, item = null) {
  dialog.opener = document.activeElement;
  document.getElementById('preset-layer').hidden = false;
  setEditorInert(true);
  showPresetDialog(mode, name, item);
}

function askDelete(item) {
  openPresetDialog('delete', item.name, item);
}

function showPresetDialog(mode, name, item = dialog.item) {
  const wording = DIALOG_MODES[mode];
  dialog.mode = mode;
  dialog.item = item;
  setDialogBusy(false);
  document.getElementById('preset-dialog-title').textContent = wording.title;
  document.getElementById('preset-dialog-text').textContent = wording.text(name);
  document.getElementById('preset-field').hidden = mode !== 'save';
  showDialogError('');
  if (mode === 'save') {
    const input = document.getElementById('preset-name-input');
    input.value = name;
    input.focus();
    input.select();
  } else {
    document.getElementById('preset-cancel').focus();
  }
}

function setDialogBusy(busy) {
  const wording = DIALOG_MODES[dialog.mode];
  const confirm = document.getElementById('preset-confirm');
  dialog.busy = busy;
  confirm.textContent = busy ? wording.busy : wording.confirm;
  confirm.setAttribute('aria-disabled', String(busy));
}

function showDialogError(text) {
  document.getElementById('preset-error').textContent = text;
  document.getElementById('preset-name-input').setAttribute('aria-invalid', String(text !== ''));
  if (text !== '') setDialogBusy(false);
}

function closePresetDialog() {
  if (!dialogIsOpen()) return;
  document.getElementById('preset-layer').hidden = true;
  setEditorInert(false);
  const back = dialog.opener;
  dialog.opener = null;
  if (back && back.isConnected && back !== document.body) back.focus();
  else document.getElementById('preset-button').focus();
}

function submitPresetDialog(event) {
  event.preventDefault();
  if (dialog.busy) return;
  if (dialog.mode === 'save') {
    const name = document.getElementById('preset-name-input').value;
    const problem = nameProblem(name);
    if (problem) {
      showDialogError(REASON_TEXT[problem]);
      document.getElementById('preset-name-input').focus();
      return;
    }
    dialog.item = { name, values: values.slice() };
    sendPresetRequest('save', nameToHex(name), name, dialog.item.values);
  } else if (dialog.mode === 'replace') {
    sendPresetRequest('replace', nameToHex(dialog.item.name), dialog.item.name, dialog.item.values);
  } else {
    sendPresetRequest('delete', dialog.item.hex, dialog.item.name, null);
  }
  setDialogBusy(true);
}

// Tab and Shift+Tab go round the dialog's own controls.
function trapDialogFocus(event) {
  const inside = [...document.querySelectorAll('#preset-dialog input, #preset-dialog button')];
  const shown = inside.filter((el) => el.checkVisibility());
  const first = shown[0];
  const last = shown.at(-1);
  if (event.shiftKey && document.activeElement === first) last.focus();
  else if (!event.shiftKey && document.activeElement === last) first.focus();
  else return;
  event.preventDefault();
}

function buildPresetDialog() {
  const layer = document.getElementById('preset-layer');
  document.getElementById('preset-dialog').addEventListener('submit', submitPresetDialog);
  document.getElementById('preset-cancel').addEventListener('click', closePresetDialog);
  document.getElementById('preset-name-input').addEventListener('input', (event) => {
    if (!nameProblem(event.target.value)) showDialogError('');
  });
  layer.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      closePresetDialog();
    } else if (event.key === 'Tab') {
      trapDialogFocus(event);
    }
  });
}
