#!/usr/bin/env python3
"""Writes the keyword network as a TensorFlow Lite flatbuffer.

The network: RESHAPE [1,6435] -> [1,1,99,65], CONV_2D 8 x (1x3) SAME + RELU, RESHAPE,
MAX_POOL_2D 2x1 stride 2x1 SAME, RESHAPE, CONV_2D 16 x (1x3) SAME + RELU, RESHAPE,
MAX_POOL_2D, RESHAPE [-1,400], FULLY_CONNECTED 5, SOFTMAX (beta 1).

The weights come from a numpy .npz with float32 arrays in TensorFlow Lite layouts:
conv1_filter [8,1,3,65], conv1_bias [8], conv2_filter [16,1,3,8], conv2_bias [16],
fc_weights [5,400], fc_bias [5]; or, with --random-seed, from a seeded He initialisation.
The same weights always give the same bytes.
"""

import argparse
import sys

import flatbuffers
import numpy as np

WEIGHT_SHAPES = {
    "conv1_filter": (8, 1, 3, 65),
    "conv1_bias": (8,),
    "conv2_filter": (16, 1, 3, 8),
    "conv2_bias": (16,),
    "fc_weights": (5, 400),
    "fc_bias": (5,),
}

# Schema constants (version 3 files).
FLOAT32, INT32 = 0, 2
RESHAPE, CONV_2D, MAX_POOL_2D, FULLY_CONNECTED, SOFTMAX = 22, 3, 17, 9, 25
OPTIONS_CONV_2D, OPTIONS_POOL_2D, OPTIONS_FULLY_CONNECTED = 1, 5, 8
OPTIONS_SOFTMAX, OPTIONS_RESHAPE = 9, 17
ACTIVATION_RELU = 1
MIN_RUNTIME_VERSION = b"1.5.0".ljust(16, b"\0")


def random_weights(seed):
    """He-initialised filters and weights, small uniform biases."""
    rng = np.random.default_rng(seed)
    weights = {}
    for name, shape in WEIGHT_SHAPES.items():
        if name.endswith("bias"):
            weights[name] = rng.uniform(-0.1, 0.1, shape).astype(np.float32)
        else:
            fan_in = int(np.prod(shape[1:]))
            weights[name] = (rng.standard_normal(shape) * np.sqrt(2.0 / fan_in)).astype(np.float32)
    return weights


def load_weights(path):
    with np.load(path) as npz:
        weights = {}
        for name, shape in WEIGHT_SHAPES.items():
            if name not in npz:
                raise ValueError(f"{path}: {name} is missing")
            array = npz[name]
            if array.shape != shape or array.dtype != np.float32:
                raise ValueError(f"{path}: {name} is {array.dtype} {list(array.shape)}, "
                                 f"float32 {list(shape)} expected")
            if not np.all(np.isfinite(array)):
                raise ValueError(f"{path}: {name} holds values that are not finite")
            weights[name] = array
        return weights


def int32_constant(values):
    return np.asarray(values, dtype="<i4")


def graph_tensors(w):
    """(name, shape, type, constant payload or None) in tensor order."""
    f32 = lambda a: np.ascontiguousarray(a, dtype="<f4")
    return [
        ("reshape_input", [1, 6435], FLOAT32, None),
        ("sequential/reshape/Reshape/shape", [4], INT32, int32_constant([1, 1, 99, 65])),
        ("sequential/reshape/Reshape", [1, 1, 99, 65], FLOAT32, None),
        ("sequential/conv1/filter", [8, 1, 3, 65], FLOAT32, f32(w["conv1_filter"])),
        ("sequential/conv1/bias", [8], FLOAT32, f32(w["conv1_bias"])),
        ("sequential/conv1/Relu", [1, 1, 99, 8], FLOAT32, None),
        ("sequential/pool1/shape", [4], INT32, int32_constant([1, 99, 1, 8])),
        ("sequential/pool1/ExpandDims", [1, 99, 1, 8], FLOAT32, None),
        ("sequential/pool1/MaxPool", [1, 50, 1, 8], FLOAT32, None),
        ("sequential/pool1/Squeeze/shape", [4], INT32, int32_constant([1, 1, 50, 8])),
        ("sequential/pool1/Squeeze", [1, 1, 50, 8], FLOAT32, None),
        ("sequential/conv2/filter", [16, 1, 3, 8], FLOAT32, f32(w["conv2_filter"])),
        ("sequential/conv2/bias", [16], FLOAT32, f32(w["conv2_bias"])),
        ("sequential/conv2/Relu", [1, 1, 50, 16], FLOAT32, None),
        ("sequential/pool2/shape", [4], INT32, int32_constant([1, 50, 1, 16])),
        ("sequential/pool2/ExpandDims", [1, 50, 1, 16], FLOAT32, None),
        ("sequential/pool2/MaxPool", [1, 25, 1, 16], FLOAT32, None),
        ("sequential/flatten/Const", [2], INT32, int32_constant([-1, 400])),
        ("sequential/flatten/Reshape", [1, 400], FLOAT32, None),
        ("sequential/dense/weights", [5, 400], FLOAT32, f32(w["fc_weights"])),
        ("sequential/dense/bias", [5], FLOAT32, f32(w["fc_bias"])),
        ("sequential/dense/BiasAdd", [1, 5], FLOAT32, None),
        ("Identity", [1, 5], FLOAT32, None),
    ]


