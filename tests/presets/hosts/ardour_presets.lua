-- Ardour's headless session with the VST 3 instance on a track: the musician's sound named by
-- PRESET must be among the instance's presets and load, its values read back from the plug-in.
local dir = assert(os.getenv("SESSION_DIR"), "SESSION_DIR not set")
local label = assert(os.getenv("PRESET"), "PRESET not set")

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
local session = assert(create_session(dir, "torvix", 48000), "cannot create the session")
local track = session:new_audio_track(1, 1, nil, 1, "Guitar", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true, false):front()
local proc = ARDOUR.LuaAPI.new_plugin(session, "Torvix Overdrive", ARDOUR.PluginType.VST3, "")
assert(not proc:isnil(), "Ardour cannot find the plug-in")
assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "cannot add the plug-in to the track")

local plugin = proc:to_insert():plugin(0)
local preset = plugin:preset_by_label(label)
assert(preset ~= nil and preset.valid, "Ardour does not list the preset " .. label)
print("listed " .. preset.label .. " (" .. preset.uri .. ")")
assert(plugin:load_preset(preset), "Ardour cannot load the preset " .. label)
assert(ARDOUR.LuaAPI.wait_for_process_callback(20, 10000), "the engine does not process")
for i = 0, 5 do
  print(string.format("preset control %d = %g", i, ARDOUR.LuaAPI.get_processor_param(proc, i, true)))
end
close_session()
