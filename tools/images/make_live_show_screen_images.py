#!/usr/bin/env python3
"""Draws the live show screen's own bundle images (the strip's band, pointer,
glow and edge shadows) into resources/. The go-live button carries a word:
the button tool draws it (tools/button_images)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_shell_images import Canvas  # noqa: E402

PINK = (248, 33, 91, 255)



def main():
    band = Canvas(320, 50)
    band.vgradient((20, 20, 40, 220), (45, 20, 70, 220))
    band.rect(0, 49, 320, 1, (255, 255, 255, 70))
    band.save("bg_timeline_horizontal.png")

    pointer = Canvas(26, 13)
    for y in range(13):
        half = 13 * (1 - y / 13)
        pointer.rect(int(round(13 - half)), y, max(1, int(round(2 * half))), 1, PINK)
    pointer.save("pointer.png")

    glow = Canvas(92, 58)
    for step in range(12, 0, -1):
        glow.circle(46, 29, step * 2.4, (248, 33, 91, 10))
    glow.save("img_circle_glow.png")

    for name, flip in (("shaddow_left.png", False), ("shaddow_right.png", True)):
        s = Canvas(14, 50)
        for x in range(14):
            a = int(160 * (1 - x / 14))
            s.rect(13 - x if flip else x, 0, 1, 50, (0, 0, 0, a))
        s.save(name)



if __name__ == "__main__":
    main()
