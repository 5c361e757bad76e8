#!/usr/bin/env python3
"""Draws the live show's bundle images into resources/."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_shell_images import Canvas  # noqa: E402


def main():
    # A page that is switched off: a dimmed screen with a bar across it.
    site = Canvas(255, 255)
    site.rect(47, 62, 160, 130, (255, 255, 255, 200))
    site.rect(47, 62, 160, 22, (200, 30, 120, 230))
    site.rect(67, 120, 120, 14, (230, 60, 60, 230))
    site.save("img_error_site.png")


if __name__ == "__main__":
    main()