# (operator code, inputs, outputs, options kind, options)
GRAPH_OPERATORS = [
    (RESHAPE, [0, 1], [2], OPTIONS_RESHAPE, [1, 1, 99, 65]),
    (CONV_2D, [2, 3, 4], [5], OPTIONS_CONV_2D, None),
    (RESHAPE, [5, 6], [7], OPTIONS_RESHAPE, [1, 99, 1, 8]),
    (MAX_POOL_2D, [7], [8], OPTIONS_POOL_2D, None),
    (RESHAPE, [8, 9], [10], OPTIONS_RESHAPE, [1, 1, 50, 8]),
    (CONV_2D, [10, 11, 12], [13], OPTIONS_CONV_2D, None),
    (RESHAPE, [13, 14], [15], OPTIONS_RESHAPE, [1, 50, 1, 16]),
    (MAX_POOL_2D, [15], [16], OPTIONS_POOL_2D, None),
    (RESHAPE, [16, 17], [18], OPTIONS_RESHAPE, [-1, 400]),
    (FULLY_CONNECTED, [18, 19, 20], [21], OPTIONS_FULLY_CONNECTED, None),
    (SOFTMAX, [21], [22], OPTIONS_SOFTMAX, None),
]
OPERATOR_CODES = [RESHAPE, CONV_2D, MAX_POOL_2D, FULLY_CONNECTED, SOFTMAX]


def int32_vector(b, values):
    b.StartVector(4, len(values), 4)
    for v in reversed(values):
        b.PrependInt32(v)
    return b.EndVector()


def offset_vector(b, offsets):
    b.StartVector(4, len(offsets), 4)
    for o in reversed(offsets):
        b.PrependUOffsetTRelative(o)
    return b.EndVector()


def buffer_table(b, payload):
    data = None
    if payload:
        # Payloads are 16-byte aligned so that a reader can use them in place.
        b.StartVector(1, len(payload), 16)
        b.head = b.Head() - len(payload)
        b.Bytes[b.Head():b.Head() + len(payload)] = payload
        data = b.EndVector()
    b.StartObject(3)
    if data is not None:
        b.PrependUOffsetTRelativeSlot(0, data, 0)
    return b.EndObject()


def options_table(b, kind, value):
    if kind == OPTIONS_RESHAPE:
        new_shape = int32_vector(b, value)
        b.StartObject(1)
        b.PrependUOffsetTRelativeSlot(0, new_shape, 0)
    elif kind == OPTIONS_CONV_2D:
        b.StartObject(6)
        b.PrependInt32Slot(1, 1, 0)  # stride_w; padding SAME and dilations 1 are defaults
        b.PrependInt32Slot(2, 1, 0)  # stride_h
        b.PrependInt8Slot(3, ACTIVATION_RELU, 0)
    elif kind == OPTIONS_POOL_2D:
        b.StartObject(6)
        b.PrependInt32Slot(1, 1, 0)  # stride_w
        b.PrependInt32Slot(2, 2, 0)  # stride_h
        b.PrependInt32Slot(3, 1, 0)  # filter_width
        b.PrependInt32Slot(4, 2, 0)  # filter_height
    elif kind == OPTIONS_FULLY_CONNECTED:
        b.StartObject(4)  # no activation, default weights format, keep_num_dims false
    elif kind == OPTIONS_SOFTMAX:
        b.StartObject(1)
        b.PrependFloat32Slot(0, 1.0, 0.0)
    return b.EndObject()


