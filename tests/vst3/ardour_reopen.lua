-- Reopens the session, prints the Drive value the host reads back, lets the engine run and saves
-- again so the processor's own state can be inspected. Arguments: session folder, session name.
local folder, name = arg[1], arg[2]
AudioEngine:set_backend("None (Dummy)", "", "")
local session = load_session(folder, name)
assert(session, "the session could not be loaded")
local plugin = nil
for route in session:get_routes():iter() do
  local candidate = route:nth_plugin(0)
  if not candidate:isnil() and candidate:display_name() == "Torvix Overdrive" then plugin = candidate end
end
assert(plugin, "the plug-in is missing from the reopened session")
print(string.format("drive=%g", ARDOUR.LuaAPI.get_processor_param(plugin, 0, true)))
print(string.format("active=%s", tostring(plugin:active())))
ARDOUR.LuaAPI.usleep(500000)
session:save_state("", false, false, false, false, false)
close_session()
