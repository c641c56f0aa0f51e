#!/usr/bin/env python3
"""Writes res/patch.ico: the installer's 32x32 icon, one 32-bit fully opaque image.

The picture is a blue tile with a white arrow pointing down into a tray: "install into".
The image is 4,264 bytes: a 40-byte BITMAPINFOHEADER (height 64 for colour and mask),
4,096 bytes of bottom-up BGRA pixels with every alpha 255, and a 128-byte AND mask of zeros.
Run it again after changing the drawing; the output is committed.
"""
import pathlib
import struct

SIZE = 32


def pixel(x: int, y: int) -> tuple:
    """Colour (r, g, b) of the pixel at column x, row y, row 0 at the top."""
    # Tile: a vertical gradient with a one-pixel darker frame.
    if x in (0, SIZE - 1) or y in (0, SIZE - 1):
        return (16, 48, 112)
    t = y / (SIZE - 1)
    background = (int(58 - 28 * t), int(132 - 52 * t), int(222 - 62 * t))

    white = (255, 255, 255)
    # Arrow shaft and head, centred on the columns 15 and 16.
    if 13 <= x <= 18 and 4 <= y <= 13:
        return white
    if 14 <= y <= 21 and abs(x - 15.5) <= 21.5 - y:
        return white
    # Tray: a bottom bar with two raised sides.
    if 24 <= y <= 26 and 5 <= x <= 26:
        return (235, 242, 250)
    if 19 <= y <= 23 and (5 <= x <= 7 or 24 <= x <= 26):
        return (235, 242, 250)
    return background


def image() -> bytes:
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(SIZE)):  # bottom-up
        rows.append(b"".join(struct.pack("BBBB", b, g, r, 255) for r, g, b in (pixel(x, y) for x in range(SIZE))))
    mask = bytes(SIZE * SIZE // 8)
    return header + b"".join(rows) + mask


def main() -> None:
    data = image()
    assert len(data) == 4264
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(data), 22)
    out = pathlib.Path(__file__).resolve().parent / "patch.ico"
    out.write_bytes(directory + data)


if __name__ == "__main__":
    main()
