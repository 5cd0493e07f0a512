-- Builds a session headless: one MIDI track "Kivo" with an instrument, saved twice, once right
-- after the instrument is inserted (snapshot "<name>-fresh") and once after the engine has run
-- for a while (snapshot "<name>"), so the checks can see what the state holds at either moment.
--   ardour7-lua session.lua DIR NAME VST3|LV2 INSTRUMENT SECONDS
local dir, name, format, instrument, seconds = arg[1], arg[2], arg[3], arg[4], tonumber(arg[5])
assert(dir and name and format and instrument and seconds,
       "usage: session.lua DIR NAME VST3|LV2 INSTRUMENT SECONDS")

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy back end")
AudioEngine:set_sample_rate(48000)
AudioEngine:start(false)
assert(create_session(dir, name, 48000), "cannot create the session " .. dir)

-- Headless Ardour reads only its plug-in cache: without a scan this is nil.
local info = ARDOUR.LuaAPI.new_plugin_info(instrument, ARDOUR.PluginType[format])
assert(not info:isnil(), "Ardour does not know the " .. format .. " " .. instrument .. ": was it scanned?")

local midi = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
local stereo = ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2)
-- Without strict I/O: headless Ardour 7.3 with strict I/O registers the track's audio outputs twice
-- now and then with its own synth and aborts.
local tracks = Session:new_midi_track(midi, stereo, false, info, nil, nil, 1, "Kivo",
                                      ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
assert(tracks:size() == 1, "no track")
for track in tracks:iter() do
  assert(not track:nth_plugin(0):isnil(), "the track has no instrument")
end

-- Ardour connects a new track's outputs to the master bus a moment later, on its own thread: a
-- snapshot saved before then reopens as a track that reaches no output, and bounces silence.
local function connected(track)
  for channel = 0, stereo:n_audio() - 1 do
    if not track:output():audio(channel):connected() then return false end
  end
  return true
end
for track in tracks:iter() do
  local waited = 0
  while not connected(track) and waited < 100 do
    ARDOUR.LuaAPI.usleep(50000)
    waited = waited + 1
  end
  assert(connected(track), "the track's outputs were never connected")
end

Session:save_state(name .. "-fresh", false, false, false, false, false)
ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000))
Session:save_state("", false, false, false, false, false)
close_session()
print("session: built " .. dir .. "/" .. name)
