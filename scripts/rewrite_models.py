#!/usr/bin/python3
"""Rewrites the PP-OCRv4 detector and recognizer (paddle2onnx exports) into graphs that OpenCV 4.6's
ONNX importer loads and runs at any input size. Same arithmetic, other operators:

detector:   Clip with min/max inputs -> attribute form; Resize (opset 11) -> opset-10 form (X, scales);
            opset 10; biases (Add) and BatchNorms folded into the preceding Conv/ConvTranspose (OpenCV
            would otherwise fuse them anew at every input size change and give empty maps).
recognizer: input declared 1 x 3 x 48 x 320 (any width runs afterwards); the Shape -> Slice -> Concat
            reshape targets replaced by constants using 0 (copy) and -1 (infer); the 5-D attention
            reshape split into three 3-D slices each reshaped to 4-D; LayerNorm's ReduceMean and gamma as
            MatMuls; Squeeze as Reshape; BatchNorms folded; constants as initializers; the classifier
            as a 1 x 1 convolution giving logits, [1, classes, 1, T].
both:       scalar and per-channel Mul/Add after a Conv folded into it; hardswish and the scale and
            shift after it as QinglanHardSwish, and 5 x 5 depthwise convolutions as QinglanDepthwise:
            layers of the services (localservices/ppocr_layers.h) where OpenCV 4.6 is slow.

usage: rewrite_models.py det|rec IN.onnx OUT.onnx
"""
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper


class Graph:
    def __init__(self, model):
        self.model = model
        self.g = model.graph
        self.consts = {}
        for n in self.g.node:
            if n.op_type == "Constant":
                self.consts[n.output[0]] = numpy_helper.to_array(n.attribute[0].t)
        for i in self.g.initializer:
            self.consts[i.name] = numpy_helper.to_array(i)
        self.serial = 0

    def const(self, value, hint):
        self.serial += 1
        name = f"qinglan.{hint}.{self.serial}"
        arr = np.asarray(value)
        self.g.initializer.append(numpy_helper.from_array(arr, name))
        self.consts[name] = arr
        return name

    def consumers(self, name):
        return [n for n in self.g.node if name in n.input]

    def producer(self, name):
        for n in self.g.node:
            if name in n.output:
                return n
        return None

    def rename_input(self, old, new):
        for n in self.g.node:
            for k, i in enumerate(n.input):
                if i == old:
                    n.input[k] = new
        for o in self.g.output:
            if o.name == old:
                o.name = new

    def remove_dead(self):
        needed = {o.name for o in self.g.output}
        keep = []
        for n in reversed(list(self.g.node)):
            if any(o in needed for o in n.output):
                keep.append(n)
                needed.update(i for i in n.input if i)
        keep.reverse()
        del self.g.node[:]
        self.g.node.extend(keep)
        inits = [i for i in self.g.initializer if i.name in needed]
        del self.g.initializer[:]
        self.g.initializer.extend(inits)


def attr(node, name, default=None):
    for a in node.attribute:
        if a.name == name:
            return helper.get_attribute_value(a)
    return default


def set_conv_params(g, conv, weight, bias):
    conv.input[1] = g.const(weight.astype(np.float32), "w")
    if len(conv.input) > 2:
        conv.input[2] = g.const(bias.astype(np.float32), "b")
    else:
        conv.input.append(g.const(bias.astype(np.float32), "b"))


def conv_params(g, conv):
    w = g.consts[conv.input[1]]
    out_axis = 1 if conv.op_type == "ConvTranspose" else 0
    group = attr(conv, "group", 1)
    channels = w.shape[out_axis] * (group if conv.op_type == "ConvTranspose" else 1)
    b = g.consts[conv.input[2]] if len(conv.input) > 2 and conv.input[2] else np.zeros(channels, np.float32)
    return w, b, out_axis, group


def channel_constant(g, name, channels):
    """The value of a constant that broadcasts per channel over NCHW (a scalar or one per channel)."""
    if name not in g.consts:
        return None
    c = g.consts[name].astype(np.float32)
    if c.size == 1:
        return np.full(channels, c.reshape(-1)[0], np.float32)
    if c.size == channels and (c.ndim == 1 and channels == 1 or c.ndim >= 3 and c.shape[-1] * c.shape[-2] == 1):
        return c.reshape(-1)
    return None


