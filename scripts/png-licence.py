#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Writes the project's licence into PNG images, as a tEXt chunk after the
# header chunk, where licensecheck finds it; an image that has it already is
# left as it is.  For the plots copied into docs/:
#   scripts/png-licence.py docs/accuracy.png docs/bench.png
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
TEXT = b"Copyright\x00SPDX-License-Identifier: MIT"


def chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def with_licence(image: bytes, name: str) -> bytes:
    if not image.startswith(SIGNATURE) or image[12:16] != b"IHDR":
        sys.exit(f"{name}: not a PNG image")
    if TEXT in image:
        return image
    header_end = 8 + 12 + struct.unpack(">I", image[8:12])[0]
    return image[:header_end] + chunk(b"tEXt", TEXT) + image[header_end:]


for path in sys.argv[1:]:
    with open(path, "rb") as f:
        image = f.read()
    stamped = with_licence(image, path)
    if stamped != image:
        with open(path, "wb") as f:
            f.write(stamped)
