-- A stereo track in Ardour's headless session, both modules alike. The dummy backend's "Sine
-- Wave 1K, 1/3 Oct" device gives each capture port its own frequency, a third of an octave
-- apart, so left and right carry different signals. Whatever Ardour makes of a plug-in with a
-- mono bus on a stereo track (two instances, or one arranged in stereo), Volume 0 must silence
-- both channels: a channel passed around the plug-in, or fed nothing, would show at the meter.
-- Arguments: session folder, session name, VST3 or LV2, save or reopen.
local folder, name, kind, phase = arg[1], arg[2], arg[3], arg[4]
local backend = assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
backend:set_device_name("Sine Wave 1K, 1/3 Oct")
local volume = 4 -- Volume's place among the controls, in both formats

local function let_it_run()
  assert(ARDOUR.LuaAPI.wait_for_process_callback(20, 10000), "the engine does not process")
  ARDOUR.LuaAPI.usleep(400000)
end

-- The peak of each channel since the last reading, in dBFS, at the meter's present point.
local function levels(track, what)
  local meter = track:peak_meter()
  let_it_run()
  meter:reset_max() -- the meter's peak otherwise falls back slowly from louder ones
  let_it_run()
  local l = meter:meter_level(0, ARDOUR.MeterType.MeterPeak)
  local r = meter:meter_level(1, ARDOUR.MeterType.MeterPeak)
  print(string.format("%s: left %.1f dBFS, right %.1f dBFS", what, l, r))
  return l, r
end

local function check_processed(track, plugin)
  -- With the transport stopped a track plays nothing from disk: it must monitor its input.
  track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
  local insert = plugin:to_insert()
  print(string.format("instances=%d plugin-inputs=%d track-inputs=%d", insert:get_count(),
                      insert:natural_input_streams():n_audio(), insert:input_streams():n_audio()))
  track:set_meter_point(ARDOUR.MeterPoint.MeterInput, false)
  local l, r = levels(track, "input")
  assert(l > -20 and r > -20, "the dummy backend feeds no signal")
  track:set_meter_point(ARDOUR.MeterPoint.MeterPostFader, false)
  assert(ARDOUR.LuaAPI.set_processor_param(plugin, volume, 100), "Volume could not be set")
  l, r = levels(track, "volume 100")
  assert(l > -40 and r > -40, "a channel comes out silent at Volume 100")
  assert(ARDOUR.LuaAPI.set_processor_param(plugin, volume, 0), "Volume could not be set")
  ARDOUR.LuaAPI.usleep(300000) -- the volume smoother's glide
  l, r = levels(track, "volume 0")
  assert(l < -90 and r < -90, "a channel does not pass through the plug-in")
end

local session
if phase == "save" then
  session = assert(create_session(folder, name, 48000), "the session could not be created")
  local track = session:new_audio_track(2, 2, nil, 1, "stereo", ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true, false):front()
  local id = kind == "LV2" and "https://vantle.audio/torvix-overdrive" or "Torvix Overdrive"
  local plugin = ARDOUR.LuaAPI.new_plugin(session, id, ARDOUR.PluginType[kind], "")
  assert(not plugin:isnil(), "the plug-in could not be instantiated")
  assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "the plug-in could not be added")
  check_processed(track, plugin)
  session:save_state("", false, false, false, false, false)
else
  session = assert(load_session(folder, name), "the session could not be loaded")
  local found = false
  for route in session:get_routes():iter() do
    local plugin = route:nth_plugin(0)
    if not plugin:isnil() and plugin:display_name() == "Torvix Overdrive" then
      found = true
      local track = route:to_track()
      assert(ARDOUR.LuaAPI.get_processor_param(plugin, volume, true) == 0, "Volume 0 was not kept")
      check_processed(track, plugin)
    end
  end
  assert(found, "the plug-in is missing from the reopened session")
end
close_session()
print("done")
