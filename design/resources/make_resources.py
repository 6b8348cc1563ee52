#!/usr/bin/env python3
"""Writes the package's binary resources into this folder: the palette pictures, the icon, the version
block and the package description. Run it after changing a picture or the package's contents; the
outputs are kept under version control and embedded into the package by the build.

    python3 design/resources/make_resources.py
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# The 16 colours of the standard palette: index -> (r, g, b).
PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
           (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
           (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER, GRAY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(16)


class Picture:
    def __init__(self, size, background):
        self.size = size
        self.pixels = [[background] * size for _ in range(size)]

    def put(self, x, y, colour):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.pixels[y][x] = colour

    def line(self, x0, y0, x1, y1, colour):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.put(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), colour)

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, colour)

    def dib(self, mask_rows=False):
        """BITMAPINFOHEADER, palette and 4-bit rows bottom-up; with mask_rows an icon image (AND mask)."""
        n = self.size
        stride = ((n * 4 + 31) // 32) * 4
        rows = b""
        for y in reversed(range(n)):
            row = bytearray(stride)
            for x in range(n):
                row[x // 2] |= self.pixels[y][x] << (4 if x % 2 == 0 else 0)
            rows += bytes(row)
        mask = b""
        if mask_rows:
            mask = bytes(((n + 31) // 32) * 4 * n)  # every pixel opaque
        header = struct.pack("<IiiHHIIiiII", 40, n, n * 2 if mask_rows else n, 1, 4, 0, len(rows) + len(mask),
                             0, 0, 16, 0)
        palette = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
        return header + palette + rows + mask


def bmp_file(picture):
    dib = picture.dib()
    offset = 14 + 40 + 64
    return b"BM" + struct.pack("<IHHI", 14 + len(dib), 0, 0, offset) + dib


def ico_file(picture):
    image = picture.dib(mask_rows=True)
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 16, 0, 1, 4, len(image), 22) + image


def axes(p, left, bottom, right, top):
    p.line(left, top, left, bottom, BLACK)
    p.line(left, bottom, right, bottom, BLACK)
    p.put(left - 1, top + 1, BLACK)
    p.put(left + 1, top + 1, BLACK)
    p.put(right - 1, bottom - 1, BLACK)
    p.put(right - 1, bottom + 1, BLACK)


def low_pass_picture():
    # An amplitude response: flat pass band, then the roll-off past the cut-off (red, dashed).
    p = Picture(24, SILVER)
    axes(p, 3, 20, 21, 2)
    for y in range(4, 20, 2):
        p.put(12, y, RED)
    for x in range(4, 21):
        if x <= 11:
            y = 6
        else:
            t = min((x - 11) / 8, 1.0)
            y = round(6 + 13 * (1 - math.cos(math.pi * t)) / 2)
        p.put(x, y, BLUE)
        p.put(x, y - 1, NAVY)
    return p


def kalman_picture():
    # Noisy samples (red) and the estimate that follows them (green).
    p = Picture(24, SILVER)
    axes(p, 3, 20, 21, 2)
    noise = [3, -2, 2, -3, 1, 3, -2, 2, -1]
    prev = None
    for i, x in enumerate(range(5, 22, 2)):
        trend = 17 - (x - 5) * 0.6
        sample = round(trend + noise[i])
        p.rect(x, sample, x, sample + 1, RED)
    for x in range(4, 22):
        y = round(17 - (x - 5) * 0.6 + 0.8 * math.sin(x / 2.5))
        if prev is not None:
            p.line(x - 1, prev, x, y, GREEN)
        prev = y
    return p


def main_icon():
    # A noisy wave (aqua) and the clean wave the package recovers from it (yellow) on navy.
    p = Picture(32, NAVY)
    p.line(0, 0, 31, 0, BLACK)
    p.line(0, 31, 31, 31, BLACK)
    p.line(0, 0, 0, 31, BLACK)
    p.line(31, 0, 31, 31, BLACK)
    wobble = [0, 3, -2, 4, -3, 2, -4, 1]
    prev = None
    for x in range(2, 30):
        y = round(16 - 9 * math.sin((x - 2) / 28 * 2 * math.pi) + wobble[x % 8] * 0.6)
        if prev is not None:
            p.line(x - 1, prev, x, y, AQUA)
        prev = y
    prev = None
    for x in range(2, 30):
        y = round(16 - 9 * math.sin((x - 2) / 28 * 2 * math.pi))
        if prev is not None:
            p.line(x - 1, prev, x, y, YELLOW)
            p.line(x - 1, prev + 1, x, y + 1, YELLOW)
        prev = y
    return p


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def version_node(key, value=b"", value_length=0, text=False, children=b""):
    # wLength, wValueLength, wType, key, padding, value, padding, children
    body = struct.pack("<HHH", 0, value_length, 1 if text else 0) + utf16z(key)
    body = pad4(body)
    if value:
        body = pad4(body + value)
    body += children
    return struct.pack("<H", len(body)) + body[2:]


def version_block():
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x00010000, 0x00010000, 0, 0x00010000, 0, 0x3F, 0, 0x00000004, 1, 0,
                        0, 0)
    keys = ["CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright", "LegalTrademarks",
            "OriginalFilename", "ProductName", "ProductVersion", "Comments"]
    strings = b""
    for key in keys:
        value = "1.0.0.0" if key in ("FileVersion", "ProductVersion") else ""
        strings += pad4(version_node(key, utf16z(value), len(value) + 1, text=True))
    table = version_node("041904E3", text=True, children=strings)
    string_info = version_node("StringFileInfo", text=True, children=pad4(table))
    translation = version_node("Translation", struct.pack("<HH", 0x0419, 1251), 4)
    var_info = version_node("VarFileInfo", text=True, children=pad4(translation))
    return version_node("VS_VERSION_INFO", fixed, len(fixed), children=pad4(string_info) + pad4(var_info))


# Package flags and unit flags, as the platform's Package.hpp declares them.
PF_NEVER_BUILD = 0x00000001
PF_PACKAGE_MODULE = 0x40000000
UF_MAIN_UNIT, UF_PACKAGE_UNIT, UF_WEAK_UNIT = 0x01, 0x02, 0x04
UNITS = [("Zembrol", UF_MAIN_UNIT), ("ZembrolComp", UF_PACKAGE_UNIT), ("SysInit", UF_WEAK_UNIT),
         ("KalmanFiltering", UF_PACKAGE_UNIT), ("DvLowPassFilter", UF_PACKAGE_UNIT),
         ("DvLpfEditDlg", UF_PACKAGE_UNIT), ("RqKalmanFilteringEditor", UF_PACKAGE_UNIT),
         ("RqKalmanFilteringEditDlg", UF_PACKAGE_UNIT), ("DvLpfEditor", UF_PACKAGE_UNIT)]


def package_info():
    # flags; required packages (count, then name + NUL each); units (count, then flags, name + NUL each)
    data = struct.pack("<I", PF_NEVER_BUILD | PF_PACKAGE_MODULE)
    data += struct.pack("<I", 1) + b"vcl40\0"
    data += struct.pack("<I", len(UNITS))
    for name, flags in UNITS:
        data += struct.pack("B", flags) + name.encode("ascii") + b"\0"
    return data


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


write("TLOWPASSFILTER.bmp", bmp_file(low_pass_picture()))
write("TKALMANFILTERING.bmp", bmp_file(kalman_picture()))
write("MAINICON.ico", ico_file(main_icon()))
write("VERSION.bin", version_block())
write("PACKAGEINFO.bin", package_info())
