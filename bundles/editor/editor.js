'use strict';
// Start-up: lay the pedal out, listen to the plug-in, then ask it for every value, the news, the
// A/B slot kept aside and the list of presets.

const DESIGN_WIDTH = 800;
const DESIGN_HEIGHT = 400;

// The pedal is drawn at 800 x 400 and scaled whole to the window, keeping its aspect.
function fitStage() {
  stageScale = Math.min(innerWidth / DESIGN_WIDTH, innerHeight / DESIGN_HEIGHT);
  document.getElementById('stage').style.transform = `translate(-50%, -50%) scale(${stageScale})`;
}

function onPluginText(text) {
  const update = parseParamUpdate(text);
  const levels = update ? null : parseLevels(text);
  if (update) showValue(update.index, update.value);
  else if (levels) showLevels(levels);
  else if (text.startsWith('m abV1 ')) handleCompare(text.slice(7));
  else if (text.startsWith('m prV1 ')) handlePresets(text.slice(7));
  else if (text.startsWith('m ')) handleKuvra(text.slice(2));
}

buildControls();
buildMeters();
fitStage();
addEventListener('resize', fitStage);
listenToPlugin(onPluginText);
postToPlugin('g');
buildNews();
buildCompare();
buildPresets();
