#!/usr/bin/env python3
"""Writes tiny ONNX models for the network-definition tests into a folder."""
import sys

import numpy as np
from onnx import TensorProto, helper, save


def conv_model(path):
    weights = helper.make_tensor("W", TensorProto.FLOAT, [2, 3, 1, 1], np.ones(6, dtype=np.float32).tolist())
    graph = helper.make_graph(
        [helper.make_node("Conv", ["image", "W"], ["features"], name="conv1"),
         helper.make_node("Relu", ["features"], ["scores"])],
        "tiny",
        [helper.make_tensor_value_info("image", TensorProto.FLOAT, ["N", 3, 8, 6]),
         helper.make_tensor_value_info("W", TensorProto.FLOAT, [2, 3, 1, 1])],
        [helper.make_tensor_value_info("scores", TensorProto.FLOAT, [1, 2, 8, 6])],
        [weights])
    save(helper.make_model(graph), path)


def int_input_model(path):
    graph = helper.make_graph(
        [helper.make_node("Relu", ["ids"], ["out"])], "ints",
        [helper.make_tensor_value_info("ids", TensorProto.INT64, [1, 4])],
        [helper.make_tensor_value_info("out", TensorProto.FLOAT, [1, 4])])
    save(helper.make_model(graph), path)


if __name__ == "__main__":
    folder = sys.argv[1]
    conv_model(folder + "/conv.onnx")
    int_input_model(folder + "/ints.onnx")
