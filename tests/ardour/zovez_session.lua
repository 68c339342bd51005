-- Runs Zovez inside a headless Ardour session and measures what it does to a
-- steady sine, in each of the three processing modes.
--
-- Run by run-ardour-test.sh through ardour7-lua on Ardour's Dummy backend,
-- once per stage, each in a fresh process:
--   create        makes the session: one stereo track with the chain
--                 "Zovez Test Signal" (a sine) -> Zovez -> "Zovez Test Meter"
--                 (RMS over 0.2 s windows, read through shared memory);
--   measure MODE  writes MODE into the plug-in state stored in the session
--                 file, loads the session (Ardour hands that state to the
--                 plug-in), sets parameters through Ardour and measures.
-- Every parameter reaches the plug-in through Ardour's parameter API, and
-- each step checks that it arrived by decoding the plug-in state that Ardour
-- saves into the session.
--
-- Ardour 7.3 cannot load a VST3 preset into a JUCE plug-in from its Lua tool:
-- the wrapper's setComponentState calls restartComponent, which waits for a
-- lock Ardour already holds in load_preset. Restoring a session takes another
-- path and works, so the mode travels in the session.
--
-- Environment:
--   ZOVEZ_ARDOUR_SESSION_DIR  folder of the session
--   ZOVEZ_ARDOUR_STAGE        "create" or "measure"
--   ZOVEZ_ARDOUR_MODE         for measure: 0 ZERO LATENCY, 1 LINEAR, 2 LINEAR HQ

local sessionDir = assert (os.getenv ("ZOVEZ_ARDOUR_SESSION_DIR"), "ZOVEZ_ARDOUR_SESSION_DIR is not set")
local sampleRate = 48000
local sessionName = "zovez"

local stage = os.getenv ("ZOVEZ_ARDOUR_STAGE") or "create"
local mode = tonumber (os.getenv ("ZOVEZ_ARDOUR_MODE") or "0")
local trackName = "Zovez test"
local sessionFile = sessionDir .. "/" .. sessionName .. ".ardour"

local modeNames = { [0] = "ZERO LATENCY", [1] = "LINEAR", [2] = "LINEAR HQ" }
-- Latency each mode reports at 48 kHz, in samples.
local modeLatency = { [0] = 0, [1] = 9216, [2] = 36864 }

local passed, failed = 0, 0

local function check (ok, what)
	if ok then
		passed = passed + 1
		print ("  ok    " .. what)
	else
		failed = failed + 1
		print ("  FAIL  " .. what)
	end
end

local function finish ()
	print (string.format ("Ardour checks: %d ok, %d failing", passed, failed))
	close_session ()
	os.exit (failed == 0 and 0 or 1)
end

local function fatal (message)
	print ("  FAIL  " .. message)
	failed = failed + 1
	finish ()
end

-------------------------------------------------------------------------------
-- Parameters, addressed by the names the plug-in gives Ardour.

-- Normalised (0..1) values, as VST3 parameters travel between host and plug-in.
local function gainNorm (db) return (db + 30) / 60 end                       -- -30..+30 dB
local function freqNorm (hz) return math.log (hz / 10) / math.log (22000 / 10) end -- 10 Hz..22 kHz, logarithmic
local function qNorm (q) return math.log (q / 0.1) / math.log (40 / 0.1) end    -- 0.1..40, logarithmic
local function choiceNorm (index, count) return index / (count - 1) end

local typeBell, typeLowCut, typeCount = 0, 4, 7
local slope24, slopeCount = 3, 6

-- The plug-in state inside Ardour's session file. Ardour stores it as base64
-- text in the processor's <chunk> element, in the host-neutral .vstpreset
-- container: a 48-byte header ("VST3", version 1, the class ID as 32 ASCII
-- characters, the offset of the chunk list), the chunks, then the list
-- ("List", entry count, and per entry its four-letter ID, offset and size);
-- all integers little-endian. The component state ("Comp") is the plug-in's
-- blob: "VC2!", the length of the XML text, the text, a zero byte.

local base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
local base64Value = {}
for i = 1, #base64Alphabet do base64Value[base64Alphabet:sub (i, i)] = i - 1 end

