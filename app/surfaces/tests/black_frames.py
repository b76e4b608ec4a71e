"""Samples a strip of the screen as fast as the X server answers for a number of seconds and
prints "<frames> <frames with a black area> <most black pixels in one frame>": the bar draws no
black area (only a few black pixels where its rounded edge is cut), so a frame with at least
<least> pure black pixels shows a part of its window before its page drew there.

    python3 black_frames.py <top> <height> <seconds> <least> [<worst black frame.ppm>]
"""
import ctypes
import ctypes.util
import sys
import time
from array import array


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def main():
    top, height, seconds, least = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                            ctypes.c_ulong, ctypes.c_int]
    x.XFree.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("no X display")
    root = x.XDefaultRootWindow(display)
    width = x.XDisplayWidth(display, 0)
    frames = black = worst = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        image = x.XGetImage(display, root, 0, top, width, height, 0xFFFFFF, 2)  # ZPixmap
        if not image:
            continue
        pixels = array("I", ctypes.string_at(image.contents.data, image.contents.bytes_per_line * image.contents.height))
        n = pixels.count(0) + pixels.count(0xFF000000)
        frames += 1
        if n >= least:
            black += 1
        if n:
            if n > worst and len(sys.argv) > 5:  # the worst such frame, as a PPM file
                raw = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * image.contents.height)
                with open(sys.argv[5], "wb") as f:
                    f.write(b"P6 %d %d 255\n" % (width, height))
                    f.write(bytes(c for i in range(0, len(raw), 4) for c in (raw[i + 2], raw[i + 1], raw[i])))
            worst = max(worst, n)
        x.XFree(image.contents.data)
        x.XFree(image)
    print(frames, black, worst)


main()