def fold_into_conv(g):
    """Multiplies and Adds of a per-channel constant and BatchNorms right after a Conv/ConvTranspose go
    into it."""
    changed = True
    while changed:
        changed = False
        for n in list(g.g.node):
            if n.op_type not in ("Add", "Mul", "BatchNormalization"):
                continue
            data, other = n.input[0], n.input[1] if len(n.input) > 1 else ""
            if n.op_type != "BatchNormalization" and data in g.consts:
                data, other = other, data
            conv = g.producer(data)
            if conv is None or conv.op_type not in ("Conv", "ConvTranspose") or len(g.consumers(conv.output[0])) != 1:
                continue
            if conv.input[1] not in g.consts:
                continue
            w, b, out_axis, group = conv_params(g, conv)
            if conv.op_type == "ConvTranspose" and group != 1:
                continue
            channels = b.shape[0]
            shape = [1] * w.ndim
            shape[out_axis] = -1
            if n.op_type == "Add":
                c = channel_constant(g, other, channels)
                if c is None:
                    continue
                b = b + c
            elif n.op_type == "Mul":
                c = channel_constant(g, other, channels)
                if c is None:
                    continue
                w = w * c.reshape(shape)
                b = b * c
            else:
                scale, shift, mean, var = (g.consts[i] for i in n.input[1:5])
                s = scale / np.sqrt(var + attr(n, "epsilon", 1e-5))
                w = w * s.reshape(shape)
                b = (b - mean) * s + shift
            set_conv_params(g, conv, w, b)
            out = n.output[0]
            g.g.node.remove(n)
            conv.output[0] = out
            changed = True
            break


def scalar(g, name):
    return float(g.consts[name].reshape(-1)[0]) if name in g.consts and g.consts[name].size == 1 else None


def fuse_hardswish(g):
    """x * Clip(x + 3, 0, 6) / 6, and a scalar Mul and Add after it, as one QinglanHardSwish (a layer of
    the services, localservices/ppocr_layers.h): one pass over the tensor where OpenCV makes five."""
    def only_user(name, op):
        users = g.consumers(name)
        return users[0] if len(users) == 1 and users[0].op_type == op else None

    def other(node, name):
        return node.input[1] if node.input[0] == name else node.input[0]

    for add in list(g.g.node):
        if add.op_type != "Add" or scalar(g, add.input[1]) != 3.0:
            continue
        x = add.input[0]
        clip = only_user(add.output[0], "Clip")
        if clip is None or attr(clip, "min") != 0.0 or attr(clip, "max") != 6.0:
            continue
        mul = only_user(clip.output[0], "Mul")
        if mul is None or sorted(mul.input) != sorted([x, clip.output[0]]):
            continue
        div = only_user(mul.output[0], "Div")
        if div is None or scalar(g, div.input[1]) != 6.0:
            continue
        gone, out, scale, shift = [add, clip, mul, div], div.output[0], 1.0, 0.0
        post = only_user(out, "Mul")
        if post is not None and scalar(g, other(post, out)) is not None:
            scale = scalar(g, other(post, out))
            gone.append(post)
            out = post.output[0]
            post = only_user(out, "Add")
            if post is not None and scalar(g, other(post, out)) is not None:
                shift = scalar(g, other(post, out))
                gone.append(post)
                out = post.output[0]
        g.g.node.append(helper.make_node("QinglanHardSwish", [x], [out], scale=scale, shift=shift))
        for n in gone:
            g.g.node.remove(n)
    order_topologically(g)


def depthwise_5x5(g):
    """OpenCV 4.6 runs a depthwise convolution through a scalar loop unless its kernel is 3 x 3: the 5 x 5
    ones (pads 2) become QinglanDepthwise, a layer of the services."""
    for n in list(g.g.node):
        if n.op_type != "Conv" or n.input[1] not in g.consts:
            continue
        w, b, _, group = conv_params(g, n)
        strides = list(attr(n, "strides", [1, 1]))
        if (w.shape[1] != 1 or group != w.shape[0] or tuple(w.shape[2:]) != (5, 5) or
                list(attr(n, "pads", [0, 0, 0, 0])) != [2, 2, 2, 2] or list(attr(n, "dilations", [1, 1])) != [1, 1] or
                any(s not in (1, 2) for s in strides)):
            continue
        g.g.node.append(helper.make_node(
            "QinglanDepthwise", [n.input[0], g.const(w.astype(np.float32), "w"), g.const(b.astype(np.float32), "b")],
            [n.output[0]], strides=strides))
        g.g.node.remove(n)
    order_topologically(g)