local function base64Decode (text)
	local out, bits, count = {}, 0, 0
	for c in text:gmatch ("[%w%+/]") do
		bits = ((bits << 6) | base64Value[c]) & 0xffffff
		count = count + 6
		if count >= 8 then
			count = count - 8
			out[#out + 1] = string.char ((bits >> count) & 0xff)
		end
	end
	return table.concat (out)
end

local function base64Encode (bytes)
	local out = {}
	for i = 1, #bytes, 3 do
		local a, b, c = bytes:byte (i, i + 2)
		local n = (a << 16) | ((b or 0) << 8) | (c or 0)
		local quad = {}
		for k = 1, 4 do
			local index = (n >> (6 * (4 - k))) & 63
			quad[k] = base64Alphabet:sub (index + 1, index + 1)
		end
		if not b then quad[3] = "=" end
		if not c then quad[4] = "=" end
		out[#out + 1] = table.concat (quad)
	end
	return table.concat (out)
end

local function vstPreset (classId, componentState)
	local headerSize = 48
	return "VST3" .. string.pack ("<i4", 1) .. classId .. string.pack ("<i8", headerSize + #componentState)
	    .. componentState
	    .. "List" .. string.pack ("<i4", 1)
	    .. "Comp" .. string.pack ("<i8i8", headerSize, #componentState)
end

local function stateBlob (xml)
	return "VC2!" .. string.pack ("<I4", #xml + 1) .. xml .. "\0"
end

local function readFile (path)
	local f = io.open (path, "rb")
	if not f then return nil end
	local text = f:read ("a")
	f:close ()
	return text
end

local function writeFile (path, text)
	local f = assert (io.open (path, "wb"))
	f:write (text)
	f:close ()
end

-- The Zovez state in a session file's text: the chunk's base64 text, the
-- preset's class ID and the STATE element, or nil.
local function findPluginState (session)
	for chunk in session:gmatch ("<chunk>([^<]*)</chunk>") do
		local bytes = base64Decode (chunk)
		local state = bytes:match ("<STATE.-</STATE>") or bytes:match ("<STATE[^>]-/>")
		if bytes:sub (1, 4) == "VST3" and state then
			return chunk, bytes:sub (9, 40), state
		end
	end
	return nil
end

-- The STATE element the plug-in gives Ardour now, as XML text, or nil.
local function savedPluginState ()
	Session:save_state ("", false, false, false, false, false)
	local _, _, state = findPluginState (readFile (sessionFile) or "")
	return state
end

local function paramValue (stateXml, id)
	local v = stateXml:match ('<PARAM id="' .. id .. '" value="([^"]*)"')
	return v and tonumber (v)
end

-- Rewrites the stored plug-in state in the session file with "mode" set.
local function storeModeInSession (newMode)
	local session = readFile (sessionFile)
	local chunk, classId, state = findPluginState (session or "")
	if not chunk then return false end

	local root = state:match ("^<STATE[^>]*>")
	local newRoot = root:gsub (' mode="[^"]*"', ""):gsub ("^<STATE", '<STATE mode="' .. newMode .. '"')
	local xml = '<?xml version="1.0" encoding="UTF-8"?> ' .. newRoot .. state:sub (#root + 1)
	local newChunk = base64Encode (vstPreset (classId, stateBlob (xml)))

	local s, e = session:find ("<chunk>" .. chunk, 1, true)
	writeFile (sessionFile, session:sub (1, s - 1) .. "<chunk>" .. newChunk .. session:sub (e + 1))
	return true
end

-------------------------------------------------------------------------------
-- Measuring.

local windowSeconds = 0.2

local function meterReadings (meter)
	local a = meter:to_insert ():plugin (0):to_luaproc ():shmem ():to_float (0):array ()
	return a[1], a[2], a[3]
end

-- Waits minSeconds, then reads the gain (output RMS minus input RMS, left and
-- right) of each new window until two consecutive windows are both within
-- tolerance of the expected gain, or timeoutSeconds have passed. The output
-- changes late in the linear modes (latency, the background kernel design and
-- its crossfade), so a level that is merely steady proves nothing: it may be
-- the old one. Returns whether it matched, and the last gains.
local function awaitGain (meter, referenceDb, expectedDb, toleranceDb, minSeconds, timeoutSeconds)
	ARDOUR.LuaAPI.usleep (math.floor (minSeconds * 1e6))
	local waited = minSeconds
	local _, _, lastWindow = meterReadings (meter)
	local matches = 0
	local gainLeft, gainRight = nil, nil
	while waited < timeoutSeconds do
		ARDOUR.LuaAPI.usleep (math.floor (windowSeconds * 0.25 * 1e6))
		waited = waited + windowSeconds * 0.25
		local left, right, window = meterReadings (meter)
		if window ~= lastWindow then
			lastWindow = window
			gainLeft, gainRight = left - referenceDb, right - referenceDb
			local inside = math.abs (gainLeft - expectedDb) <= toleranceDb and math.abs (gainRight - expectedDb) <= toleranceDb
			matches = inside and matches + 1 or 0
			if matches == 2 then return true, gainLeft, gainRight end
		end
	end
	return false, gainLeft, gainRight
end

-------------------------------------------------------------------------------
-- The session.

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_device_name ("Silence")
AudioEngine:set_sample_rate (sampleRate)
AudioEngine:set_buffer_size (512)

if stage == "create" then
	if not create_session (sessionDir, sessionName, sampleRate) then
		print ("  FAIL  Ardour could not create a session in " .. sessionDir)
		os.exit (1)
	end

	local zovezInfo = nil
	for p in ARDOUR.LuaAPI.list_plugins ():iter () do
		if p.name == "Zovez" and p.type == ARDOUR.PluginType.VST3 then zovezInfo = p end
	end
	if not zovezInfo then fatal ("Ardour lists no VST3 named Zovez (did the scan fail?)") end
	check (zovezInfo.creator == "Vevizoruduza", "Ardour lists the VST3 Zovez by Vevizoruduza")

	local tracks = Session:new_audio_track (2, 2, nil, 1, trackName, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local track = tracks:front ()

	local position = 0
	local inserted = {}
	for _, p in ipairs ({ { "Zovez Test Signal", ARDOUR.PluginType.Lua }, { "Zovez", ARDOUR.PluginType.VST3 },
	                      { "Zovez Test Meter", ARDOUR.PluginType.Lua } }) do
		local proc = ARDOUR.LuaAPI.new_plugin (Session, p[1], p[2], "")
		if proc:isnil () then fatal ("Ardour could not instantiate " .. p[1]) end
		if track:add_processor_by_index (proc, position, nil, true) ~= 0 then fatal ("Ardour could not insert " .. p[1]) end
		inserted[p[1]] = proc
		position = position + 1
	end

	check (savedPluginState () ~= nil, "the session file holds Zovez's state")

	-- The measuring chain itself: a test signal 6 dB quieter must read -6 dB.
	local signal = inserted["Zovez Test Signal"]
	local meter = inserted["Zovez Test Meter"]
	ARDOUR.LuaAPI.set_processor_param (signal, 0, 1000)
	ARDOUR.LuaAPI.set_processor_param (signal, 1, -26)
	local ok, gainLeft = awaitGain (meter, -20 - 10 * math.log (2, 10), -6, 0.02, 0.1, 3)
	check (ok, string.format ("the meter reads a 6 dB quieter test signal as %s dB", gainLeft and string.format ("%.3f", gainLeft) or "?"))
	finish ()
end

-- measure: the mode goes into the stored plug-in state, which Ardour hands to
-- the plug-in when it restores the session.
if not storeModeInSession (mode) then
	print ("  FAIL  found no Zovez state in " .. sessionFile)
	os.exit (1)
end

if not load_session (sessionDir, sessionName) then
	print ("  FAIL  Ardour could not load the session in " .. sessionDir)
	os.exit (1)
end

local track = Session:route_by_name (trackName)
if track:isnil () then fatal ("the session has no track " .. trackName) end

local function processorNamed (name)
	local i = 0
	while true do
		local p = track:nth_processor (i)
		if p:isnil () then return nil end
		if p:display_name () == name then return p end
		i = i + 1
	end
end

local signal = processorNamed ("Zovez Test Signal")
local zovez = processorNamed ("Zovez")
local meter = processorNamed ("Zovez Test Meter")
if not (signal and zovez and meter) then fatal ("the track lost a processor of its chain") end

local plugin = zovez:to_insert ():plugin (0)
check (plugin:parameter_count () == 174, "Zovez shows Ardour 174 parameters (got " .. plugin:parameter_count () .. ")")

local paramIndex = {}
for i = 0, plugin:parameter_count () - 1 do
	paramIndex[plugin:parameter_label (i)] = i
end
for _, name in ipairs ({ "Band 1 On", "Band 1 Type", "Band 1 Freq", "Band 1 Gain", "Band 1 Q", "Band 1 Slope", "Level Match", "Bypass" }) do
	if not paramIndex[name] then fatal ("Ardour sees no parameter named " .. name) end
end

local function setParam (name, normalised)
	if not ARDOUR.LuaAPI.set_processor_param (zovez, paramIndex[name], normalised) then
		fatal ("Ardour refused to set " .. name)
	end
end

local function setSignal (frequency, levelDb)
	ARDOUR.LuaAPI.set_processor_param (signal, 0, frequency)
	ARDOUR.LuaAPI.set_processor_param (signal, 1, levelDb)
end

local inputLevelDb = -20
local inputRmsDb = inputLevelDb - 10 * math.log (2, 10) -- a sine's RMS is 3.01 dB below its peak

-- The low cut's analytic magnitude: Butterworth of order N = slope / 6.
local function lowCutDb (f, f0, slopeDbPerOct)
	local w2n = (f / f0) ^ (2 * (slopeDbPerOct // 6))
	return 10 * math.log (w2n / (w2n + 1), 10)
end

-- Each step sets parameters through Ardour, checks that the plug-in state
-- Ardour saves carries them, then measures the output once it has settled.
-- eqDb is the equaliser's gain for the test tone.
local steps = {
	{ name = "no band", frequency = 1000, eqDb = 0, tolerance = 0.05,
	  set = function () setParam ("Level Match", 0); setParam ("Band 1 On", 0); setParam ("Bypass", 0) end,
	  state = { match = 0, b01_on = 0, bypass = 0 } },
	{ name = "+6 dB bell at its 1 kHz centre", frequency = 1000, eqDb = 6, tolerance = 0.25,
	  set = function ()
	      setParam ("Band 1 Type", choiceNorm (typeBell, typeCount))
	      setParam ("Band 1 Freq", freqNorm (1000))
	      setParam ("Band 1 Q", qNorm (1))
	      setParam ("Band 1 Gain", gainNorm (6))
	      setParam ("Band 1 On", 1)
	  end,
	  state = { b01_on = 1, b01_type = typeBell, b01_freq = 1000, b01_q = 1, b01_gain = 6 } },
	{ name = "BYPASS on over the bell", frequency = 1000, eqDb = 0, tolerance = 0.05,
	  set = function () setParam ("Bypass", 1) end,
	  state = { bypass = 1, b01_on = 1, b01_gain = 6 } },
	{ name = "24 dB/oct low cut at 1 kHz on a 100 Hz sine", frequency = 100, eqDb = lowCutDb (100, 1000, 24), tolerance = 2.0,
	  set = function ()
	      setParam ("Bypass", 0)
	      setParam ("Band 1 Type", choiceNorm (typeLowCut, typeCount))
	      setParam ("Band 1 Slope", choiceNorm (slope24, slopeCount))
	  end,
	  state = { bypass = 0, b01_on = 1, b01_type = typeLowCut, b01_slope = slope24, b01_freq = 1000 } },
}

print (string.format ("Mode %s at %d Hz", modeNames[mode], sampleRate))

local state = savedPluginState ()
check (state ~= nil and tonumber (state:match ('^<STATE[^>]* mode="(%d+)"') or "") == mode,
       "Ardour restored the plug-in state with mode " .. mode)

local latency = modeLatency[mode]
-- The new settings reach the output after the latency, then glide or
-- crossfade in for 20 ms; the first window after that is complete 0.2 s later.
local settleSeconds = latency / sampleRate + 0.1

for _, step in ipairs (steps) do
	setSignal (step.frequency, inputLevelDb)
	step.set ()

	local saved = savedPluginState ()
	local arrived = saved ~= nil
	for id, value in pairs (step.state) do
		local v = saved and paramValue (saved, id)
		if not v or math.abs (v - value) > 1e-3 * math.max (1, math.abs (value)) then
			arrived = false
			print (string.format ("        %s is %s in the plug-in state, expected %s", id, tostring (v), tostring (value)))
		end
	end
	check (arrived, step.name .. ": Ardour delivered the parameters")

	local expected = step.eqDb
	local ok, gainLeft, gainRight = awaitGain (meter, inputRmsDb, expected, step.tolerance, settleSeconds, settleSeconds + 5)
	check (ok, string.format ("%s: gain %s / %s dB, expected %.2f +- %.2f dB", step.name,
	                          gainLeft and string.format ("%.2f", gainLeft) or "?",
	                          gainRight and string.format ("%.2f", gainRight) or "?", expected, step.tolerance))
end

local reported = zovez:signal_latency ()
check (reported == latency, string.format ("Ardour sees a latency of %d samples, expected %d", reported, latency))

finish ()
