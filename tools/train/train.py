#!/usr/bin/python3
"""Trains the compiled-in keyword network on synthesised speech and exports it.

One seeded run: synthesise the phrases (espeak-ng, flite, sox), compute the features with
the project's own DSP code (build/tools/flurn-features), train the network in numpy, score
it on held-out voices, write the weights, export tflite-model/trained.tflite and write the
training report. Build the feature tool first, or use tools/train/run.sh, which does both.
"""

import argparse
import os
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import dataset  # noqa: E402
import network  # noqa: E402
import report  # noqa: E402
import synth  # noqa: E402

CONFIDENCE = 0.8


def parse_args():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--seed", type=int, default=1, help="seed of every random choice (default 1)")
    p.add_argument("--epochs", type=int, default=40, help="passes over the training set (default 40)")
    p.add_argument("--batch", type=int, default=64, help="minibatch size (default 64)")
    p.add_argument("--lr", type=float, default=6e-3, help="peak Adam learning rate (default 0.006)")
    p.add_argument("--weight-decay", type=float, default=1e-4, help="L2 weight decay (default 1e-4)")
    p.add_argument("--workers", type=int, default=len(os.sched_getaffinity(0)),
                   help="synthesisers running at once (default: the usable cores)")
    p.add_argument("--work-dir", default=os.path.join(ROOT, "tools", "work"),
                   help="where generated audio is cached (default tools/work, git-ignored)")
    p.add_argument("--features-tool", default=os.path.join(ROOT, "build", "tools", "flurn-features"),
                   help="the feature dump tool (default build/tools/flurn-features)")
    p.add_argument("--output", default=os.path.join(ROOT, "tflite-model", "trained.tflite"),
                   help="the exported model (default tflite-model/trained.tflite)")
    p.add_argument("--report", default=os.path.join(HERE, "REPORT.md"),
                   help="the training report (default tools/train/REPORT.md)")
    return p.parse_args()


def predict(params, features, chunk=1000):
    return np.concatenate([network.forward(params, features[i : i + chunk])
                           for i in range(0, len(features), chunk)])


def evaluate(params, split):
    """Accuracy figures of one split (phrase windows) and its background false alarms."""
    scores = predict(params, split["features"])
    labels = split["labels"]
    phrase = labels >= 0
    top = scores.argmax(axis=1)
    confusion = np.zeros((len(synth.LABELS), len(synth.LABELS)), int)
    np.add.at(confusion, (labels[phrase], top[phrase]), 1)
    confident = scores.max(axis=1) >= CONFIDENCE
    groups = split["groups"]
    return {
        "accuracy": float((top[phrase] == labels[phrase]).mean()),
        "per_label": confusion.diagonal() / confusion.sum(axis=1),
        "confusion": confusion,
        "confident_correct": float((confident & (top == labels))[phrase].mean()),
        "false_alarms": float(confident[~phrase].mean()),
        "false_alarms_by_group": {g: float(confident[groups == g].mean())
                                  for g in dataset.BACKGROUND_GROUPS},
        "scores": scores,
    }


def train(split, held_out, args, log):
    rng = np.random.default_rng([args.seed, 3])
    params = network.init_params(rng)
    opt = network.Adam(params, args.lr)
    x, t = split["features"], split["targets"]
    steps_per_epoch = -(-len(x) // args.batch)
    total = args.epochs * steps_per_epoch
    for epoch in range(args.epochs):
        order = rng.permutation(len(x))
        losses = []
        for i in range(steps_per_epoch):
            step = epoch * steps_per_epoch + i
            opt.lr = args.lr * 0.5 * (1 + np.cos(np.pi * step / total))  # cosine decay
            idx = order[i * args.batch : (i + 1) * args.batch]
            loss, grads = network.loss_and_grads(params, x[idx], t[idx])
            opt.step(params, grads, args.weight_decay)
            losses.append(loss)
        held = evaluate(params, held_out)
        log(f"epoch {epoch + 1:2d}: loss {np.mean(losses):.4f}, held-out accuracy "
            f"{held['accuracy']:.3f}, false alarms {held['false_alarms']:.3f}")
    return params


def tone_scores(params, tool):
    """Scores of a 440 Hz tone at amplitude 3000, the first exchange of the README."""
    tone = np.round(3000 * np.sin(2 * np.pi * 440 * np.arange(synth.WINDOW) / synth.RATE))
    return predict(params, dataset.compute_features(tool, tone[None, :]))[0]


def export(params, weights_path, output):
    np.savez(weights_path, **{k: v.astype(np.float32) for k, v in params.items()})
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "export_tflite.py"),
                    "--weights", weights_path, "--output", output], check=True)


def main():
    args = parse_args()
    started = time.time()
    log = lambda msg: print(f"[{time.time() - started:6.1f} s] {msg}", flush=True)  # noqa: E731
    if not os.access(args.features_tool, os.X_OK):
        sys.exit(f"train.py: no feature tool at {args.features_tool}; build it first "
                 "(cmake --build build --target flurn-features) or use tools/train/run.sh")
    splits = dataset.build(args.seed, args.work_dir, args.workers, args.features_tool, log)
    data_seconds = time.time() - started
    params = train(splits["train"], splits["held_out"], args, log)
    train_seconds = time.time() - started - data_seconds
    results = {name: evaluate(params, split) for name, split in splits.items()}
    weights_path = os.path.join(args.work_dir, "trained-weights.npz")
    export(params, weights_path, args.output)
    log(f"exported {args.output}")
    tone = tone_scores(params, args.features_tool)
    log("440 Hz tone: " + ", ".join(f"{lab} {v:.4f}" for lab, v in zip(synth.LABELS, tone)))
    report.write(args.report, args, splits, results, tone, data_seconds, train_seconds,
                 os.path.relpath(args.output, ROOT))
    log(f"report in {args.report}; held-out accuracy {results['held_out']['accuracy']:.3f}")


if __name__ == "__main__":
    main()
