"""Synthesised training windows: the five phrases spoken by espeak-ng and flite voices,
augmented and placed at random in one-second windows of 16 kHz int16 audio, plus silence
and background-noise windows.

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


def phrase_window(rng, speech):
    """Places an augmented copy of `speech` at a random offset of a one-second window."""
    x = resample(speech, rng.uniform(0.9, 1.1))
    if x.size > WINDOW * 0.95:
        x = resample(x, x.size / (WINDOW * 0.95))
    x = tilt(x, rng.uniform(-0.6, 0.6))
    window = np.zeros(WINDOW)
    start = int(rng.integers(0, WINDOW - x.size + 1))
    window[start : start + x.size] = x
    peak = np.abs(window).max()
    if peak > 0:
        window *= 10 ** rng.uniform(np.log10(300), np.log10(30000)) / peak
    if rng.random() < 0.85:
        speech_rms = np.sqrt((window[start : start + x.size] ** 2).mean())
        snr_db = rng.uniform(20, 50)
        kind = ["white", "pink", "brown"][rng.integers(3)]
        window += coloured_noise(rng, WINDOW, kind) * speech_rms * 10 ** (-snr_db / 20)
    window += rng.standard_normal(WINDOW) * rng.uniform(0.5, 2.0)  # microphone noise floor
    return to_int16(window)


def background_window(rng):
    """A window with no phrase: near-silence or a background noise, at a random level."""
    kind = ["silence", "white", "pink", "brown", "hum"][rng.integers(5)]
    if kind == "silence":
        return to_int16(rng.standard_normal(WINDOW) * rng.uniform(1.0, 4.0))
    level = 10 ** rng.uniform(np.log10(20), np.log10(8000))
    if kind == "hum":
        t = np.arange(WINDOW) / RATE
        base = rng.choice([50.0, 60.0])
        x = sum(rng.uniform(0.1, 1.0) * np.sin(2 * np.pi * base * h * t + rng.uniform(0, 6.3))
                for h in range(1, 8))
        x = x / np.sqrt((x**2).mean()) + coloured_noise(rng, WINDOW, "pink") * rng.uniform(0.05, 0.5)
    else:
        x = coloured_noise(rng, WINDOW, kind)
    x = tilt(x, rng.uniform(-0.8, 0.8))
    return to_int16(x * level + rng.standard_normal(WINDOW))
