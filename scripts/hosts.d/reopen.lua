-- Opens a session and saves it again, what a reopen in the DAW does, and prints how many notes
-- the track's region holds (Ardour has read the region the session file names).
--   ardour7-lua reopen.lua DIR NAME
local dir, name = arg[1], arg[2]
assert(dir and name, "usage: reopen.lua DIR NAME")

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy back end")
AudioEngine:set_sample_rate(48000)
AudioEngine:start(false)
assert(load_session(dir, name), "cannot open the session " .. dir)

local track = Session:route_by_name("Kivo")
assert(not track:isnil(), "no track Kivo")
assert(not track:nth_plugin(0):isnil(), "the track has no instrument")
local notes = 0
for region in track:to_track():playlist():region_list():iter() do
  notes = notes + ARDOUR.LuaAPI.note_list(region:to_midiregion():model()):size()
end
print("session: the region holds " .. notes .. " notes")

Session:save_state("", false, false, false, false, false)
close_session()
