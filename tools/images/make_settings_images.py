#!/usr/bin/env python3
"""Draws the settings screens' and the Friendnet compose sheet's bundle
images (radio marks, the red button, the card's parts) into resources/.
Run again after changing them."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_shell_images import Canvas  # noqa: E402

WHITE = (255, 255, 255, 255)
TEAL = (35, 187, 205, 255)


def main():
    unchecked = Canvas(23, 23)
    unchecked.circle(11.5, 11.5, 10.5, WHITE, 2)
    unchecked.save("img_radio_unchecked.png")
    checked = Canvas(23, 23)
    checked.circle(11.5, 11.5, 10.5, WHITE, 2)
    checked.circle(11.5, 11.5, 6, TEAL)
    checked.save("img_radio_checked.png")

    red = Canvas(100, 44)
    red.vgradient((220, 70, 70, 255), (160, 30, 30, 255))
    red.save("btn_red.png")

    card = Canvas(16, 16, (246, 246, 242, 255))
    card.rect(0, 0, 1, 1, (238, 238, 232, 255))
    card.rect(8, 8, 1, 1, (238, 238, 232, 255))
    card.save("FriendnetCardBackground.png")
    line = Canvas(320, 1, (200, 200, 200, 255))
    line.save("FriendnetCardAccountLine.png")
    for name, h in (("FriendnetSendButtonPortrait.png", 30), ("FriendnetSendButtonLandscape.png", 26)):
        button = Canvas(40, h)
        button.vgradient((80, 110, 175, 255), (45, 70, 130, 255))
        button.rect(0, 0, 40, 1, (30, 50, 100, 255))
        button.rect(0, h - 1, 40, 1, (30, 50, 100, 255))
        button.save(name)
    link = Canvas(64, 64, (236, 240, 248, 255))
    link.circle(26, 32, 11, (60, 90, 160, 255), 3)
    link.circle(38, 32, 11, (60, 90, 160, 255), 3)
    link.save("FriendnetURLAttachment.png")
    frame = Canvas(72, 72, (255, 255, 255, 255))
    frame.rect(0, 0, 72, 1, (180, 180, 180, 255))
    frame.rect(0, 71, 72, 1, (180, 180, 180, 255))
    frame.rect(0, 0, 1, 72, (180, 180, 180, 255))
    frame.rect(71, 0, 1, 72, (180, 180, 180, 255))
    frame.save("FriendnetAttachmentFrame.png")
    clip = Canvas(32, 70)
    clip.rect(12, 4, 3, 58, (150, 150, 160, 255))
    clip.rect(20, 10, 3, 50, (150, 150, 160, 255))
    clip.circle(17.5, 8, 5, (150, 150, 160, 255), 3)
    clip.save("FriendnetPaperClip.png")


if __name__ == "__main__":
    main()
