#!/usr/bin/env python3
"""html_page_check.py PAGE SHOT [WIDTH HEIGHT]: the HTML report as tidy and a
real browser take it.

tidy must find no error; headless chromium draws the page into SHOT (a PNG)
and dumps its DOM (into SHOT.dom). Prints one line of counts from the DOM and the drawing:
  bars=N cells=N barcolumns=N heatpixels=N badimages=N overall=N licence=N
  unused=N scripts=N boxes=N drawn=N
bars: the values in the daily charts' titles; cells: the busy hours in the
heat maps' titles; barcolumns and heatpixels: the days and hours the charts'
pictures draw; badimages: pictures not of a pixel per day (daily) or per
day and hour (heat map); boxes: the charts' frames found in the screenshot;
drawn: those with pixels other than white inside. Exit 77 (skip) where
chromium or tidy is missing.
"""
import base64
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib


def browser():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def read_png(path):
    """Width, height and rows of RGB(A) tuples of an 8-bit, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat = 8, b""
    width = height = depth = ctype = 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or ctype not in (2, 6) or interlace:
                raise ValueError("unexpected PNG form")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = 3 if ctype == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    at = 0
    for _ in range(height):
        filt = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if filt == 1:
                line[i] = (line[i] + a) & 255
            elif filt == 2:
                line[i] = (line[i] + b) & 255
            elif filt == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif filt == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, bpp, rows


def indexed_png(data):
    """Width, height and palette indices of a 4-bit indexed PNG, rows unfiltered."""
    pos, idat = 8, b""
    width = height = 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, ctype = struct.unpack(">IIBB", body[:10])
            if depth != 4 or ctype != 3:
                raise ValueError("unexpected picture form")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride = zlib.decompress(idat), (width + 1) // 2
    pixels = []
    for y in range(height):
        row = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        if row[0] != 0:
            raise ValueError("a filtered row")
        pixels.append([(row[1 + x // 2] >> (4 if x % 2 == 0 else 0)) & 15 for x in range(width)])
    return width, height, pixels


def chart_figures(dom):
    """Counts of the charts' titles and pictures."""
    out = {"bars": 0, "cells": 0, "barcolumns": 0, "heatpixels": 0, "badimages": 0}
    for svg in re.findall(r'<svg class="chart daily".*?</svg>', dom, re.S):
        values = re.search(r"their number: (.*?)</title>", svg, re.S).group(1).split()
        out["bars"] += len(values)
        m = re.search(r'href="data:image/png;base64,([^"]*)"', svg)
        if not m:
            continue
        width, height, pixels = indexed_png(base64.b64decode(m.group(1)))
        if width % len(values):
            out["badimages"] += 1
        out["barcolumns"] += sum(1 for x in range(width) if any(row[x] for row in pixels))
    for svg in re.findall(r'<svg class="chart heat".*?</svg>', dom, re.S):
        rows = re.search(r"semicolons: (.*?)</title>", svg, re.S).group(1).split(";")
        out["cells"] += sum(1 for row in rows for v in row.split() if v != "0")
        m = re.search(r'href="data:image/png;base64,([^"]*)"', svg)
        if not m:
            continue
        width, height, pixels = indexed_png(base64.b64decode(m.group(1)))
        if (width, height) != (24, len(rows)):
            out["badimages"] += 1
        out["heatpixels"] += sum(1 for row in pixels for v in row if v)
    return out


def chart_boxes(width, height, bpp, rows):
    """Frames drawn in #ccc (the charts' border): pairs of long grey lines."""
    frame = (204, 204, 204)
    lines = []
    for y in range(height):
        row = rows[y]
        x = 0
        while x < width:
            if tuple(row[x * bpp:x * bpp + 3]) == frame:
                start = x
                while x < width and tuple(row[x * bpp:x * bpp + 3]) == frame:
                    x += 1
                if x - start >= 200:
                    lines.append((y, start, x))
            else:
                x += 1
    boxes, open_ = [], {}
    for y, x0, x1 in lines:
        key = (x0, x1)
        if key in open_ and y - open_[key] > 2:
            boxes.append((x0, open_.pop(key), x1, y))
        elif key not in open_:
            open_[key] = y
        else:
            open_[key] = y  # a line two pixels thick
    return boxes


def drawn(box, bpp, rows):
    x0, y0, x1, y1 = box
    for y in range(y0 + 2, y1 - 1):
        row = rows[y]
        for x in range(x0 + 2, x1 - 2):
            if tuple(row[x * bpp:x * bpp + 3]) != (255, 255, 255):
                return True
    return False


def main():
    if len(sys.argv) not in (3, 5):
        print(__doc__, file=sys.stderr)
        return 2
    page, shot = sys.argv[1], sys.argv[2]
    size = f"{sys.argv[3]},{sys.argv[4]}" if len(sys.argv) == 5 else "1200,4000"
    exe = browser()
    if not exe or not shutil.which("tidy"):
        print("SKIPPED: chromium or tidy is not installed (scripts/setup.sh installs them)")
        return 77
    tidy = subprocess.run(["tidy", "-q", "-e", page], capture_output=True, text=True)
    if tidy.returncode >= 2:
        print("tidy found errors:\n" + tidy.stderr)
        return 1
    with tempfile.TemporaryDirectory() as profile:
        common = [exe, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                  "--user-data-dir=" + profile, "--force-device-scale-factor=1"]
        url = "file://" + page
        dom = subprocess.run(common + ["--dump-dom", url], capture_output=True, text=True, timeout=120).stdout
        with open(shot + ".dom", "w") as f:
            f.write(dom)
        subprocess.run(common + ["--screenshot=" + shot, "--window-size=" + size, url],
                       capture_output=True, timeout=120, check=True)

    def section(name):
        m = re.search(r'<table class="' + name + r'">.*?<tbody>(.*?)</tbody>', dom, re.S)
        if not m:
            return 0
        body = m.group(1)
        return 0 if 'colspan=' in body else body.count("<tr>")

    counts = chart_figures(dom)
    counts.update({
        "overall": section("overall"),
        "licence": section("licence"),
        "unused": section("unused"),
        "scripts": len(re.findall(r"<script", dom, re.I)),
    })
    width, height, bpp, rows = read_png(shot)
    boxes = chart_boxes(width, height, bpp, rows)
    counts["boxes"] = len(boxes)
    counts["drawn"] = sum(1 for b in boxes if drawn(b, bpp, rows))
    print(" ".join(f"{k}={v}" for k, v in counts.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
