"""Samples a strip of the screen at 30 Hz, as a camera would, and judges each frame against
pictures of the strip taken while the bar rested at each of its shapes: a frame shows the bar at
one of them when at most <tolerance> pixels differ from that picture. Prints "<frames> <frames
that show none of them> <pixels the worst of those differs by>" and writes the worst as a PPM.

    python3 bar_frames.py grab <top> <height> <picture file>
    python3 bar_frames.py judge <top> <height> <seconds> <tolerance> <worst.ppm> <picture file>...

With FRAMES_DIR set, every frame that shows none of them is written there too.
"""
import os
import sys
import time
from array import array

from black_frames import Screen


def colours(raw):
    return [p & 0xFFFFFF for p in array("I", raw)]


def differing(a, b):
    return sum(1 for p, q in zip(a, b) if p != q)


def main():
    mode, top, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    screen = Screen(top, height)
    if mode == "grab":
        raw = None
        while raw is None:
            raw = screen.grab()
        with open(sys.argv[4], "wb") as f:
            f.write(raw)
        return
    seconds, tolerance, worst_file = float(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
    pictures = []
    for name in sys.argv[7:]:
        with open(name, "rb") as f:
            pictures.append(colours(f.read()))
    # Frames are kept once each and judged after the sampling, which then takes no time from it.
    seen = {}
    frames = 0
    period = 1 / 30
    due = time.monotonic()
    end = due + seconds
    while due < end:
        raw = screen.grab()
        if raw is not None:
            frames += 1
            seen[raw] = seen.get(raw, 0) + 1
        due += period
        time.sleep(max(0.0, due - time.monotonic()))
    bad = worst = 0
    for raw, count in seen.items():
        frame = colours(raw)
        off = min(differing(frame, p) for p in pictures) if pictures else len(frame)
        if off > tolerance:
            bad += count
            if os.environ.get("FRAMES_DIR"):
                screen.write_ppm(raw, os.path.join(os.environ["FRAMES_DIR"], "bad-%d-%d.ppm" % (bad, off)))
            if off > worst:
                worst = off
                screen.write_ppm(raw, worst_file)
    print(frames, bad, worst)


if __name__ == "__main__":
    main()
