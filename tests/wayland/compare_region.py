#!/usr/bin/env python3
"""Compares an exported capture (a 32-bit BMP) with a region of a PNG screenshot, pixel for pixel.

    compare_region.py CAPTURE.bmp SCREEN.png X Y   -> prints "WxH equal" or what differs; exit 1 on a difference
Standard library only: the PNG reader takes the 8-bit RGB/RGBA, non-interlaced files grim writes.
"""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, w = 8, b"", 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and ctype in (2, 6) and interlace == 0, "unsupported PNG"
            bpp = 3 if ctype == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(h):
        f = raw[i]
        line = bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, [[tuple(r[x * bpp:x * bpp + 3]) for x in range(w)] for r in rows]


def read_bmp32(path):
    d = open(path, "rb").read()
    assert d[:2] == b"BM", "not a BMP"
    off = struct.unpack("<I", d[10:14])[0]
    w, h = struct.unpack("<ii", d[18:26])
    bits = struct.unpack("<H", d[28:30])[0]
    assert bits == 32, "not 32-bit"
    top_down = h < 0
    h = abs(h)
    rows = []
    for y in range(h):
        r = d[off + y * w * 4: off + (y + 1) * w * 4]
        rows.append([(r[x * 4 + 2], r[x * 4 + 1], r[x * 4]) for x in range(w)])
    if not top_down:
        rows.reverse()
    return w, h, rows


def main():
    cap, shot, x0, y0 = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    cw, ch, c = read_bmp32(cap)
    sw, sh, s = read_png(shot)
    if x0 + cw > sw or y0 + ch > sh:
        print("%dx%d at %d,%d does not fit the %dx%d screenshot" % (cw, ch, x0, y0, sw, sh))
        return 1
    bad = [(x, y) for y in range(ch) for x in range(cw) if c[y][x] != s[y0 + y][x0 + x]]
    if bad:
        x, y = bad[0]
        print("%dx%d: %d pixels differ, first at %d,%d: %s vs %s" % (cw, ch, len(bad), x, y, c[y][x], s[y0 + y][x0 + x]))
        return 1
    print("%dx%d equal" % (cw, ch))
    return 0


if __name__ == "__main__":
    sys.exit(main())
