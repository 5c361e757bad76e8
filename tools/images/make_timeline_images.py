#!/usr/bin/env python3
"""Draws the timeline's bundle images (connecting lines, placeholder,
Friendnet and retweet buttons, quote mark, play mark, pull-to-refresh icon)
into resources/, at scale 1 and 2. Plain shapes; run again after changing
them. The Twitter button carries the toolbars' "t" and is drawn with them
(tools/button_images)."""
from make_shell_images import Canvas

WHITE = (255, 255, 255, 255)
TEAL = (36, 242, 211, 255)
FN = (66, 103, 178, 255)


def both(name, w, h, draw):
    for s, suffix in ((1, ""), (2, "@2x")):
        c = Canvas(int(w * s), int(h * s))
        draw(c, s)
        base, ext = name.rsplit(".", 1)
        c.save(f"{base}{suffix}.{ext}")


def line(top):
    def draw(c, s):
        x = int(13 * s)
        start = int(38 * s) if top else 0
        c.rect(x, start, max(1, int(2 * s)), c.h - start, (255, 255, 255, 110))
        cy = (30 + 20) * s if top else 20 * s
        c.circle(x + s, cy, 6 * s, TEAL)
        c.circle(x + s, cy, 3 * s, WHITE)
    return draw


def placeholder(c, s):
    c.vgradient((40, 30, 70, 255), (20, 14, 40, 255))
    c.circle(c.w / 2, c.h / 2, 24 * s, (255, 255, 255, 50), int(3 * s))
    c.rect(int(c.w / 2 - 10 * s), int(c.h / 2 - 2 * s), int(20 * s), int(4 * s), (255, 255, 255, 50))


def round_button(colour, mark):
    def draw(c, s):
        c.circle(c.w / 2, c.h / 2, c.w / 2 - s, colour)
        mark(c, s)
    return draw


def letter_f(c, s):
    c.rect(int(c.w / 2 - 2 * s), int(7 * s), int(3 * s), int(14 * s), WHITE)
    c.rect(int(c.w / 2 - 2 * s), int(7 * s), int(7 * s), int(3 * s), WHITE)
    c.rect(int(c.w / 2 - 5 * s), int(12 * s), int(9 * s), int(3 * s), WHITE)


def retweet(active):
    def draw(c, s):
        col = TEAL if active else WHITE
        c.rect(int(2 * s), int(3 * s), int(12 * s), int(2 * s), col)
        c.rect(int(2 * s), int(3 * s), int(2 * s), int(8 * s), col)
        c.rect(int(4 * s), int(11 * s), int(12 * s), int(2 * s), col)
        c.rect(int(14 * s), int(5 * s), int(2 * s), int(8 * s), col)
    return draw


def quote(c, s):
    for x in (0, 7):
        c.circle((x + 3) * s, 4 * s, 3 * s, WHITE)
        c.rect(int((x + 4) * s), int(4 * s), int(2 * s), int(6 * s), WHITE)


def small_bird(c, s):
    c.circle(5 * s, 6 * s, 4 * s, WHITE)
    c.circle(9 * s, 3 * s, 2.5 * s, WHITE)


def play(c, s):
    c.circle(c.w / 2, c.h / 2, c.w / 2 - s, (0, 0, 0, 140))
    c.circle(c.w / 2, c.h / 2, c.w / 2 - s, WHITE, int(2 * s))
    for i in range(int(16 * s)):
        h = int((16 * s - i) / 2)
        c.rect(int(c.w / 2 - 5 * s + i), int(c.h / 2 - h), 1, 2 * h, WHITE)


def pull_icon(c, s):
    c.circle(c.w / 2, c.h / 2, c.w / 2 - 3 * s, (90, 90, 90, 255), int(3 * s))
    c.rect(int(c.w / 2 + 2 * s), int(2 * s), int(8 * s), int(6 * s), (0, 0, 0, 0))


def main():
    both("timeline_top_line.png", 27.5, 640, line(True))
    both("timeline_middle_line.png", 27.5, 194, line(False))
    both("timeline_line.png", 27.5, 4, lambda c, s: c.rect(int(13 * s), 0, max(1, int(2 * s)), c.h,
                                                       (255, 255, 255, 110)))
    both("timeline_placeholder.png", 260, 145, placeholder)
    both("friendnet.png", 27, 27, round_button((255, 255, 255, 60), letter_f))
    both("friendnet_activ.png", 27, 27, round_button(FN, letter_f))
    both("retweet.png", 18, 16, retweet(False))
    both("retweet_activ.png", 18, 16, retweet(True))
    both("quote.png", 13, 11, quote)
    both("twitter_content.png", 12, 10, small_bird)
    both("play.png", 44, 44, play)
    both("PullRefreshIcon.png", 30, 30, pull_icon)


if __name__ == "__main__":
    main()
