"""Synthesised training windows: the five phrases spoken by espeak-ng and flite voices,
augmented and placed at random in one-second windows of 16 kHz int16 audio, plus windows
with no phrase: silence, background noise, tonal and impulsive sounds, and phrases cut at
the window edge.

Whole voices are held out for validation: one espeak-ng accent with every variant, every
fifth variant with every accent, and one flite voice. No validation window comes from a
voice that training heard.
"""

import concurrent.futures
import os
import re
import subprocess

import numpy as np

RATE = 16000
WINDOW = 16000
LABELS = ["angry", "happy", "hello", "i love", "lets go"]
TEXTS = {
    "angry": ["angry", "angry!", "angry?", "Angry."],
    "happy": ["happy", "happy!", "happy?", "Happy."],
    "hello": ["hello", "hello!", "hello?", "Hello."],
    "i love": ["I love", "I love!", "I love?", "I love."],
    "lets go": ["let's go", "let's go!", "let's go?", "Let's go."],
}

# Accents whose synthesis needs only espeak-ng itself (the mbrola voices need extra data).
ESPEAK_ACCENTS = [
    "en-us", "en-gb", "en-gb-scotland", "en-gb-x-gbclan", "en-gb-x-rp",
    "en-gb-x-gbcwmd", "en-029", "en-us-nyc",
]
HELD_OUT_ACCENTS = {"en-029"}
HELD_OUT_VARIANT_EVERY = 5
FLITE_VOICES = ["kal", "kal16", "awb", "rms", "slt"]
HELD_OUT_FLITE = {"rms"}
ESPEAK_RENDERS_PER_PHRASE = 2
FLITE_RENDERS_PER_PHRASE = 40


def espeak_variants():
    """Variant names as espeak-ng lists them, sorted; the first entry "" is the plain voice."""
    out = subprocess.run(["espeak-ng", "--voices=variant"], capture_output=True, text=True,
                         check=True).stdout
    names = set()
    for line in out.splitlines()[1:]:
        m = re.search(r"!v/(\S+)\s*(\(.*\))?$", line)
        if m:
            names.add(m.group(1))
    return [""] + sorted(names, key=str.lower)


def voice_list():
    """Every voice as (engine, name, held_out)."""
    voices = []
    for i, variant in enumerate(espeak_variants()):
        held_variant = i % HELD_OUT_VARIANT_EVERY == HELD_OUT_VARIANT_EVERY - 1
        for accent in ESPEAK_ACCENTS:
            name = accent + ("+" + variant if variant else "")
            voices.append(("espeak-ng", name, held_variant or accent in HELD_OUT_ACCENTS))
    for name in FLITE_VOICES:
        voices.append(("flite", name, name in HELD_OUT_FLITE))
    return voices


def render_jobs(rng):
    """One job per rendering: (engine, voice, label, text, engine settings, sox pitch, held_out)."""
    jobs = []
    for engine, voice, held_out in voice_list():
        renders = ESPEAK_RENDERS_PER_PHRASE if engine == "espeak-ng" else FLITE_RENDERS_PER_PHRASE
        for label in LABELS:
            for _ in range(renders):
                text = TEXTS[label][rng.integers(len(TEXTS[label]))]
                if engine == "espeak-ng":
                    settings = {"speed": int(rng.integers(110, 241)), "pitch": int(rng.integers(20, 81))}
                else:
                    settings = {"stretch": round(float(rng.uniform(0.8, 1.3)), 3),
                                "f0": int(rng.integers(80, 220))}
                cents = int(rng.integers(-250, 251))
                jobs.append((engine, voice, label, text, settings, cents, held_out))
    return jobs


def _render(index, job, tmpdir):
    """Synthesises one job and returns its trimmed samples at 16 kHz (int16 scale)."""
    engine, voice, label, text, settings, cents, _ = job
    sox_out = ["-t", "raw", "-r", str(RATE), "-c", "1", "-b", "16", "-e", "signed-integer", "-",
               "pitch", str(cents)]
    if engine == "espeak-ng":
        tts = subprocess.run(["espeak-ng", "-v", voice, "-s", str(settings["speed"]), "-p",
                              str(settings["pitch"]), "--stdout", text],
                             capture_output=True, check=True).stdout
        raw = subprocess.run(["sox", "-R", "-D", "-t", "wav", "-"] + sox_out, input=tts,
                             capture_output=True, check=True).stdout
    else:
        path = os.path.join(tmpdir, f"flite-{os.getpid()}-{index}.wav")
        try:
            subprocess.run(["flite", "-voice", voice, "-t", text, "-o", path, "--setf",
                            f"duration_stretch={settings['stretch']}", "--setf",
                            f"int_f0_target_mean={settings['f0']}"],
                           capture_output=True, check=True)
            raw = subprocess.run(["sox", "-R", "-D", path] + sox_out, capture_output=True,
                                 check=True).stdout
        finally:
            if os.path.exists(path):
                os.unlink(path)
    return trim(np.frombuffer(raw, "<i2").astype(np.float32))