SERVICE_LAYERS = ("QinglanDepthwise", "QinglanHardSwish")


def classifier_as_conv(g):
    """The classifier at the end, Reshape [1, C, 1, T] -> [1, C, T], Transpose -> [1, T, C], MatMul by
    [C, classes], Add, Softmax, runs in OpenCV 4.6 as a fully connected layer at a quarter of the speed of
    a 1 x 1 convolution doing the same multiplies, and its transpose and softmax take as long again. It
    becomes that convolution, and the graph ends there: its output is the logits, [1, classes, 1, T]; the
    services take the softmax of each time step themselves."""
    softmax = g.producer(g.g.output[0].name)
    add = g.producer(softmax.input[0]) if softmax is not None and softmax.op_type == "Softmax" else None
    mm = g.producer(add.input[0]) if add is not None and add.op_type == "Add" else None
    trans = g.producer(mm.input[0]) if mm is not None and mm.op_type == "MatMul" else None
    reshape = g.producer(trans.input[0]) if trans is not None and trans.op_type == "Transpose" else None
    if reshape is None or reshape.op_type != "Reshape" or list(attr(trans, "perm", [])) != [0, 2, 1] or \
            mm.input[1] not in g.consts or add.input[1] not in g.consts:
        raise SystemExit("rewrite_models: the recognizer does not end in the classifier expected")
    weight = g.consts[mm.input[1]]
    classes = weight.shape[1]
    out = g.g.output[0]
    g.g.node.append(helper.make_node(
        "Conv", [reshape.input[0], g.const(weight.T.reshape(classes, -1, 1, 1).astype(np.float32), "w"),
                 g.const(g.consts[add.input[1]].reshape(-1).astype(np.float32), "b")], [out.name], kernel_shape=[1, 1]))
    for n in (softmax, add, mm, trans):
        g.g.node.remove(n)
    out.type.tensor_type.shape.Clear()
    out.type.tensor_type.shape.dim.add().dim_value = 1
    out.type.tensor_type.shape.dim.add().dim_value = classes
    out.type.tensor_type.shape.dim.add().dim_value = 1
    out.type.tensor_type.shape.dim.add().dim_param = "steps"
    order_topologically(g)


def rewrite_det(model):
    g = Graph(model)
    for n in g.g.node:
        if n.op_type == "Clip" and len(n.input) > 1:
            lo = float(g.consts[n.input[1]]) if n.input[1] else None
            hi = float(g.consts[n.input[2]]) if len(n.input) > 2 and n.input[2] else None
            del n.input[1:]
            if lo is not None:
                n.attribute.append(helper.make_attribute("min", lo))
            if hi is not None:
                n.attribute.append(helper.make_attribute("max", hi))
        elif n.op_type == "Resize":
            scales = g.consts[n.input[2]].astype(np.float32)
            mode = attr(n, "mode", b"nearest")
            x = n.input[0]
            del n.input[:]
            n.input.extend([x, g.const(scales, "scales")])
            del n.attribute[:]
            n.attribute.append(helper.make_attribute("mode", mode.decode() if isinstance(mode, bytes) else mode))
    fold_into_conv(g)
    fuse_hardswish(g)
    depthwise_5x5(g)
    g.remove_dead()
    del model.opset_import[:]
    model.opset_import.append(helper.make_opsetid("", 10))
    return model


