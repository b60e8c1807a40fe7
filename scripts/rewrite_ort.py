#!/usr/bin/python3
"""Rewrites the PP-OCRv4 detector and recognizer (paddle2onnx exports) for ONNX Runtime: standard
operators only, the same inputs, outputs and opsets, the same arithmetic in fewer and simpler nodes.

both:  BatchNorms, and the Mul and Add of a per-channel constant right after a Conv/ConvTranspose, folded
       into it (scripts/rewrite_models.py's folding); hardswish, written out in the exports as
       x * Clip(x + 3, 0, 6) / 6, becomes x * HardSigmoid(x) (alpha 1/6, beta 1/2), which ONNX Runtime runs
       in its blocked channel layout from one convolution to the next instead of converting back and
       forth around each Add, Clip and Div.
The recognizer keeps its symbolic width and its softmax, the detector its probability map: the rewritten
graphs answer as the originals do (tests/localservices/onnx_runtime_test.cpp compares them).

usage: rewrite_ort.py IN.onnx OUT.onnx
"""
import os
import sys

import numpy as np
import onnx
from onnx import helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rewrite_models import Graph, fold_into_conv, order_topologically, scalar  # noqa: E402


def clip_bounds(g, clip):
    """The (min, max) of a Clip, given as attributes (opset < 11) or as constant inputs."""
    lo = hi = None
    for a in clip.attribute:
        if a.name == "min":
            lo = a.f
        elif a.name == "max":
            hi = a.f
    if len(clip.input) > 1 and clip.input[1]:
        lo = scalar(g, clip.input[1])
    if len(clip.input) > 2 and clip.input[2]:
        hi = scalar(g, clip.input[2])
    return lo, hi


def hardswish_as_hardsigmoid(g):
    """x * Clip(x + 3, 0, 6) / 6 -> x * HardSigmoid(x, alpha = 1/6, beta = 1/2)."""
    def only_user(name, op):
        users = g.consumers(name)
        return users[0] if len(users) == 1 and users[0].op_type == op else None

    count = 0
    for add in list(g.g.node):
        if add.op_type != "Add" or len(add.input) != 2 or scalar(g, add.input[1]) != 3.0:
            continue
        x = add.input[0]
        clip = only_user(add.output[0], "Clip")
        if clip is None or clip_bounds(g, clip) != (0.0, 6.0):
            continue
        mul = only_user(clip.output[0], "Mul")
        if mul is None or sorted(mul.input) != sorted([x, clip.output[0]]):
            continue
        div = only_user(mul.output[0], "Div")
        if div is None or scalar(g, div.input[1]) != 6.0:
            continue
        gate = f"qinglan.hardsigmoid.{count}"
        g.g.node.extend([
            helper.make_node("HardSigmoid", [x], [gate], alpha=1.0 / 6.0, beta=0.5),
            helper.make_node("Mul", [x, gate], [div.output[0]]),
        ])
        for n in (add, clip, mul, div):
            g.g.node.remove(n)
        count += 1
    order_topologically(g)
    return count


def remove_unused(g):
    """Constants and initializers nothing reads any more (the folded BatchNorms' parameters)."""
    needed = {o.name for o in g.g.output}
    for n in g.g.node:
        needed.update(n.input)
    for n in list(g.g.node):
        if n.op_type == "Constant" and n.output[0] not in needed:
            g.g.node.remove(n)
    inits = [i for i in g.g.initializer if i.name in needed]
    del g.g.initializer[:]
    g.g.initializer.extend(inits)


def rewrite(model):
    g = Graph(model)
    before = sum(1 for n in g.g.node if n.op_type == "BatchNormalization")
    fold_into_conv(g)
    left = sum(1 for n in g.g.node if n.op_type == "BatchNormalization")
    if before and left == before:
        raise SystemExit("rewrite_ort: no BatchNormalization could be folded; is this a PP-OCR graph?")
    if hardswish_as_hardsigmoid(g) == 0:
        raise SystemExit("rewrite_ort: no hardswish found; is this a PP-OCR graph?")
    remove_unused(g)
    return model


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    model = rewrite(onnx.load(sys.argv[1]))
    onnx.checker.check_model(model)
    onnx.save(model, sys.argv[2])


if __name__ == "__main__":
    main()
