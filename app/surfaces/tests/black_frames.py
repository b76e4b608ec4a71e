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


class Screen:
    """The root window's strip from <top>, <height> rows high, as 32-bit pixels per grab."""

    def __init__(self, top, height):
        x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            sys.exit("no X display")
        self.root = x.XDefaultRootWindow(self.display)
        self.width = x.XDisplayWidth(self.display, 0)
        self.top, self.height = top, height

    def grab(self):
        """The strip's pixels (bytes, 4 a pixel, BGRX), or None when the server gave none."""
        image = self.x.XGetImage(self.display, self.root, 0, self.top, self.width, self.height, 0xFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        raw = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * image.contents.height)
        self.x.XFree(image.contents.data)
        self.x.XFree(image)
        return raw

    def write_ppm(self, raw, path):
        with open(path, "wb") as f:
            f.write(b"P6 %d %d 255\n" % (self.width, self.height))
            f.write(bytes(c for i in range(0, len(raw), 4) for c in (raw[i + 2], raw[i + 1], raw[i])))


def main():
    top, height, seconds, least = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
    screen = Screen(top, height)
    frames = black = worst = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        raw = screen.grab()
        if raw is None:
            continue
        pixels = array("I", raw)
        n = pixels.count(0) + pixels.count(0xFF000000)
        frames += 1
        if n >= least:
            black += 1
        if n:
            if n > worst and len(sys.argv) > 5:  # the worst such frame, as a PPM file
                screen.write_ppm(raw, sys.argv[5])
            worst = max(worst, n)
    print(frames, black, worst)


if __name__ == "__main__":
    main()