def rewrite_rec(model):
    g = Graph(model)
    dims = g.g.input[0].type.tensor_type.shape.dim
    for d, v in zip(dims, (1, 3, 48, 320)):
        d.Clear()
        d.dim_value = v
    hidden = None
    for n in list(g.g.node):
        if n.op_type != "Reshape":
            continue
        target = g.producer(n.input[1])
        if target is None or target.op_type != "Concat":
            continue
        parts = len(target.input)
        if parts == 5:
            # [B, N, 3 * C] -> [B, N, 3, heads, d] -> transpose (2, 0, 3, 1, 4) -> q, k, v by Slice + Squeeze
            heads, dim = (int(g.consts[g.producer(i).input[0]].reshape(-1)[0]) for i in target.input[3:5])
            hidden = heads * dim
            trans = g.consumers(n.output[0])[0]
            for sl in g.consumers(trans.output[0]):
                k = attr(sl, "starts")[0]
                squeeze = g.consumers(sl.output[0])[0]
                part = f"qinglan.qkv{k}.{squeeze.output[0]}"
                four = part + ".4d"
                g.g.node.extend([
                    helper.make_node("Slice", [n.input[0]], [part], axes=[2], starts=[k * hidden], ends=[(k + 1) * hidden]),
                    helper.make_node("Reshape", [part, g.const(np.array([0, 0, heads, dim], np.int64), "shape")], [four]),
                    helper.make_node("Transpose", [four], [squeeze.output[0]], perm=[0, 2, 1, 3]),
                ])
                g.g.node.remove(squeeze)
                g.g.node.remove(sl)
            g.g.node.remove(trans)
            g.g.node.remove(n)
        elif parts in (2, 3):
            # the flatten of [B, C, 1, W] to [B, C, W], and the heads back to [B, N, C]
            n.input[1] = g.const(np.array([0, 0, -1], np.int64), "shape")
        elif parts == 4:
            # [B, W, C] -> [B, 1, W, C]
            last = int(g.consts[g.producer(target.input[3]).input[0]].reshape(-1)[0])
            n.input[1] = g.const(np.array([0, 1, -1, last], np.int64), "shape")
    # The graph's nodes must stay in topological order: put the new attention nodes where the old were.
    order_topologically(g)
    for n in list(g.g.node):
        if n.op_type == "ReduceMean" and attr(n, "axes") == [-1]:
            width = 120
            n.op_type = "MatMul"
            del n.attribute[:]
            n.input.append(g.const(np.full((width, 1), 1.0 / width, np.float32), "mean"))
        elif n.op_type == "Mul" and len(n.input) == 2 and n.input[1] in g.consts and g.consts[n.input[1]].shape == (120,):
            n.op_type = "MatMul"
            n.input[1] = g.const(np.diag(g.consts[n.input[1]]).astype(np.float32), "gamma")
        elif n.op_type == "Squeeze":
            axes = attr(n, "axes")
            del n.attribute[:]
            if axes == [2]:
                n.op_type = "Reshape"
                n.input.append(g.const(np.array([0, 0, -1], np.int64), "shape"))
    fold_into_conv(g)
    fuse_hardswish(g)
    depthwise_5x5(g)
    classifier_as_conv(g)
    constants_to_initializers(g)
    g.remove_dead()
    return model


def constants_to_initializers(g):
    """OpenCV broadcasts a bias Add over the last axis only when the bias is an initializer."""
    for n in list(g.g.node):
        if n.op_type == "Constant":
            g.g.initializer.append(numpy_helper.from_array(g.consts[n.output[0]], n.output[0]))
            g.g.node.remove(n)


def order_topologically(g):
    available = {i.name for i in g.g.input} | {i.name for i in g.g.initializer} | {""}
    pending = list(g.g.node)
    ordered = []
    while pending:
        progressed = False
        for n in list(pending):
            if all(i in available for i in n.input):
                ordered.append(n)
                available.update(n.output)
                pending.remove(n)
                progressed = True
        if not progressed:
            raise SystemExit("rewrite_models: the graph has a cycle or a missing input")
    del g.g.node[:]
    g.g.node.extend(ordered)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("det", "rec"):
        raise SystemExit(__doc__)
    model = onnx.load(sys.argv[2])
    model = rewrite_det(model) if sys.argv[1] == "det" else rewrite_rec(model)
    # The services' own layers are no ONNX operators: the checker sees them in a domain of their own.
    checked = onnx.ModelProto()
    checked.CopyFrom(model)
    for n in checked.graph.node:
        if n.op_type in SERVICE_LAYERS:
            n.domain = "qinglan"
    checked.opset_import.append(helper.make_opsetid("qinglan", 1))
    onnx.checker.check_model(checked)
    onnx.save(model, sys.argv[3])


if __name__ == "__main__":
    main()
