#!/usr/bin/env python3
"""Writes the graph-model fuzzer's seeds into corpus/: model.json text, a NUL
byte, then the bytes of the one shard. Three small models: a fused convolution
with a relu; float16 and uint8 weights, a prelu, a channel padding, a depthwise
convolution and a 3-D reshape; a fused product with a sigmoid."""
import base64
import json
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def b64(text):
    return base64.b64encode(text.encode()).decode()


def ints(values):
    return {"list": {"i": [str(v) for v in values]}}


def model(nodes, weights, outputs=None):
    m = {"format": "graph-model", "modelTopology": {"node": nodes},
         "weightsManifest": [{"paths": ["w.bin"], "weights": weights}]}
    if outputs:
        m["signature"] = {"outputs": outputs}
    return json.dumps(m, separators=(",", ":")).encode()


def placeholder(name, shape):
    return {"name": name, "op": "Placeholder", "attr": {"dtype": {"type": "DT_FLOAT"},
            "shape": {"shape": {"dim": [{"size": str(d)} for d in shape]}}}}


def const(name, dtype):
    return {"name": name, "op": "Const", "attr": {"dtype": {"type": dtype}}}


def conv(padding, ops, args):
    return {"strides": ints([1, 1, 1, 1]), "dilations": ints([1, 1, 1, 1]), "padding": {"s": b64(padding)},
            "data_format": {"s": b64("NHWC")}, "T": {"type": "DT_FLOAT"},
            "fused_ops": {"list": {"s": [b64(o) for o in ops]}}, "num_args": {"i": str(args)}}


def write(name, text, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(text + b"\0" + data)


os.makedirs(here, exist_ok=True)
write("fused_relu", model(
    [placeholder("x", [1, 4, 4, 1]), const("w", "DT_FLOAT"), const("b", "DT_FLOAT"),
     {"name": "c", "op": "_FusedConv2D", "input": ["x", "w", "b"], "attr": conv("SAME", ["BiasAdd", "Relu"], 1)},
     {"name": "Identity", "op": "Identity", "input": ["c"]}],
    [{"name": "w", "shape": [3, 3, 1, 2], "dtype": "float32"}, {"name": "b", "shape": [2], "dtype": "float32"}],
    {"out": {"name": "Identity:0"}}),
    struct.pack("<18f", *[i / 9 - 1 for i in range(18)]) + struct.pack("<2f", 0.5, -0.5))
write("quantised_prelu_pad", model(
    [placeholder("x", [-1, 4, 4, 2]), const("w", "DT_FLOAT"), const("b", "DT_FLOAT"), const("a", "DT_FLOAT"),
     const("p", "DT_INT32"), const("dw", "DT_FLOAT"), const("db", "DT_FLOAT"), const("s", "DT_INT32"),
     {"name": "c", "op": "_FusedConv2D", "input": ["x", "w", "b", "a"], "attr": conv("VALID", ["BiasAdd", "Prelu"], 2)},
     {"name": "pad", "op": "Pad", "input": ["c", "p", "^x"], "attr": {"T": {"type": "DT_FLOAT"}}},
     {"name": "d", "op": "FusedDepthwiseConv2dNative", "input": ["pad", "dw", "db"],
      "attr": conv("SAME", ["BiasAdd", "Relu6"], 1)},
     {"name": "r", "op": "Reshape", "input": ["d", "s"]},
     {"name": "Identity_1", "op": "Identity", "input": ["r"]}],
    [{"name": "w", "shape": [1, 1, 2, 3], "dtype": "float32",
      "quantization": {"dtype": "float16", "original_dtype": "float32"}},
     {"name": "b", "shape": [3], "dtype": "float32",
      "quantization": {"dtype": "uint8", "scale": 0.01, "min": -1, "original_dtype": "float32"}},
     {"name": "a", "shape": [1, 1, 3], "dtype": "float32"}, {"name": "p", "shape": [4, 2], "dtype": "int32"},
     {"name": "dw", "shape": [3, 3, 5, 1], "dtype": "float32"}, {"name": "db", "shape": [5], "dtype": "float32"},
     {"name": "s", "shape": [3], "dtype": "int32"}],
    {"Identity_1:0": {"name": "Identity_1:0"}}),
    struct.pack("<6e", 0.5, -0.25, 1, 2, -1, 0.125) + bytes([0, 100, 200]) + struct.pack("<3f", 0.1, 0.2, 0.3)
    + struct.pack("<8i", 0, 0, 0, 0, 0, 0, 0, 2) + struct.pack("<45f", *[((i * 7) % 11) / 11 for i in range(45)])
    + struct.pack("<5f", *[0.1] * 5) + struct.pack("<3i", 1, 16, 5))
write("fused_matmul", model(
    [placeholder("x", [1, 1, 1, 4]), const("s", "DT_INT32"), const("w", "DT_FLOAT"), const("b", "DT_FLOAT"),
     {"name": "f", "op": "Reshape", "input": ["x", "s"]},
     {"name": "m", "op": "_FusedMatMul", "input": ["f", "w", "b"],
      "attr": {"transpose_a": {"b": False}, "transpose_b": {"b": False}, "T": {"type": "DT_FLOAT"},
               "fused_ops": {"list": {"s": [b64("BiasAdd"), b64("Sigmoid")]}}, "num_args": {"i": "1"}}}],
    [{"name": "s", "shape": [2], "dtype": "int32"}, {"name": "w", "shape": [4, 3], "dtype": "float32"},
     {"name": "b", "shape": [3], "dtype": "float32"}]),
    struct.pack("<2i", 1, 4) + struct.pack("<12f", *[i / 6 - 1 for i in range(12)]) + struct.pack("<3f", 0, 1, 2))