def build_model(weights):
    b = flatbuffers.Builder(32 * 1024)
    tensors = graph_tensors(weights)

    # Buffer 0 is the empty sentinel, tensor i owns buffer i + 1, the last one holds the
    # minimum runtime version.
    payloads = [None] + [None if t[3] is None else t[3].tobytes() for t in tensors]
    payloads.append(MIN_RUNTIME_VERSION)
    buffers = [buffer_table(b, p) for p in reversed(payloads)][::-1]

    tensor_tables = []
    for index, (name, shape, dtype, _) in enumerate(tensors):
        name_offset = b.CreateString(name)
        shape_offset = int32_vector(b, shape)
        b.StartObject(4)
        b.PrependUOffsetTRelativeSlot(0, shape_offset, 0)
        b.PrependInt8Slot(1, dtype, FLOAT32)
        b.PrependUint32Slot(2, index + 1, 0)
        b.PrependUOffsetTRelativeSlot(3, name_offset, 0)
        tensor_tables.append(b.EndObject())

    operator_tables = []
    for code, inputs, outputs, kind, value in GRAPH_OPERATORS:
        options = options_table(b, kind, value)
        inputs_offset = int32_vector(b, inputs)
        outputs_offset = int32_vector(b, outputs)
        b.StartObject(5)
        b.PrependUint32Slot(0, OPERATOR_CODES.index(code), 0)
        b.PrependUOffsetTRelativeSlot(1, inputs_offset, 0)
        b.PrependUOffsetTRelativeSlot(2, outputs_offset, 0)
        b.PrependUint8Slot(3, kind, 0)
        b.PrependUOffsetTRelativeSlot(4, options, 0)
        operator_tables.append(b.EndObject())

    subgraph_name = b.CreateString("main")
    tensors_offset = offset_vector(b, tensor_tables)
    inputs_offset = int32_vector(b, [0])
    outputs_offset = int32_vector(b, [len(tensors) - 1])
    operators_offset = offset_vector(b, operator_tables)
    b.StartObject(5)
    b.PrependUOffsetTRelativeSlot(0, tensors_offset, 0)
    b.PrependUOffsetTRelativeSlot(1, inputs_offset, 0)
    b.PrependUOffsetTRelativeSlot(2, outputs_offset, 0)
    b.PrependUOffsetTRelativeSlot(3, operators_offset, 0)
    b.PrependUOffsetTRelativeSlot(4, subgraph_name, 0)
    subgraph = b.EndObject()

    code_tables = []
    for code in OPERATOR_CODES:
        b.StartObject(4)
        b.PrependInt8Slot(0, code, 0)  # deprecated_builtin_code
        b.PrependInt32Slot(2, 1, 1)  # version 1 is the default
        b.PrependInt32Slot(3, code, 0)  # builtin_code
        code_tables.append(b.EndObject())

    metadata_name = b.CreateString("min_runtime_version")
    b.StartObject(2)
    b.PrependUOffsetTRelativeSlot(0, metadata_name, 0)
    b.PrependUint32Slot(1, len(payloads) - 1, 0)
    metadata = b.EndObject()

    description = b.CreateString("MLIR Converted.")
    codes_offset = offset_vector(b, code_tables)
    subgraphs_offset = offset_vector(b, [subgraph])
    buffers_offset = offset_vector(b, buffers)
    metadata_offset = offset_vector(b, [metadata])
    b.StartObject(7)
    b.PrependUint32Slot(0, 3, 0)
    b.PrependUOffsetTRelativeSlot(1, codes_offset, 0)
    b.PrependUOffsetTRelativeSlot(2, subgraphs_offset, 0)
    b.PrependUOffsetTRelativeSlot(3, description, 0)
    b.PrependUOffsetTRelativeSlot(4, buffers_offset, 0)
    b.PrependUOffsetTRelativeSlot(6, metadata_offset, 0)
    root = b.EndObject()
    b.Finish(root, file_identifier=b"TFL3")
    return bytes(b.Output())


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--weights", metavar="W.npz", help="weights file to export")
    source.add_argument("--random-seed", type=int, metavar="N",
                        help="export seeded random (untrained) weights instead")
    parser.add_argument("--output", required=True, metavar="OUT.tflite",
                        help="where to write the model")
    args = parser.parse_args()
    try:
        weights = load_weights(args.weights) if args.weights else random_weights(args.random_seed)
    except (OSError, ValueError) as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    model = build_model(weights)
    with open(args.output, "wb") as f:
        f.write(model)
    print(f"wrote {args.output}: {len(model)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
