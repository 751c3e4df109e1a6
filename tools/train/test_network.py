#!/usr/bin/python3
"""Checks the numpy network against a loop-by-loop reference and finite differences."""

import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import network  # noqa: E402


def reference_forward(params, features):
    """The graph written out frame by frame in double precision, one window at a time."""
    out = []
    for window in features.reshape(-1, network.FRAMES, network.BINS).astype(np.float64):
        x = window
        for conv in ("conv1", "conv2"):
            filt = params[conv + "_filter"].astype(np.float64)
            bias = params[conv + "_bias"].astype(np.float64)
            t = x.shape[0]
            y = np.zeros((t, filt.shape[0]))
            for i in range(t):
                for o in range(filt.shape[0]):
                    acc = bias[o]
                    for k in range(3):
                        src = i + k - 1
                        if 0 <= src < t:
                            acc += np.dot(filt[o, 0, k], x[src])
                    y[i, o] = max(acc, 0.0)
            pooled = [y[i : i + 2].max(axis=0) for i in range(0, t, 2)]
            x = np.array(pooled)
        logits = params["fc_weights"].astype(np.float64) @ x.reshape(-1) + params["fc_bias"]
        e = np.exp(logits - logits.max())
        out.append(e / e.sum())
    return np.array(out)


class NetworkTest(unittest.TestCase):
    def setUp(self):
        seed = 1234
        self.rng = np.random.default_rng(seed)
        self.params = network.init_params(self.rng)
        for name in self.params:
            if name.endswith("bias"):
                self.params[name] = self.rng.normal(0, 0.1, self.params[name].shape).astype(
                    np.float32
                )
        self.features = self.rng.random((3, network.FEATURES), dtype=np.float32)

    def test_forward_matches_reference(self):
        scores = network.forward(self.params, self.features)
        self.assertEqual(scores.shape, (3, 5))
        self.assertEqual(scores.dtype, np.float32)
        np.testing.assert_allclose(scores, reference_forward(self.params, self.features), atol=1e-5)

    def test_last_odd_frame_is_pooled_alone(self):
        # Only frame 98 is non-zero: it must still reach the output through the last window.
        features = np.zeros((1, network.FRAMES, network.BINS), np.float32)
        features[0, 98] = 1.0
        np.testing.assert_allclose(
            network.forward(self.params, features),
            reference_forward(self.params, features),
            atol=1e-6,
        )

    def test_gradients_match_finite_differences(self):
        params = {k: v.astype(np.float64) for k, v in self.params.items()}
        features = self.features.astype(np.float64)
        targets = np.array([[1, 0, 0, 0, 0], [0, 0, 0, 1, 0], [0.2] * 5], np.float64)
        _, grads = network.loss_and_grads(params, features, targets)
        h = 1e-6
        for name, value in params.items():
            flat = value.reshape(-1)
            for idx in self.rng.choice(flat.size, size=min(6, flat.size), replace=False):
                saved = flat[idx]
                flat[idx] = saved + h
                up, _ = network.loss_and_grads(params, features, targets)
                flat[idx] = saved - h
                down, _ = network.loss_and_grads(params, features, targets)
                flat[idx] = saved
                numeric = (up - down) / (2 * h)
                self.assertAlmostEqual(
                    grads[name].reshape(-1)[idx], numeric, delta=1e-5 + 1e-4 * abs(numeric),
                    msg=f"{name}[{idx}]",
                )


if __name__ == "__main__":
    unittest.main()
