"""Client library for the flurn runner's JSON protocol, and audio helpers for its tools.

A runner serves one client, on its standard input/output or on a UNIX socket. Start one and
talk to it:

    from flurn_client import Runner
    with Runner.start("build/flurn-runner") as runner:          # stdin transport
        model = runner.hello()["model_parameters"]
        reply = runner.classify(samples)                         # 16000 numbers
        print(reply["result"]["classification"])

`Runner.start(path, socket_path=...)` starts a runner on a socket and connects to it;
`Runner.connect(socket_path)` connects to a runner that is already waiting. With
`classify(samples, debug=True)` the reply also carries "debug": the features the runner
computed and the scores it printed (not available through `connect`, since a runner
prints its diagnostics on its own standard output).

Only the Python standard library is used, so the module runs anywhere the runner does.
"""

import array
import json
import os
import queue
import shutil
import socket
import subprocess
import sys
import threading
import time
import wave

DEFAULT_RUNNER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                              "build", "flurn-runner")


class RunnerError(Exception):
    """The runner refused a request or could not be reached; the text says why."""


class _StdinTransport:
    """The runner's standard input and output: replies are lines starting with "{", and
    any other line before a reply is the runner's diagnostic output for that request."""

    def __init__(self, process):
        self.process = process
        self._read_line()  # the banner

    def _read_line(self):
        line = self.process.stdout.readline()
        if not line:
            raise RunnerError(f"the runner ended (status {self.process.wait()})")
        return line.decode("utf-8", "replace").rstrip("\n")

    def request(self, text):
        try:
            self.process.stdin.write(text.encode() + b"\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            raise RunnerError(f"the runner ended (status {self.process.wait()})") from None
        diagnostics = []
        while True:
            line = self._read_line()
            if line.startswith("{"):
                return line, diagnostics
            diagnostics.append(line)

    def close(self):
        self.process.stdin.close()


class _SocketTransport:
    """A UNIX stream socket: each reply is a line followed by a NUL byte. Diagnostics come
    from the runner's standard output when this process started the runner."""

    def __init__(self, path, output_lines=None):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.pending = b""
        self.output_lines = output_lines

    def request(self, text):
        self.sock.sendall(text.encode())
        while b"\0" not in self.pending:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RunnerError("the runner closed the connection")
            self.pending += chunk
        reply, self.pending = self.pending.split(b"\0", 1)
        return reply.decode("utf-8", "replace").rstrip("\n"), self._drain()

    def _drain(self):
        lines = []
        if self.output_lines is not None:
            while True:
                try:
                    lines.append(self.output_lines.get_nowait())
                except queue.Empty:
                    break
        return lines

    def wait_for_lines(self, predicate, timeout):
        """More output lines, until `predicate(lines)` holds or `timeout` seconds pass."""
        lines = []
        deadline = time.monotonic() + timeout
        while self.output_lines is not None and not predicate(lines):
            try:
                lines.append(self.output_lines.get(timeout=max(deadline - time.monotonic(), 0)))
            except queue.Empty:
                break
        return lines

    def close(self):
        self.sock.close()


def parse_debug(lines, labels):
    """The features and printed scores in a classify request's debug output, or None."""
    features, scores = None, {}
    for line in lines:
        if line.startswith("Features ("):
            values = line.split("):", 1)[1].split()
            features = [float(v) for v in values]
        elif ":\t" in line:
            label, value = line.split(":\t", 1)
            if label in labels:
                scores[label] = float(value)
    if features is None:
        return None
    return {"features": features, "scores": scores}


def _debug_complete(lines, labels):
    return parse_debug(lines, labels) is not None and \
        len(parse_debug(lines, labels)["scores"]) == len(labels)


class Runner:
    """One conversation with a runner. Use as a context manager, or call close()."""

    def __init__(self, transport, process=None, pump=None):
        self._transport = transport
        self._process = process
        self._pump = pump
        self._next_id = 1
        self.model = None  # the hello reply's model_parameters, once hello has succeeded

    @classmethod
    def start(cls, runner=DEFAULT_RUNNER, socket_path=None, timeout=10.0):
        """Starts a runner executable, on its standard input or on `socket_path`."""
        if not os.access(runner, os.X_OK):
            raise RunnerError(f"no runner executable at {runner}; build it with "
                              "cmake --build build --target flurn-runner")
        if socket_path is None:
            process = subprocess.Popen([runner, "stdin"], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE)
            return cls(_StdinTransport(process), process)
        process = subprocess.Popen([runner, socket_path], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE)
        lines = queue.Queue()
        pump = threading.Thread(target=_pump, args=(process.stdout, lines), daemon=True)
        pump.start()
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = lines.get(timeout=max(deadline - time.monotonic(), 0.01))
            except queue.Empty:
                line = None
            if line is not None and line.startswith("Waiting for connection"):
                break
            if line is None and (process.poll() is not None or time.monotonic() > deadline):
                process.kill()
                raise RunnerError(f"the runner did not open the socket {socket_path}")
            if line is not None and line.startswith("ERR:"):
                process.wait()
                raise RunnerError(f"the runner could not open {socket_path}: {line}")
        transport = _SocketTransport(socket_path, lines)
        transport.wait_for_lines(lambda got: any(g == "Connected" for g in got), timeout)
        return cls(transport, process, pump)

    @classmethod
    def connect(cls, socket_path):
        """Connects to a runner already waiting on `socket_path`."""
        try:
            return cls(_SocketTransport(socket_path))
        except OSError as e:
            raise RunnerError(f"cannot connect to {socket_path}: {e.strerror}") from None

    def request(self, message):
        """Sends one request (a dict; an "id" is added when missing) and returns
        (reply dict, the runner's diagnostic lines for it)."""
        message = dict(message)
        message.setdefault("id", self._next_id)
        self._next_id += 1
        text, diagnostics = self._transport.request(json.dumps(message, separators=(",", ":")))
        try:
            reply = json.loads(text)
        except ValueError:
            raise RunnerError(f"the runner answered something that is not JSON: {text[:200]}")
        return reply, diagnostics

    def hello(self):
        """Says hello; returns the reply and keeps its model_parameters in `model`."""
        reply, _ = self.request({"hello": 1})
        _check(reply)
        self.model = reply["model_parameters"]
        return reply

    def classify(self, samples, debug=False):
        """Classifies one window of raw values; returns the reply. With debug, the reply's
        "debug" member holds the runner's features and printed scores (or None)."""
        reply, diagnostics = self.request({"classify": list(samples), "debug": bool(debug)})
        _check(reply)
        if debug:
            labels = self.model["labels"] if self.model else []
            if isinstance(self._transport, _SocketTransport) and not _debug_complete(diagnostics, labels):
                diagnostics += self._transport.wait_for_lines(
                    lambda got: _debug_complete(diagnostics + got, labels), 10.0)
            reply["debug"] = parse_debug(diagnostics, labels)
        return reply

    def close(self):
        """Ends the conversation; a runner this object started then exits."""
        self._transport.close()
        if self._process is not None:
            try:
                self._process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
            if self._pump is not None:
                self._pump.join()
            self._process.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _pump(stream, lines):
    for raw in iter(stream.readline, b""):
        lines.put(raw.decode("utf-8", "replace").rstrip("\n"))


def _check(reply):
    if not reply.get("success"):
        raise RunnerError(reply.get("error", "the runner refused the request"))


def read_audio(path, rate, channels=1):
    """Samples of a WAV file as int16-range integers, at `rate` Hz with `channels` channels.

    16-bit PCM files that already match are read directly; anything else is converted with
    sox when it is installed, otherwise refused with a RunnerError that says how to convert.
    """
    try:
        with wave.open(path, "rb") as w:
            matches = (w.getframerate(), w.getnchannels(), w.getsampwidth()) == (rate, channels, 2)
            described = f"{w.getframerate()} Hz, {w.getnchannels()} channel(s), {8 * w.getsampwidth()}-bit"
            if matches:
                data = w.readframes(w.getnframes())
                return _int16_list(data), None
    except wave.Error as e:
        described = f"a WAV file the standard reader cannot read ({e})"
    except OSError as e:
        raise RunnerError(f"cannot read {path}: {e.strerror}") from None
    if shutil.which("sox") is None:
        raise RunnerError(f"{path} is {described}, but the model takes {rate} Hz, {channels} "
                          f"channel, 16-bit; install sox to convert it, or convert it with: "
                          f"sox {path} -r {rate} -c {channels} -b 16 converted.wav")
    result = subprocess.run(["sox", "-D", path, "-t", "raw", "-r", str(rate), "-c", str(channels),
                             "-b", "16", "-e", "signed-integer", "-L", "-"],
                            capture_output=True)
    if result.returncode != 0:
        raise RunnerError(f"sox cannot convert {path}: {result.stderr.decode().strip()}")
    return _int16_list(result.stdout), f"converted from {described} with sox"


def _int16_list(data):
    """Little-endian 16-bit samples as a list of ints."""
    samples = array.array("h")
    samples.frombytes(data[: len(data) // 2 * 2])
    if sys.byteorder != "little":
        samples.byteswap()
    return samples.tolist()


def windows(samples, size, hop):
    """(offset, window) pairs covering `samples`: every `hop` values, plus one window that
    ends with the last sample when the hops miss it. A recording shorter than `size` gives
    one window, padded with zeros at the end."""
    if len(samples) <= size:
        yield 0, list(samples) + [0] * (size - len(samples))
        return
    offsets = list(range(0, len(samples) - size + 1, hop))
    if offsets[-1] != len(samples) - size:
        offsets.append(len(samples) - size)
    for off in offsets:
        yield off, samples[off : off + size]