def render_all(jobs, tmpdir, workers):
    """Renders every job, in order, with `workers` synthesisers running at a time."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(lambda ij: _render(ij[0], ij[1], tmpdir), enumerate(jobs)))


def trim(x):
    """Cuts the leading and trailing silence: 10 ms frames below 2 % of the peak level."""
    if x.size == 0 or not np.any(x):
        return x[:0]
    frames = x[: x.size // 160 * 160].reshape(-1, 160)
    level = np.sqrt((frames**2).mean(axis=1))
    loud = np.nonzero(level > 0.02 * level.max())[0]
    if loud.size == 0:
        return x[:0]
    return x[loud[0] * 160 : (loud[-1] + 1) * 160]


def resample(x, factor):
    """Plays `x` `factor` times faster by linear interpolation (pitch and tempo together)."""
    n = max(int(round(x.size / factor)), 1)
    return np.interp(np.arange(n) * (x.size - 1) / max(n - 1, 1), np.arange(x.size), x)


def tilt(x, a):
    """First-order spectral tilt: a > 0 favours low frequencies, a < 0 high ones."""
    y = x.copy()
    y[1:] += a * x[:-1]
    return y


def coloured_noise(rng, n, kind):
    """Unit-RMS noise: white, pink (1/f power) or brown (1/f^2 power)."""
    white = rng.standard_normal(n)
    if kind == "white":
        return white
    spectrum = np.fft.rfft(white)
    f = np.arange(spectrum.size, dtype=np.float64)
    f[0] = 1.0
    spectrum /= np.sqrt(f) if kind == "pink" else f
    noise = np.fft.irfft(spectrum, n)
    return noise / (np.sqrt((noise**2).mean()) + 1e-12)


def to_int16(x):
    return np.clip(np.round(x), -32768, 32767).astype(np.int16)


def _augment(rng, speech):
    """A copy of `speech` with random speed and spectral tilt, at most 0.95 s long."""
    x = resample(speech, rng.uniform(0.9, 1.1))
    if x.size > WINDOW * 0.95:
        x = resample(x, x.size / (WINDOW * 0.95))
    return tilt(x, rng.uniform(-0.6, 0.6))


def _finish(rng, window, speech_rms):
    """Scales a window to a random peak level, adds coloured noise and a noise floor."""
    peak = np.abs(window).max()
    if peak > 0:
        scale = 10 ** rng.uniform(np.log10(300), np.log10(30000)) / peak
        window *= scale
        speech_rms *= scale
    if rng.random() < 0.85:
        snr_db = rng.uniform(20, 50)
        kind = ["white", "pink", "brown"][rng.integers(3)]
        window += coloured_noise(rng, WINDOW, kind) * speech_rms * 10 ** (-snr_db / 20)
    window += rng.standard_normal(WINDOW) * rng.uniform(0.5, 2.0)  # microphone noise floor
    return to_int16(window)


def phrase_window(rng, speech):
    """Places an augmented copy of `speech` at a random offset of a one-second window."""
    x = _augment(rng, speech)
    window = np.zeros(WINDOW)
    start = int(rng.integers(0, WINDOW - x.size + 1))
    window[start : start + x.size] = x
    return _finish(rng, window, np.sqrt((x**2).mean()))


CUT_MAX_SHARE = 0.3


def cut_phrase_window(rng, speech, other):
    """A window holding under 30 % of a phrase at one edge; half of them also hold under
    30 % of `other` at the other edge, as between two phrases of a long recording."""
    window = np.zeros(WINDOW)
    at_end = bool(rng.random() < 0.5)
    clips = [(speech, at_end)] + ([(other, not at_end)] if rng.random() < 0.5 else [])
    rms = []
    for clip, end in clips:
        x = _augment(rng, clip)
        keep = max(int(x.size * rng.uniform(0.05, CUT_MAX_SHARE)), 1)
        part = x[:keep] if end else x[x.size - keep :]
        if end:
            window[WINDOW - keep :] += part
        else:
            window[:keep] += part
        rms.append(np.sqrt((part**2).mean()))
    return _finish(rng, window, max(rms))


NOISE_KINDS = ["silence", "white", "pink", "brown", "hum"]
TONAL_KINDS = ["tone", "chord", "sweep", "beeps", "square", "sawtooth", "am-tone", "clicks",
               "warble"]
# Dual-tone keypad frequencies.
DTMF_LOW = [697.0, 770.0, 852.0, 941.0]
DTMF_HIGH = [1209.0, 1336.0, 1477.0, 1633.0]


def _frequency(rng, low=100.0, high=7000.0):
    return float(10 ** rng.uniform(np.log10(low), np.log10(high)))


def _unit(x):
    return x / (np.sqrt((x**2).mean()) + 1e-12)


def noise_background(rng, kind):
    """Unit-level near-silence source or background noise of `kind` (see NOISE_KINDS)."""
    if kind == "hum":
        t = np.arange(WINDOW) / RATE
        base = rng.choice([50.0, 60.0])
        x = sum(rng.uniform(0.1, 1.0) * np.sin(2 * np.pi * base * h * t + rng.uniform(0, 6.3))
                for h in range(1, 8))
        return _unit(x) + coloured_noise(rng, WINDOW, "pink") * rng.uniform(0.05, 0.5)
    return coloured_noise(rng, WINDOW, kind)


def tonal_background(rng, kind):
    """A unit-RMS tonal or impulsive non-speech sound of `kind` (see TONAL_KINDS)."""
    t = np.arange(WINDOW) / RATE
    phase = lambda: rng.uniform(0, 2 * np.pi)  # noqa: E731
    if kind == "tone":
        x = np.sin(2 * np.pi * _frequency(rng) * t + phase())
    elif kind == "chord":
        x = sum(rng.uniform(0.3, 1.0) * np.sin(2 * np.pi * _frequency(rng) * t + phase())
                for _ in range(rng.integers(2, 5)))
    elif kind == "sweep":
        f0, f1, length = _frequency(rng), _frequency(rng), rng.uniform(0.1, 1.0)
        # Exponential or linear chirp over `length` seconds, repeated through the window.
        u = (t % length) / length
        if rng.random() < 0.5:
            k = np.log(f1 / f0)
            x = np.sin(2 * np.pi * f0 * length * (np.exp(k * u) - 1) / k + phase())
        else:
            x = np.sin(2 * np.pi * length * (f0 * u + (f1 - f0) * u**2 / 2) + phase())
    elif kind == "beeps":
        if rng.random() < 0.5:
            pair = (DTMF_LOW[rng.integers(4)], DTMF_HIGH[rng.integers(4)])
        else:
            pair = (_frequency(rng),) if rng.random() < 0.5 else (_frequency(rng), _frequency(rng))
        x = sum(np.sin(2 * np.pi * f * t + phase()) for f in pair)
        on, off = rng.uniform(0.03, 0.4), rng.uniform(0.02, 0.5)
        x = x * (((t + rng.uniform(0, on + off)) % (on + off)) < on)
    elif kind in ("square", "sawtooth"):
        f = _frequency(rng, 60.0, 3000.0)
        cycle = (f * t + rng.uniform()) % 1.0
        x = np.sign(cycle - 0.5) if kind == "square" else 2 * cycle - 1
    elif kind == "am-tone":
        depth, rate = rng.uniform(0.3, 1.0), rng.uniform(1.0, 60.0)
        x = (1 + depth * np.sin(2 * np.pi * rate * t + phase())) * np.sin(
            2 * np.pi * _frequency(rng) * t + phase())
    elif kind == "warble":
        # A tone with vibrato (sirens, whistles, alarms).
        f, width, rate = _frequency(rng, 200.0, 4000.0), rng.uniform(0.02, 0.3), rng.uniform(0.5, 12.0)
        inst = f * (1 + width * np.sin(2 * np.pi * rate * t + phase()))
        x = np.sin(2 * np.pi * np.cumsum(inst) / RATE + phase())
    else:  # clicks: an impulse train or random clicks, each a short decaying ring
        x = np.zeros(WINDOW)
        if rng.random() < 0.5:
            x[np.arange(int(rng.integers(0, 200)), WINDOW, int(RATE / rng.uniform(2.0, 200.0)))] = 1.0
        else:
            x[rng.integers(0, WINDOW, rng.integers(1, 40))] = rng.uniform(0.2, 1.0)
        ring = np.exp(-np.arange(int(rng.integers(1, 80))) / rng.uniform(1.0, 20.0))
        x = np.convolve(x, ring * np.cos(2 * np.pi * _frequency(rng) * np.arange(ring.size) / RATE))[:WINDOW]
    x = _unit(x)
    if rng.random() < 0.3:
        x += coloured_noise(rng, WINDOW, ["white", "pink", "brown"][rng.integers(3)]) * 10 ** (
            -rng.uniform(0, 30) / 20)
    return x


def background_window(rng, kinds):
    """A window with no phrase: one of `kinds` (NOISE_KINDS or TONAL_KINDS) at a random level."""
    kind = kinds[rng.integers(len(kinds))]
    if kind == "silence":
        return to_int16(rng.standard_normal(WINDOW) * rng.uniform(1.0, 4.0))
    if kind in NOISE_KINDS:
        x = noise_background(rng, kind)
        level = 10 ** rng.uniform(np.log10(20), np.log10(8000))
    else:
        x = tonal_background(rng, kind)
        level = 10 ** rng.uniform(np.log10(20), np.log10(12000))
    x = tilt(x, rng.uniform(-0.8, 0.8))
    return to_int16(x * level + rng.standard_normal(WINDOW))
