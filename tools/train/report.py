"""Writes the training report (markdown) from the run's data and scores."""

import dataset
import synth


def _count(split, held_out):
    labels, groups = split["labels"], split["groups"]
    voices = {v for v, lab in zip(split["voices"], labels) if lab >= 0}
    return [f"| {'held-out' if held_out else 'training'} | {len(voices)} "
            + "".join(f"| {int((labels == i).sum())} " for i in range(len(synth.LABELS)))
            + "".join(f"| {int((groups == g).sum())} " for g in dataset.BACKGROUND_GROUPS)
            + f"| {len(labels)} |"]


def _confusion(confusion):
    head = "| true \\ predicted | " + " | ".join(synth.LABELS) + " |"
    rule = "|---" * (len(synth.LABELS) + 1) + "|"
    rows = [f"| {synth.LABELS[i]} | " + " | ".join(str(v) for v in row) + " |"
            for i, row in enumerate(confusion)]
    return [head, rule] + rows


def write(path, args, splits, results, tone, data_seconds, train_seconds, model_path):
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
        "noise floor, placed at a random offset. Windows with no phrase carry an even target "
        "over the five labels; they come in three groups. Noise: near-silence, white, pink "
        "and brown noise, mains hum. Tonal: " + ", ".join(synth.TONAL_KINDS) + " (pure tones "
        "and chords of 2 to 4 tones from 100 Hz to 7 kHz, linear and exponential sweeps, "
        "beeps of one tone, two tones or keypad tone pairs, square and sawtooth waves, "
        "amplitude-modulated tones, click trains and random clicks, tones with vibrato), a "
        "third of them with added noise at 0 to 30 dB below. Cut: a phrase of the split's own "
        f"voices of which only 5 to {synth.CUT_MAX_SHARE:.0%} lies at one edge of the window, "
        "half of them with the cut end of a second phrase at the other edge, as between two "
        "phrases of a long recording.",
        "",
        "Held-out voices, never used in training: the espeak-ng accent "
        f"{', '.join(sorted(synth.HELD_OUT_ACCENTS))} with every variant, every "
        f"{synth.HELD_OUT_VARIANT_EVERY}th variant with every accent, and the flite voice "
        f"{', '.join(sorted(synth.HELD_OUT_FLITE))}.",
        "",
        "| set | voices | " + " | ".join(synth.LABELS) + " | "
        + " | ".join(dataset.BACKGROUND_GROUPS) + " | windows |",
        "|---" * (len(synth.LABELS) + len(dataset.BACKGROUND_GROUPS) + 3) + "|",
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
    ]
    for group in dataset.BACKGROUND_GROUPS:
        lines.append(f"| {group} windows with any label at >= 0.8 (false alarms) | "
                     f"{train['false_alarms_by_group'][group]:.1%} | "
                     f"{held['false_alarms_by_group'][group]:.1%} |")
    lines += [
        "",
        "The 440 Hz tone at amplitude 3000 of the README's first exchange scores "
        + ", ".join(f"{label} {score:.3f}" for label, score in zip(synth.LABELS, tone)) + ".",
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
        "A window holds a whole phrase, under 30 % of one at an edge, or none. Windows with "
        "a larger part of a phrase cut at an edge were never shown and may draw either "
        "answer in a long recording; classify-wav's smoothing damps this. Non-speech sounds "
        "other than the kinds above (music, babble, real rooms) have not been measured. All "
        "speech is synthetic; accuracy on real voices and "
        "microphones has not been measured. A window of exact digital silence has no "
        "defined features (all NaN); classify-wav refuses such a file.",
        "",
    ]
    with open(path, "w") as f:
        f.write("\n".join(lines))
