-- Ardour's headless session: the plug-in on a track, two controls and the enable port set,
-- the session saved, closed, reopened, checked and saved again. With INACTIVE set the plug-in
-- is deactivated before the first save, so the reopened session restores it without ever
-- running it before saving again. Errors end the interpreter with a non-zero status.
local uri = "https://vantle.audio/torvix-overdrive"
local dir = assert(os.getenv("SESSION_DIR"), "SESSION_DIR not set")
local name = "torvix"
local inactive = os.getenv("INACTIVE") ~= nil
-- Control numbers count the control ports only: 0 drive ... 4 volume, 5 enable.
local settings = { [0] = 73.5, [1] = 50, [2] = 50, [3] = 100, [4] = 150, [5] = 0 }

local function check_controls(proc, when)
  for i = 0, 5 do
    local value = ARDOUR.LuaAPI.get_processor_param(proc, i, true)
    print(string.format("%s: control %d = %g", when, i, value))
    assert(value == settings[i], string.format("%s: control %d is %g, expected %g", when, i, value, settings[i]))
  end
end

local function let_it_run()
  assert(ARDOUR.LuaAPI.wait_for_process_callback(20, 10000), "the engine does not process")
end

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")

local session = assert(create_session(dir, name, 48000), "cannot create the session")
local track = session:new_audio_track(1, 1, nil, 1, "Guitar", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true, false):front()
local proc = ARDOUR.LuaAPI.new_plugin(session, uri, ARDOUR.PluginType.LV2, "")
assert(not proc:isnil(), "Ardour cannot find the plug-in")
assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "cannot add the plug-in to the track")
for i = 0, 5 do
  if settings[i] ~= ARDOUR.LuaAPI.get_processor_param(proc, i, true) then
    assert(ARDOUR.LuaAPI.set_processor_param(proc, i, settings[i]), "cannot set control " .. i)
  end
end
let_it_run()
check_controls(proc, "before saving")
if inactive then
  proc:deactivate()
  assert(not proc:active(), "the plug-in is still active")
end
assert(session:save_state("", false, false, false, false, false) == 0, "first save failed")
close_session()

session = assert(load_session(dir, name), "cannot reopen the session")
local reopened = session:route_by_name("Guitar")
assert(not reopened:isnil(), "the track is gone")
local plugin = reopened:nth_plugin(0)
assert(not plugin:isnil() and plugin:display_name() == "Torvix Overdrive", "the plug-in is gone")
check_controls(plugin, "after reopening")
assert(plugin:active() ~= inactive, "the plug-in's activation changed across the reopen")
let_it_run()
assert(session:save_state("", false, false, false, false, false) == 0, "second save failed")
close_session()
print("session round trip done")
