#!/usr/bin/env python3
"""Draws the live show's bundle images into resources/."""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_shell_images import Canvas  # noqa: E402
from make_shop_images import FLAGS, flag  # noqa: E402

PINK = (248, 33, 91, 255)
GREY = (150, 150, 150, 255)
WHITE = (255, 255, 255, 255)


def heart(name, size, colour):
    c = Canvas(size, size)
    r = size * 0.27
    c.circle(size * 0.29, size * 0.35, r, colour)
    c.circle(size * 0.71, size * 0.35, r, colour)
    # The point: rows narrowing towards the bottom.
    top, bottom = size * 0.4, size * 0.92
    rows = int(bottom - top)
    for i in range(rows + 1):
        half = (size * 0.48) * (1 - i / max(1, rows))
        x0 = int(round(size / 2 - half))
        w = max(1, int(round(2 * half)))
        c.rect(x0, int(top) + i, w, 1, colour)
    c.save(name)


def plus(name, size):
    c = Canvas(size, size)
    bar = max(2, size // 5)
    c.rect((size - bar) // 2, 1, bar, size - 2, WHITE)
    c.rect(1, (size - bar) // 2, size - 2, bar, WHITE)
    c.save(name)


class Scaled:
    """A canvas of w x h points drawn at `k` pixels a point (for @2x)."""

    def __init__(self, w, h, k):
        self.w, self.h, self.k = w, h, k
        self.canvas = Canvas(w * k, h * k)

    def rect(self, x, y, w, h, colour):
        k = self.k
        self.canvas.rect(int(x * k), int(y * k), int(w * k), int(h * k), colour)

    def circle(self, cx, cy, r, colour):
        self.canvas.circle(cx * self.k, cy * self.k, r * self.k, colour)

    def save(self, name):
        self.canvas.save(name)


def band(c, top, bottom, c0, c1):
    """A vertical gradient over the rows top..bottom-1."""
    for y in range(top, bottom):
        t = (y - top) / max(1, bottom - top - 1)
        c.rect(0, y, c.w, 1, tuple(int(c0[i] + (c1[i] - c0[i]) * t) for i in range(4)))


def beam(c, x, top, bottom, spread, colour):
    """A spotlight: a cone widening from (x, top) down to `bottom`."""
    for y in range(top, bottom):
        half = 1 + spread * (y - top) / max(1, bottom - top)
        c.rect(int(x - half), y, max(1, int(2 * half)), 1, colour)


def opening_act(k, name):
    """Lanterns on the lake at night, the arena lit on the far shore."""
    c = Scaled(300, 174, k)
    band(c, 0, 104, (10, 12, 44, 255), (84, 34, 104, 255))
    band(c, 104, 174, (26, 34, 80, 255), (6, 8, 28, 255))
    rng = random.Random(7)
    for _ in range(40):
        c.rect(rng.randrange(300), rng.randrange(80), 1, 1, (255, 255, 255, rng.randrange(120, 255)))
    # The far shore: the town's roofs, the arena in the middle.
    x = 0
    while x < 300:
        w, h = rng.randrange(8, 18), rng.randrange(4, 14)
        c.rect(x, 104 - h, w, h, (14, 12, 34, 255))
        x += w
    # Searchlights from the arena, leaning apart as they rise.
    for x, lean in ((128, -1), (150, 0), (172, 1)):
        for dy in range(0, 90, 3):
            beam(c, x + lean * dy // 3, 84 - dy, 87 - dy, 1 + dy / 12, (255, 240, 200, 22))
    c.circle(150, 104, 34, (255, 214, 120, 60))
    c.circle(150, 104, 24, (255, 226, 150, 255))
    # The water hides the dome's lower half and mirrors it faintly.
    band(c, 104, 174, (26, 34, 80, 255), (6, 8, 28, 255))
    for y in range(106, 140, 3):
        half = 24 - (y - 104) * 0.6
        c.rect(int(150 - half), y, int(2 * half), 1, (255, 220, 140, 90))
    # Silver streaks on the water.
    for _ in range(26):
        y = rng.randrange(108, 170)
        c.rect(rng.randrange(-20, 290), y, rng.randrange(10, 40), 1, (200, 210, 240, 50))
    # The boats' lanterns, larger as they come nearer, each with its glow
    # and its reflection.
    for _ in range(34):
        y = rng.randrange(110, 168)
        r = 1.2 + (y - 108) / 22.0
        lx = rng.randrange(6, 294)
        c.circle(lx, y, r * 3, (255, 170, 60, 40))
        c.rect(lx - int(r * 0.6), y + int(r) + 1, max(1, int(r * 1.2)), int(r * 3), (255, 180, 80, 70))
        c.circle(lx, y, r, (255, 200, 90, 255))
    c.save(name)


def interval_act(k, name):
    """A choir in rows on a stage under spotlights."""
    c = Scaled(300, 174, k)
    band(c, 0, 120, (30, 10, 50, 255), (110, 24, 86, 255))
    band(c, 120, 174, (60, 18, 60, 255), (20, 8, 26, 255))
    for x, spread in ((40, 30), (150, 36), (260, 30)):
        beam(c, x, 0, 174, spread, (255, 235, 190, 34))
    c.circle(150, 40, 22, (255, 230, 160, 70))
    c.circle(150, 40, 12, (255, 240, 200, 200))
    # Four rows of singers: the back rows smaller and higher up.
    robes = [(240, 240, 250, 255), (248, 33, 91, 255), (250, 200, 70, 255)]
    for row, (y, head, step) in enumerate(((86, 4, 11), (102, 5, 13), (120, 6, 15), (140, 7, 17))):
        offset = (row % 2) * step // 2
        for i, x in enumerate(range(6 + offset, 300, step)):
            robe = robes[(i + row) % 3]
            c.rect(x - head, y + head, 2 * head, 3 * head, robe)
            c.circle(x, y, head, (232, 190, 160, 255))
    c.rect(0, 166, 300, 8, (20, 8, 26, 255))
    c.rect(0, 165, 300, 1, (255, 220, 160, 160))
    c.save(name)


def main():
    # The opening and interval acts' pictures on their live show pages.
    opening_act(1, "opening_act.png")
    opening_act(2, "opening_act@2x.png")
    interval_act(1, "interval_act.png")
    interval_act(2, "interval_act@2x.png")

    # A page that is switched off: a dimmed screen with a bar across it.
    site = Canvas(255, 255)
    site.rect(47, 62, 160, 130, (255, 255, 255, 200))
    site.rect(47, 62, 160, 22, (200, 30, 120, 230))
    site.rect(67, 120, 120, 14, (230, 60, 60, 230))
    site.save("img_error_site.png")

    # The voting table: flags of 24 and 48 points, the remind-to-vote
    # hearts, the vote button and its plus.
    for code in FLAGS:
        for size in (24, 48):
            flag(code, size)
    heart("img_heart_active.png", 16, PINK)
    heart("img_heart_inactive.png", 16, GREY)
    plus("img_plus.png", 13)
    # btn_red.png comes from make_settings_images.py.
    # The vote pop-up's cancel button: the white twin of btn_red.png.
    white = Canvas(100, 44)
    white.vgradient((255, 255, 255, 255), (222, 224, 226, 255))
    white.save("btn_white.png")
    # The artist page's remind-to-vote button: white heart, outline when off.
    heart("img_heart_timeline.png", 13, WHITE)
    heart("img_heart_timeline_inactive.png", 13, (255, 255, 255, 120))

    # The running-order strip: the splitter between cells and the results
    # icon (three bars of a podium).
    trenner = Canvas(1, 27)
    trenner.rect(0, 0, 1, 27, (255, 255, 255, 90))
    trenner.save("img_trenner.png")
    podium = Canvas(13, 13)
    podium.rect(0, 6, 4, 7, WHITE)
    podium.rect(4, 2, 5, 11, WHITE)
    podium.rect(9, 8, 4, 5, WHITE)
    podium.save("results_active.png")


if __name__ == "__main__":
    main()
