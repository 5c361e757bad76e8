#!/usr/bin/env python3
"""Draws the shell's bundle images (backgrounds, bars, the menu button, menu
icons) into resources/. Plain shapes and gradients; run again after changing
them. The buttons with words and the share icons need text: the button
tool draws them (tools/button_images)."""
import os
import struct
import sys
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")


class Canvas:
    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(fill) for _ in range(w * h)]

    def blend(self, x, y, c):
        if not (0 <= x < self.w and 0 <= y < self.h):
            return
        d = self.px[y * self.w + x]
        a = c[3] / 255.0
        da = d[3] / 255.0
        oa = a + da * (1 - a)
        if oa == 0:
            self.px[y * self.w + x] = [0, 0, 0, 0]
            return
        for i in range(3):
            d[i] = int(round((c[i] * a + d[i] * da * (1 - a)) / oa))
        d[3] = int(round(oa * 255))

    def rect(self, x, y, w, h, c):
        for yy in range(max(0, y), min(self.h, y + h)):
            for xx in range(max(0, x), min(self.w, x + w)):
                self.blend(xx, yy, c)

    def vgradient(self, top, bottom):
        for y in range(self.h):
            t = y / max(1, self.h - 1)
            c = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(4))
            for x in range(self.w):
                self.px[y * self.w + x] = list(c)

    def circle(self, cx, cy, r, c, ring=0):
        for y in range(int(cy - r - 1), int(cy + r + 2)):
            for x in range(int(cx - r - 1), int(cx + r + 2)):
                d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
                if d <= r and (ring == 0 or d >= r - ring):
                    self.blend(x, y, c)

    def save(self, name):
        raw = b"".join(
            b"\x00" + bytes(v for p in self.px[y * self.w:(y + 1) * self.w] for v in p)
            for y in range(self.h))

        def chunk(tag, data):
            body = tag + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(png)


WHITE = (255, 255, 255, 255)
BLUE = (30, 110, 200, 255)


def background(name, w, h):
    c = Canvas(w, h)
    c.vgradient((28, 16, 64, 255), (120, 20, 90, 255))
    for i in range(0, w, max(1, w // 8)):
        c.rect(i, 0, 1, h, (255, 255, 255, 18))
    c.save(name)


def menu_button(name, active):
    c = Canvas(40, 30, (0, 0, 0, 0))
    if active:
        c.rect(0, 0, 40, 30, (255, 255, 255, 60))
    for y in (8, 14, 20):
        c.rect(10, y, 20, 2, WHITE)
    c.save(name)


def icon(name, draw):
    c = Canvas(42, 46)
    draw(c)
    c.save(name)


def main():
    background("img_bg.png", 320, 480)
    background("img_bg-568h@2x.png", 768, 1024)
    menu_button("btn_menue_default.png", False)
    menu_button("btn_menue_active.png", True)
    nav = Canvas(320, 44)
    nav.vgradient((20, 20, 28, 255), (4, 4, 8, 255))
    nav.rect(0, 43, 320, 1, (200, 30, 120, 255))
    nav.save("navbar.png")
    sep = Canvas(232, 1, (255, 255, 255, 50))
    sep.save("menu_table_separator.png")

    icon("timeline.png", lambda c: [c.rect(10, y, 22, 3, WHITE) for y in (14, 21, 28)])
    icon("live_show.png", lambda c: (c.circle(21, 23, 11, WHITE, 2), c.circle(21, 23, 4, WHITE)))
    icon("music_shop.png", lambda c: (c.rect(24, 10, 3, 20, WHITE), c.circle(20, 31, 5, WHITE)))
    icon("register_to_vote.png", lambda c: (c.rect(10, 12, 22, 22, (255, 255, 255, 200)),
                                            c.rect(14, 22, 14, 3, BLUE)))
    icon("about_contest.png", lambda c: (c.circle(21, 23, 11, WHITE, 2), c.rect(20, 20, 3, 10, WHITE),
                                         c.rect(20, 15, 3, 3, WHITE)))
    icon("settings.png", lambda c: (c.circle(21, 23, 10, WHITE, 4), c.circle(21, 23, 3, WHITE)))
    icon("terms.png", lambda c: (c.rect(12, 10, 18, 26, WHITE), [c.rect(15, y, 12, 2, BLUE) for y in (15, 20, 25)]))
    icon("privacy.png", lambda c: (c.rect(12, 22, 18, 14, WHITE), c.circle(21, 20, 6, WHITE, 2)))

    err = Canvas(255, 255)
    err.circle(127.5, 127.5, 90, (230, 60, 60, 230), 14)
    err.rect(120, 75, 15, 70, (230, 60, 60, 230))
    err.rect(120, 160, 15, 15, (230, 60, 60, 230))
    err.save("img_error.png")
    blue = Canvas(100, 44)
    blue.vgradient((60, 140, 230, 255), (20, 80, 170, 255))
    blue.save("btn_blue.png")

    small = [("ic_app_77.png", (200, 30, 120, 255)), ("ic_alert.png", (230, 60, 60, 255))]
    for name, colour in small:
        c = Canvas(20, 20)
        c.circle(10, 10, 9, colour)
        c.rect(9, 5, 2, 10, WHITE)
        c.save(name)


if __name__ == "__main__":
    sys.exit(main())
