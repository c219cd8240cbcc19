-- Creates a session on the dummy backend, puts the plug-in on a mono track, lets it process,
-- sets Drive to 75 and saves; with a third argument "inactive" it deactivates the plug-in
-- before saving. Arguments: session folder, session name[, inactive].
local folder, name, mode = arg[1], arg[2], arg[3]
AudioEngine:set_backend("None (Dummy)", "", "")
local session = create_session(folder, name, 48000)
assert(session, "the session could not be created")

local found = false
for info in ARDOUR.LuaAPI.list_plugins():iter() do
  if info.type == ARDOUR.PluginType.VST3 and info.name == "Torvix Overdrive" then found = true end
end
assert(found, "the plug-in is not in the host's list")

local tracks = session:new_audio_track(1, 1, nil, 1, "overdrive", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
local plugin = ARDOUR.LuaAPI.new_plugin(session, "Torvix Overdrive", ARDOUR.PluginType.VST3, "")
assert(not plugin:isnil(), "the plug-in could not be instantiated")
assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "the plug-in could not be added")

local insert = plugin:to_insert()
local instance = insert:plugin(0)
assert(instance:get_info().n_inputs:n_audio() == 1, "expected one audio input")
assert(instance:get_info().n_outputs:n_audio() == 1, "expected one audio output")

ARDOUR.LuaAPI.usleep(200000)
assert(ARDOUR.LuaAPI.set_processor_param(plugin, 0, 75), "Drive could not be set")
-- The value reaches the processor only through processing, so let the engine run.
ARDOUR.LuaAPI.usleep(500000)
if mode == "inactive" then
  plugin:deactivate()
  assert(not plugin:active(), "the plug-in is still active")
end
session:save_state("", false, false, false, false, false)
close_session()
print("saved")
