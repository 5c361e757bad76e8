#!/usr/bin/env python3
"""Draws the music shop's bundle images into resources/: the flags of the
sample contest's countries (16 and 32 points) and the buy button's icon."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_shell_images import Canvas  # noqa: E402

WHITE = (255, 255, 255, 255)

# The sample contest's countries: code, then how the flag is drawn.
FLAGS = {
    "XA": ("h", [(214, 160, 32, 255), (255, 255, 255, 255), (214, 160, 32, 255)]),   # Aurelia
    "XB": ("v", [(20, 60, 140, 255), (230, 240, 255, 255), (20, 60, 140, 255)]),     # Borealis
    "XC": ("cross", [(30, 120, 60, 255), (250, 250, 250, 255)]),                      # Calder
    "XD": ("h", [(140, 20, 40, 255), (20, 20, 20, 255)]),                             # Dunmarch
    "XE": ("disc", [(40, 140, 200, 255), (250, 210, 60, 255)]),                       # Estmere
    "XF": ("v", [(120, 40, 150, 255), (250, 250, 250, 255), (240, 120, 40, 255)]),   # Faloria
}


def flag(code, size):
    kind, colours = FLAGS[code]
    w, h = size, size * 3 // 4
    top = (size - h) // 2
    c = Canvas(size, size)
    if kind == "h":
        for i, col in enumerate(colours):
            y0 = top + h * i // len(colours)
            y1 = top + h * (i + 1) // len(colours)
            c.rect(0, y0, w, y1 - y0, col)
    elif kind == "v":
        for i, col in enumerate(colours):
            x0 = w * i // len(colours)
            x1 = w * (i + 1) // len(colours)
            c.rect(x0, top, x1 - x0, h, col)
    elif kind == "cross":
        c.rect(0, top, w, h, colours[0])
        bar = max(2, size // 8)
        c.rect(w * 3 // 8 - bar // 2, top, bar, h, colours[1])
        c.rect(0, top + h // 2 - bar // 2, w, bar, colours[1])
    elif kind == "disc":
        c.rect(0, top, w, h, colours[0])
        c.circle(w / 2, top + h / 2, h / 3, colours[1])
    # A thin frame keeps light flags apart from the dark rows.
    frame = (0, 0, 0, 90)
    c.rect(0, top, w, 1, frame)
    c.rect(0, top + h - 1, w, 1, frame)
    c.rect(0, top, 1, h, frame)
    c.rect(w - 1, top, 1, h, frame)
    c.save("%s_%d.png" % (code, size))


def note(name, size):
    c = Canvas(size, size)
    s = size / 13.0
    c.circle(4 * s, 10 * s, 2.4 * s, WHITE)
    c.circle(10 * s, 8.5 * s, 2.4 * s, WHITE)
    c.rect(int(5.6 * s), int(1.5 * s), max(1, int(1.2 * s)), int(8.5 * s), WHITE)
    c.rect(int(11.6 * s), int(0.5 * s), max(1, int(1.2 * s)), int(8 * s), WHITE)
    c.rect(int(5.6 * s), int(0.5 * s), int(7.2 * s), max(1, int(2 * s)), WHITE)
    c.save(name)


def main():
    for code in FLAGS:
        for size in (16, 32):
            flag(code, size)
    note("btn_music_shop.png", 13)
    note("btn_music_shop@2x.png", 26)


if __name__ == "__main__":
    main()
