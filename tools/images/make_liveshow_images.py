#!/usr/bin/env python3
"""Draws the live show's bundle images into resources/."""
import os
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


def main():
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
