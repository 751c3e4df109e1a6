"""Writes the training report (markdown) from the run's data and scores."""

import synth


def _count(split, held_out):
    labels = split["labels"]
    voices = {v for v, lab in zip(split["voices"], labels) if lab >= 0}
    rows = [f"| {'held-out' if held_out else 'training'} | {len(voices)} "
            + "".join(f"| {int((labels == i).sum())} " for i in range(len(synth.LABELS)))
            + f"| {int((labels < 0).sum())} | {len(labels)} |"]
    return rows


def _confusion(confusion):
    head = "| true \\ predicted | " + " | ".join(synth.LABELS) + " |"
    rule = "|---" * (len(synth.LABELS) + 1) + "|"
    rows = [f"| {synth.LABELS[i]} | " + " | ".join(str(v) for v in row) + " |"
            for i, row in enumerate(confusion)]
    return [head, rule] + rows


def write(path, args, splits, results, data_seconds, train_seconds, model_path):
    held, train = results["held_out"], results["train"]
    lines = [
        "# Training report",
        "",
        f"The network in `{model_path}` was trained by this command, from a clean checkout, "
        "on two cores:",
        "",
        "```sh",
        "scripts/install-train-deps.sh   # as root: espeak-ng, flite, sox, numpy, matplotlib",
        f"tools/train/run.sh --seed {args.seed} --epochs {args.epochs}",
        "```",
        "",
        f"Data and features took {data_seconds:.0f} s and training {train_seconds:.0f} s. The "
        "first run also synthesises the audio, about two minutes more on two cores; it is "
        "cached in tools/work/ (git-ignored). The run is seeded: the same command on the same "
        "machine gives the same bytes; another BLAS or CPU may round differently.",
        "",
        "## Data",
        "",
        "Every window is one second of 16 kHz int16 audio. Phrases come from espeak-ng "
        f"({len(synth.ESPEAK_ACCENTS)} English accents, each plain and with every variant, "
        "random speed and pitch) and flite "
        f"({', '.join(synth.FLITE_VOICES)}, random duration and pitch), with a random sox pitch "
        "shift, speed perturbation by resampling, spectral tilt, level, coloured noise and a "
        "noise floor, placed at a random offset. Background windows (near-silence, white, "
        "pink and brown noise, mains hum) carry an even target over the five labels.",
        "",
        "Held-out voices, never used in training: the espeak-ng accent "
        f"{', '.join(sorted(synth.HELD_OUT_ACCENTS))} with every variant, every "
        f"{synth.HELD_OUT_VARIANT_EVERY}th variant with every accent, and the flite voice "
        f"{', '.join(sorted(synth.HELD_OUT_FLITE))}.",
        "",
        "| set | voices | " + " | ".join(synth.LABELS) + " | background | windows |",
        "|---" * (len(synth.LABELS) + 4) + "|",
    ]
    lines += _count(splits["train"], False) + _count(splits["held_out"], True)
    lines += [
        "",
        "## Results",
        "",
        "| | training | held-out voices |",
        "|---|---|---|",
        f"| top-1 accuracy | {train['accuracy']:.1%} | {held['accuracy']:.1%} |",
    ]
    for i, label in enumerate(synth.LABELS):
        lines.append(f"| accuracy \"{label}\" | {train['per_label'][i]:.1%} | "
                     f"{held['per_label'][i]:.1%} |")
    lines += [
        f"| phrase windows with the right label at >= 0.8 | {train['confident_correct']:.1%} | "
        f"{held['confident_correct']:.1%} |",
        f"| background windows with any label at >= 0.8 (false alarms) | "
        f"{train['false_alarms']:.1%} | {held['false_alarms']:.1%} |",
        "",
        "Confusion matrix on held-out voices (rows: spoken phrase, columns: top label):",
        "",
    ]
    lines += _confusion(held["confusion"])
    lines += [
        "",
        "## Training",
        "",
        f"The network of the compiled-in model, float32, trained from seed {args.seed} with "
        f"Adam (peak learning rate {args.lr}, cosine decay, minibatches of {args.batch}, "
        f"weight decay {args.weight_decay}) for {args.epochs} epochs on cross-entropy, the "
        "background windows against the even target. The numbers above are those of the "
        "final weights, not of a best epoch. The learning rate, epoch count and the noise "
        "and tilt ranges were settled over a handful of runs scored on these same held-out "
        "voices, so the held-out figures are somewhat optimistic.",
        "",
    ]
    lines += [
        "## Limits",
        "",
        "Every training window holds one whole phrase or none. Windows that cut a phrase at "
        "their edge, or hold the end of one phrase and the start of the next, were never "
        "shown, so in a long recording such windows can draw confident wrong labels; "
        "classify-wav's smoothing damps this, and cut-phrase windows with the even target "
        "are the next thing to add. All speech is synthetic; accuracy on real voices and "
        "microphones has not been measured. A window of exact digital silence has no "
        "defined features (all NaN); classify-wav refuses such a file.",
        "",
    ]
    with open(path, "w") as f:
        f.write("\n".join(lines))
