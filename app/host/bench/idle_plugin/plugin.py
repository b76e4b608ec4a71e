"""Idle tick: a tile that draws once, or PLIVOR_IDLE_HZ times a second.

The magenta square tells a watcher of the screen that the tile has been painted; the counter
makes every redraw a change.
"""

import os

from plivor_sdk import Plugin

TILE = "tick"
MAX_HZ = 240.0

app = Plugin()
state = {"count": 0}


def rate():
    """Redraws a second; 0 (draw once) when the variable is missing or unusable."""
    try:
        hz = float(os.environ.get("PLIVOR_IDLE_HZ", "0"))
    except ValueError:
        return 0.0
    return hz if 0 < hz <= MAX_HZ else 0.0


def draw():
    state["count"] += 1
    app.render(TILE, "tile",
               '<span style="display:inline-block;width:14px;height:14px;background:#ff00ff"></span>'
               ' <b>%d</b>' % state["count"])


@app.on_ready
def ready():
    draw()


if rate() > 0:
    @app.every(1.0 / rate())
    def tick():
        draw()


if __name__ == "__main__":
    app.run()
