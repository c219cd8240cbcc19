-- Ardour's headless session lists the factory presets of the VST 3 program list, loads one by
-- its name and processes: the plug-in's values must become the preset's. The presets' own
-- files are not installed here, so only the program list can offer the name. Arguments: session
-- folder, preset name.
local folder, label = arg[1], arg[2]
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
local session = assert(create_session(folder, "programs", 48000), "cannot create the session")
local track = session:new_audio_track(1, 1, nil, 1, "Guitar", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
local proc = ARDOUR.LuaAPI.new_plugin(session, "Torvix Overdrive", ARDOUR.PluginType.VST3, "")
assert(not proc:isnil(), "the plug-in could not be instantiated")
assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "the plug-in could not be added")

local plugin = proc:to_insert():plugin(0)
local preset = plugin:preset_by_label(label)
assert(preset ~= nil and preset.valid, "Ardour does not list the preset " .. label)
print("listed " .. preset.label .. " as " .. preset.uri)
assert(plugin:load_preset(preset), "Ardour cannot load the preset " .. label)
assert(ARDOUR.LuaAPI.wait_for_process_callback(20, 10000), "the engine does not process")
ARDOUR.LuaAPI.usleep(300000)
for i = 0, 5 do
  print(string.format("control %d = %g", i, ARDOUR.LuaAPI.get_processor_param(proc, i, true)))
end
close_session()
print("done")
