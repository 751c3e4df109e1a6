"""Builds the training and held-out sets: renders (cached), windows, features and targets."""

import hashlib
import json
import os
import subprocess
import time

import numpy as np

import network
import synth

TRAIN_WINDOWS_PER_RENDER = 2
# Windows with no phrase, by group: noise-like, tonal, and phrases cut at the window edge.
BACKGROUND = {
    "train": {"noise": 1800, "tonal": 2700, "cut": 1200},
    "held_out": {"noise": 400, "tonal": 900, "cut": 400},
}
BACKGROUND_GROUPS = list(BACKGROUND["train"])
EVEN_TARGET = np.full(len(synth.LABELS), 1.0 / len(synth.LABELS), np.float32)


def _renders(jobs, work_dir, workers, log):
    """Synthesised phrases for `jobs`, from the cache in `work_dir` when it holds them."""
    key = hashlib.sha256(json.dumps(jobs, sort_keys=True).encode()).hexdigest()[:16]
    path = os.path.join(work_dir, f"renders-{key}.npz")
    if os.path.exists(path):
        with np.load(path) as cached:
            samples, bounds = cached["samples"], cached["bounds"]
        log(f"renders: {len(jobs)} from {path}")
    else:
        start = time.time()
        clips = synth.render_all(jobs, work_dir, workers)
        bounds = np.cumsum([0] + [c.size for c in clips])
        samples = np.concatenate(clips).astype(np.int16)
        np.savez(path, samples=samples, bounds=bounds)
        log(f"renders: {len(jobs)} synthesised in {time.time() - start:.0f} s")
    return [samples[bounds[i] : bounds[i + 1]].astype(np.float64) for i in range(len(jobs))]


def compute_features(tool, windows, chunk=2000):
    """Features [N, 6435] of int16 windows [N, 16000], computed by the project's DSP code."""
    out = []
    for i in range(0, len(windows), chunk):
        raw = np.ascontiguousarray(windows[i : i + chunk], "<i2").tobytes()
        res = subprocess.run([tool, "--int16"], input=raw, capture_output=True, check=True)
        out.append(np.frombuffer(res.stdout, np.float32).reshape(-1, network.FEATURES))
    return np.concatenate(out)


def build(seed, work_dir, workers, tool, log):
    """Returns {"train": split, "held_out": split}; a split holds windows, features, targets,
    label indices (-1 for no phrase), the voice of each window and its group: "phrase" or
    one of BACKGROUND_GROUPS. Cut phrases come from the split's own voices."""
    os.makedirs(work_dir, exist_ok=True)
    jobs = synth.render_jobs(np.random.default_rng([seed, 0]))
    renders = _renders(jobs, work_dir, workers, log)
    splits = {}
    for name, held_out, per_render, stream in (
        ("train", False, TRAIN_WINDOWS_PER_RENDER, 1),
        ("held_out", True, 1, 2),
    ):
        rng = np.random.default_rng([seed, stream])
        windows, labels, voices, groups = [], [], [], []
        own = [i for i, (job, speech) in enumerate(zip(jobs, renders))
               if job[6] == held_out and speech.size > 0]
        for i in own:
            for _ in range(per_render):
                windows.append(synth.phrase_window(rng, renders[i]))
                labels.append(synth.LABELS.index(jobs[i][2]))
                voices.append(f"{jobs[i][0]}:{jobs[i][1]}")
                groups.append("phrase")
        counts = BACKGROUND[name]
        for _ in range(counts["noise"]):
            windows.append(synth.background_window(rng, synth.NOISE_KINDS))
        for _ in range(counts["tonal"]):
            windows.append(synth.background_window(rng, synth.TONAL_KINDS))
        for _ in range(counts["cut"]):
            first, second = rng.choice(own, 2)
            windows.append(synth.cut_phrase_window(rng, renders[first], renders[second]))
        for group in BACKGROUND_GROUPS:
            labels += [-1] * counts[group]
            voices += ["background"] * counts[group]
            groups += [group] * counts[group]
        windows = np.stack(windows)
        labels = np.array(labels)
        targets = np.where(labels[:, None] >= 0, np.eye(len(synth.LABELS), dtype=np.float32)[labels],
                           EVEN_TARGET)
        start = time.time()
        features = compute_features(tool, windows)
        log(f"{name}: {len(windows)} windows, features in {time.time() - start:.1f} s")
        splits[name] = {"windows": windows, "features": features, "targets": targets.astype(np.float32),
                        "labels": labels, "voices": np.array(voices), "groups": np.array(groups)}
    return splits
