ardour {
	["type"]    = "dsp",
	name        = "Zovez Test Signal",
	category    = "Utility",
	license     = "MIT",
	author      = "Zovez tests",
	description = [[A steady sine of a set frequency and level on every output; the input is discarded.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

function dsp_params ()
	return {
		{ ["type"] = "input", name = "Frequency", min = 10, max = 24000, default = 1000, unit = "Hz", logarithmic = true },
		{ ["type"] = "input", name = "Level", min = -60, max = 0, default = -20, unit = "dB" },
	}
end

local rate = 48000
local phase = 0.0 -- in cycles, kept in 0..1 so the sine stays exact over long runs

function dsp_init (r)
	rate = r
end

function dsp_run (ins, outs, n_samples)
	local ctrl = CtrlPorts:array ()
	local increment = ctrl[1] / rate
	local amplitude = 10 ^ (ctrl[2] / 20)
	local out = outs[1]:array ()

	for i = 1, n_samples do
		out[i] = amplitude * math.sin (2 * math.pi * phase)
		phase = phase + increment
		if phase >= 1 then phase = phase - 1 end
	end

	for c = 2, #outs do
		ARDOUR.DSP.copy_vector (outs[c], outs[1], n_samples)
	end
end
