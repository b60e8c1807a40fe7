#!/usr/bin/python3
"""Writes the two small graphs of the ONNX Runtime layer's tests (python3-onnx):
  affine.onnx  y = 2x + 1 over x [N, 3, H, W] (N, H, W free): values and shapes through, exactly;
  matrix.onnx  y = 2x over x [N, 4]: a graph whose input the layer does not take.
usage: make_graphs.py [FOLDER]"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def save(name, input_shape, output_shape, nodes, inits, folder):
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, input_shape)
    y = helper.make_tensor_value_info("y", TensorProto.FLOAT, output_shape)
    graph = helper.make_graph(nodes, name, [x], [y], [numpy_helper.from_array(v, k) for k, v in inits.items()])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="qinglan tests")
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(folder, name + ".onnx"))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    two, one = np.array(2, np.float32), np.array(1, np.float32)
    save("affine", ["n", 3, "h", "w"], ["n", 3, "h", "w"],
         [helper.make_node("Mul", ["x", "two"], ["twice"]), helper.make_node("Add", ["twice", "one"], ["y"])],
         {"two": two, "one": one}, folder)
    save("matrix", ["n", 4], ["n", 4], [helper.make_node("Mul", ["x", "two"], ["y"])], {"two": two}, folder)


if __name__ == "__main__":
    main()
