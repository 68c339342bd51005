ardour {
	["type"]    = "dsp",
	name        = "Zovez Test Meter",
	category    = "Analyser",
	license     = "MIT",
	author      = "Zovez tests",
	description = [[Passes audio through and reports each channel's RMS level in dBFS over consecutive windows of 0.2 s, a whole number of periods of the test tones.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end


local window = 9600
local count = 0
local sumLeft = 0.0
local sumRight = 0.0
local windows = 0

-- The session script reads the results from shared memory: [1] left and
-- [2] right RMS of the last complete window in dBFS, [3] the number of
-- windows completed so far (so a reader can wait for fresh ones).
function dsp_init (rate)
	window = math.floor (rate * 0.2 + 0.5)
	self:shmem ():allocate (3)
	self:shmem ():clear ()
end

local function toDb (sum)
	local meanSquare = sum / window
	if meanSquare <= 1e-30 then return -300 end
	return 10 * math.log (meanSquare, 10)
end

function dsp_run (ins, outs, n_samples)
	local shared = self:shmem ():to_float (0):array ()
	local left = ins[1]:array ()
	local right = ins[2]:array ()

	for i = 1, n_samples do
		sumLeft = sumLeft + left[i] * left[i]
		sumRight = sumRight + right[i] * right[i]
		count = count + 1
		if count == window then
			windows = windows + 1
			shared[1] = toDb (sumLeft)
			shared[2] = toDb (sumRight)
			shared[3] = windows
			count = 0
			sumLeft = 0.0
			sumRight = 0.0
		end
	end

	for c = 1, #outs do
		if ins[c] ~= outs[c] then
			ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples)
		end
	end
end
