#!/usr/bin/env python3
"""make_ico.py OUTPUT.ico IMAGE.png...

Writes an icon file whose entries are the given PNG images, each stored as PNG (as Windows
takes them since Vista), in the order given. Sizes are read from each PNG's header."""
import os
import struct
import sys


def png_size(data, name):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit(f"make_ico.py: {name} is not a PNG file")
    return struct.unpack(">II", data[16:24])


def main():
    output, *images = sys.argv[1:]
    blobs = []
    for name in images:
        with open(name, "rb") as source:
            data = source.read()
        width, height = png_size(data, name)
        if width > 256 or height > 256:
            sys.exit(f"make_ico.py: {name} is larger than 256 pixels")
        blobs.append((width, height, data))
    header = struct.pack("<HHH", 0, 1, len(blobs))
    offset = len(header) + 16 * len(blobs)
    entries = b""
    for width, height, data in blobs:
        # 256 is written as 0; 32 bits per pixel, no palette.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(output + ".tmp", "wb") as out:
        out.write(header + entries + b"".join(data for _, _, data in blobs))
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()
