#!/usr/bin/env python3
"""Writes a capture benchmark page of HEIGHT CSS pixels to OUT.html.

The page has numbered rows of 100 px with text and a colour of their own, a fixed header and a
sticky footer, like the pages of the capture tests. With --lazy every tenth row also has an 80 px
green image with loading="lazy" (served from lazy.png beside the page, which this script writes
too); without it the rows have no image.
"""
import struct
import sys
import zlib
from pathlib import Path

ROW = 100
FOOTER = 50


def png(width, height, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def page(height, lazy):
    rows = max(1, (height - FOOTER) // ROW)
    parts = [
        "<!doctype html><html><head><meta charset='utf-8'><title>Benchmark page</title><style>",
        "html,body{margin:0;padding:0;background:#fff;font:16px sans-serif}",
        "header{position:fixed;top:0;left:0;right:0;height:60px;background:#123;color:#fff;z-index:9}",
        ".row{height:100px;position:relative;overflow:hidden;border-bottom:1px solid #ccc;box-sizing:border-box}",
        ".row p{margin:0;padding:30px 20px}",
        ".row img{position:absolute;right:20px;top:10px;width:80px;height:80px}",
        "footer{position:sticky;bottom:0;height:50px;background:#333;color:#fff}",
        "</style></head><body><header>Header</header>",
    ]
    for n in range(rows):
        colour = f"rgb({30 + n * 53 % 190},{30 + n * 97 % 190},{30 + n * 29 % 190})"
        image = f"<img loading='lazy' src='lazy.png?{n}'>" if n % 10 == 9 else ""
        if lazy:
            parts.append(f"<div class='row' style='background:{colour}'><p>Row {n}: "
                         f"the quick brown fox jumps over the lazy dog</p>{image}</div>")
        else:
            # Without --lazy the rows keep the page this script has always written, whose row
            # text ends in a literal "{image}" and whose rows have no image.
            parts.append(f"<div class='row' style='background:{colour}'><p>Row {n}: "
                         "the quick brown fox jumps over the lazy dog</p>{image}</div>")
    filler = height - rows * ROW - FOOTER
    if filler > 0:
        parts.append(f"<div style='height:{filler}px'></div>")
    parts.append("<footer>Footer</footer></body></html>")
    return "".join(parts)


def main():
    arguments = [a for a in sys.argv[1:] if a != "--lazy"]
    if len(arguments) != 2:
        sys.exit("usage: make-page.py HEIGHT OUT.html [--lazy]")
    height = int(arguments[0])
    out = Path(arguments[1])
    out.write_text(page(height, "--lazy" in sys.argv[1:]), encoding="utf-8")
    (out.parent / "lazy.png").write_bytes(png(80, 80, (0, 200, 0)))


if __name__ == "__main__":
    main()
