#!/usr/bin/python3
"""End-to-end checks of the client library and the user tools against a real runner.

usage: test_tools.py RUNNER FEATURES_TOOL
"""

import importlib.machinery
import importlib.util
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import flurn_client  # noqa: E402

RUNNER = FEATURES_TOOL = None
LABELS = ["angry", "happy", "hello", "i love", "lets go"]


def load_tool(name):
    loader = importlib.machinery.SourceFileLoader(name.replace("-", "_"), os.path.join(HERE, name))
    module_spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(module_spec)
    loader.exec_module(module)
    return module


def chirp(seconds, rate=16000, seed=7):
    rng = random.Random(seed)
    return [int(8000 * math.sin(2 * math.pi * (200 + 900 * i / rate) * i / rate)
                + rng.gauss(0, 30)) for i in range(int(seconds * rate))]


def write_wav(path, samples, rate=16000, channels=1):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", max(-32768, min(32767, s))) for s in samples))


class ClientTest(unittest.TestCase):
    def check_conversation(self, runner):
        model = runner.hello()["model_parameters"]
        self.assertEqual(model["labels"], LABELS)
        self.assertEqual(model["input_features_count"], 16000)
        reply = runner.classify(chirp(1.0))
        self.assertEqual(sorted(reply["result"]["classification"]), LABELS)
        self.assertAlmostEqual(sum(reply["result"]["classification"].values()), 1.0, places=5)
        with self.assertRaisesRegex(flurn_client.RunnerError, "expected 16000 but got 3"):
            runner.classify([1, 2, 3])

    def test_stdin_transport(self):
        with flurn_client.Runner.start(RUNNER) as runner:
            self.check_conversation(runner)
            with self.assertRaisesRegex(flurn_client.RunnerError, "already initialized"):
                runner.hello()

    def test_socket_transport(self):
        with tempfile.TemporaryDirectory() as tmp:
            with flurn_client.Runner.start(RUNNER, socket_path=os.path.join(tmp, "s")) as runner:
                self.check_conversation(runner)

    def test_debug_features_are_those_of_the_feature_tool(self):
        window = chirp(1.0, seed=3)
        raw = struct.pack(f"<{len(window)}h", *window)
        dumped = subprocess.run([FEATURES_TOOL], input=raw, capture_output=True, check=True).stdout
        expected = struct.unpack(f"<{len(dumped) // 4}f", dumped)
        for socket_path in (None, "s"):
            with tempfile.TemporaryDirectory() as tmp:
                path = socket_path and os.path.join(tmp, socket_path)
                with flurn_client.Runner.start(RUNNER, socket_path=path) as runner:
                    runner.hello()
                    reply = runner.classify(window, debug=True)
            debug = reply["debug"]
            self.assertEqual(len(debug["features"]), 6435)
            self.assertLess(max(abs(a - b) for a, b in zip(debug["features"], expected)), 1e-6)
            for label in LABELS:
                self.assertAlmostEqual(debug["scores"][label],
                                       reply["result"]["classification"][label], places=5)

    def test_windows_cover_the_recording(self):
        offsets = [off for off, _ in flurn_client.windows(list(range(25)), 10, 6)]
        self.assertEqual(offsets, [0, 6, 12, 15])
        [(off, padded)] = list(flurn_client.windows([5, 6], 4, 1))
        self.assertEqual((off, padded), (0, [5, 6, 0, 0]))


class ToolsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def run_tool(self, *args):
        return subprocess.run([os.path.join(HERE, args[0]), "--runner", RUNNER, *args[1:]],
                              capture_output=True, text=True)

    def test_smoothing_follows_the_readings(self):
        smooth = load_tool("classify-wav").smoothed_answers
        hello = {label: 0.05 for label in LABELS} | {"hello": 0.9}
        low = {label: 0.2 for label in LABELS}
        self.assertEqual(smooth([hello] * 3 + [low] * 2, LABELS, 5, 3, 0.8),
                         ["uncertain", "uncertain", "hello", "hello", "hello"])
        happy = {label: 0.0 for label in LABELS} | {"happy": 0.85, "hello": 0.85}
        self.assertEqual(smooth([happy], LABELS, 1, 1, 0.8), ["hello"])  # higher label wins
        nan = {label: None for label in LABELS}
        self.assertEqual(smooth([nan], LABELS, 1, 1, 0.8), ["uncertain"])

    def test_classify_wav_timeline(self):
        path = os.path.join(self.tmp, "long.wav")
        write_wav(path, chirp(2.0))
        res = self.run_tool("classify-wav", "--hop", "0.5", path)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertIn("3 window(s)", res.stdout)
        for span in ("0.00-1.00 s", "0.50-1.50 s", "1.00-2.00 s"):
            self.assertIn(span, res.stdout)
        self.assertIn("heard: ", res.stdout)

    def test_classify_wav_refuses_digital_silence(self):
        path = os.path.join(self.tmp, "zero.wav")
        write_wav(path, [0] * 8000)
        res = self.run_tool("classify-wav", path)
        self.assertNotEqual(res.returncode, 0)
        self.assertIn("digital silence", res.stderr)

    @unittest.skipIf(shutil.which("sox") is None, "sox is not installed")
    def test_classify_wav_converts_other_rates_and_channels(self):
        path = os.path.join(self.tmp, "stereo.wav")
        mono = chirp(0.5, rate=8000)
        write_wav(path, [s for s in mono for _ in range(2)], rate=8000, channels=2)
        res = self.run_tool("classify-wav", path)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertIn("converted from 8000 Hz, 2 channel(s)", res.stderr)
        self.assertIn("answer: ", res.stdout)

    def test_plot_features_writes_a_png(self):
        try:
            import matplotlib  # noqa: F401
        except ImportError:
            self.skipTest("matplotlib is not installed")
        path = os.path.join(self.tmp, "a.wav")
        write_wav(path, chirp(1.0))
        res = self.run_tool("plot-features", path)
        self.assertEqual(res.returncode, 0, res.stderr)
        with open(os.path.join(self.tmp, "a.png"), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    RUNNER, FEATURES_TOOL = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
