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
TRAIN_BACKGROUND = 1800
HELD_OUT_BACKGROUND = 400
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
    label indices (-1 for background) and the voice of each window."""
    os.makedirs(work_dir, exist_ok=True)
    jobs = synth.render_jobs(np.random.default_rng([seed, 0]))
    renders = _renders(jobs, work_dir, workers, log)
    splits = {}
    for name, held_out, per_render, background, stream in (
        ("train", False, TRAIN_WINDOWS_PER_RENDER, TRAIN_BACKGROUND, 1),
        ("held_out", True, 1, HELD_OUT_BACKGROUND, 2),
    ):
        rng = np.random.default_rng([seed, stream])
        windows, labels, voices = [], [], []
        for job, speech in zip(jobs, renders):
            if job[6] != held_out or speech.size == 0:
                continue
            for _ in range(per_render):
                windows.append(synth.phrase_window(rng, speech))
                labels.append(synth.LABELS.index(job[2]))
                voices.append(f"{job[0]}:{job[1]}")
        for _ in range(background):
            windows.append(synth.background_window(rng))
            labels.append(-1)
            voices.append("background")
        windows = np.stack(windows)
        labels = np.array(labels)
        targets = np.where(labels[:, None] >= 0, np.eye(len(synth.LABELS), dtype=np.float32)[labels],
                           EVEN_TARGET)
        start = time.time()
        features = compute_features(tool, windows)
        log(f"{name}: {len(windows)} windows, features in {time.time() - start:.1f} s")
        splits[name] = {"windows": windows, "features": features, "targets": targets.astype(np.float32),
                        "labels": labels, "voices": np.array(voices)}
    return splits
