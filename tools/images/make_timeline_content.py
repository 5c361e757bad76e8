#!/usr/bin/env python3
"""Writes the sample back end's timeline: a month of news, galleries,
videos and live quotes (backend/content/timeline.json), the event account's
tweets (tweets.json) and the thumbnails they show (images/tl_*.png). Dates
are minutes before the back end's now, so the content follows the clock."""
import json
import os
import random

from make_shell_images import Canvas
import make_shell_images

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "backend", "content")

PALETTES = [((40, 20, 90), (200, 40, 140)), ((10, 60, 110), (40, 200, 200)),
            ((80, 10, 40), (240, 140, 40)), ((20, 70, 40), (160, 230, 90)),
            ((60, 30, 10), (250, 210, 90)), ((30, 30, 60), (120, 140, 255)),
            ((90, 20, 20), (255, 90, 120)), ((10, 40, 50), (90, 230, 160))]


def thumbnail(index, kind):
    top, bottom = PALETTES[index % len(PALETTES)]
    c = Canvas(260, 145)
    c.vgradient(top + (255,), bottom + (255,))
    rnd = random.Random(index * 7 + len(kind))
    for _ in range(6):  # stage lights
        c.circle(rnd.randint(10, 250), rnd.randint(10, 70), rnd.randint(8, 22), (255, 255, 255, 50))
    c.rect(0, 110, 260, 35, (0, 0, 0, 110))  # the stage
    for i in range(5):  # singers
        x = 40 + i * 45
        c.circle(x, 82, 7, (255, 255, 255, 200))
        c.rect(x - 6, 90, 12, 20, (255, 255, 255, 200))
    if kind == "gallery":
        c.rect(8, 8, 40, 30, (255, 255, 255, 160))
        c.rect(14, 14, 40, 30, (255, 255, 255, 220))
    name = f"tl_{kind}_{index}.png"
    c.save(name)
    return name


NEWS = [
    ("Veloria opens its doors to forty delegations", "The host city welcomed the delegations on the shores of the Silver Lake with a light show over the water."),
    ("First rehearsals: the stage comes alive", "Twelve acts stood on the Lumina stage for the first time today. Here is what we saw &amp; heard."),
    ("The running order of the first semi-final", "The producers have set the order of the first semi-final. Find out who opens the night."),
    ("Meet the hosts", "Three presenters will guide viewers through the three shows. We met them backstage."),
    ("Ticket sales for the final close in record time", "All seats of the Veloria Arena were sold within an hour."),
    ("Second rehearsals: costumes and pyrotechnics", "Day two brought glitter, fire and a wind machine that nearly stole the show."),
    ("How the voting works this year", "Viewers vote by text message or telephone call. Here is everything you need to know."),
    ("The interval act is announced", "A choir of two hundred voices from the lake villages will sing between the songs."),
    ("Press centre opens", "Over a thousand journalists are accredited for the contest in Veloria."),
    ("The Lumina village opens by the lake", "Food stands, a stage for fans and nightly concerts: the village is open until the final."),
    ("Welcome reception at the old harbour", "The delegations walked the turquoise carpet at the old harbour of Veloria."),
    ("Jury rehearsal of the first semi-final", "Tonight the national juries watch the dress rehearsal and cast their votes."),
    ("Ten facts about the Lumina stage", "The stage weighs two hundred tonnes and holds fourteen thousand lights."),
    ("Fan clubs meet in the Lumina village", "Fans from every country gathered for their traditional sing-along."),
    ("The official album is out", "All songs of the 2014 contest are now on one album."),
    ("The grand final: who is already there", "Five countries go straight to the final. Here is how they prepared."),
    ("Sustainability at the contest", "The arena runs on lake water cooling and the stage on recycled steel."),
    ("Behind the scenes: the camera team", "Twenty-six cameras follow every move on stage."),
    ("Veloria by night", "Where the delegations go after rehearsals: a tour of the lakeside."),
    ("The trophy arrives", "The glass microphone was blown by hand in the hills above Veloria."),
    ("The postcards are ready", "Short films introduce every act before its song. We saw a few."),
    ("Ten years of Lumina", "A look back at a decade of songs, winners and unforgettable nights."),
    ("Safety first at the arena", "What visitors may bring and when the doors open."),
    ("The scoreboard gets a new look", "A new design shows the points as rays of light."),
]
QUOTES = [
    ("Mira Solen", "Singing on this stage feels like flying over the lake."),
    ("The host city's mayor", "Veloria has never been this bright."),
    ("Head of delegation", "We rehearsed the key change forty times today."),
    ("Stage director", "Every light on this stage moves with the music."),
    ("A fan from the village", "I have been waiting for this week all year!"),
    ("Choir conductor", "Two hundred voices, one breath."),
    ("Executive producer", "Three shows, forty countries, one night of light."),
    ("Backing dancer", "The wind machine is my favourite colleague."),
    ("Sound engineer", "We tuned the arena like an instrument."),
    ("Presenter", "Good evening Veloria, good evening everyone!"),
]
GALLERIES = ["Opening ceremony", "Red carpet at the harbour", "First rehearsals",
             "The Lumina village", "Costumes up close", "Fans in the arena",
             "Behind the cameras", "The stage is built"]
VIDEOS = ["Postcard: the lake villages", "Rehearsal highlights, day one", "Interview with the hosts",
          "The stage in ninety seconds", "How the trophy was made", "Fans sing along"]
TWEETS = [
    "Good morning Veloria! Rehearsals start at 10:00 #lumina14",
    "The delegations have arrived at the harbour &amp; the sun is out",
    "Who are you rooting for this year? #lumina14",
    "Ticket update: the final is sold out. Thank you!",
    "Backstage with the hosts. They are very ready.",
    "The Lumina village opens tonight at 18:00 #lumina14",
    "Ten thousand lights, one stage.",
    "Jury rehearsal tonight: fingers crossed for everyone",
    "Did you see that key change? #lumina14",
    "The official album is out now!",
    "Press centre is buzzing today",
    "The interval act rehearsed on the lake this morning",
    "Please remember: only vote via the official numbers",
    "Five days to go until the first semi-final!",
    "The trophy has arrived safely in Veloria",
    "Thank you to all volunteers in the Lumina village",
    "Dress rehearsal done. Now we sleep.",
    "The scoreboard looks amazing this year",
    "Fan meeting at the old harbour, 16:00",
    "Sound check complete &amp; the arena sounds wonderful",
    "Which postcard is your favourite?",
    "One more rehearsal day. Let's go!",
]


def main():
    make_shell_images.OUT = os.path.join(ROOT, "images")
    items = []
    ident = 2000
    minutes_month = 30 * 24 * 60
    for i, (title, preface) in enumerate(NEWS):
        ident += 1
        image = thumbnail(i, "news")
        items.append({
            "type": "News", "ident": str(ident), "title": title, "author": "Lumina newsroom",
            "link": "{{base}}/feed/news/" + str(ident),
            "imageUrl": "{{base}}/images/" + image, "imageDetailUrl": "{{base}}/images/" + image,
            "subtext": "", "preface": "<p>" + preface + "</p>",
            "body": "<p>" + preface + "</p><p>More from Veloria soon.</p>",
            "minutesAgo": 40 + i * (minutes_month // len(NEWS))})
    for i, title in enumerate(GALLERIES):
        ident += 1
        image = thumbnail(i, "gallery")
        photos = [{"title": f"{title} {n + 1}", "copyright": "Lumina / Photo desk",
                   "imageUrl": "{{base}}/images/" + thumbnail((i + n) % 8, "news"),
                   "desc": f"{title}, picture {n + 1}",
                   "link": "{{base}}/feed/g/" + str(ident) + "#" + str(n + 1)} for n in range(4)]
        items.append({
            "type": "ImageGallery", "ident": str(ident), "title": title, "author": "Photo desk",
            "link": "{{base}}/feed/g/" + str(ident), "body": "The best pictures.\n\nSwipe through them all.",
            "thumbnailUrl": "{{base}}/images/" + image, "copyright": "Lumina", "photos": photos,
            "minutesAgo": 150 + i * (minutes_month // len(GALLERIES))})
    for i, title in enumerate(VIDEOS):
        ident += 1
        image = thumbnail(i + 3, "video")
        items.append({
            "type": "Media", "ident": str(ident), "title": title, "author": "Video desk",
            "link": "{{base}}/feed/v/" + str(ident), "body": "Watch the film from Veloria.",
            "thumbnailUrl": "{{base}}/images/" + image, "youtube": "lumina" + str(ident),
            "contentType": "video", "minutesAgo": 260 + i * (minutes_month // len(VIDEOS))})
    for i, (author, text) in enumerate(QUOTES):
        ident += 1
        items.append({
            "type": "LiveUpdate", "ident": str(ident), "author": author, "text": text,
            "credit": author, "creditLink": "{{base}}/feed/live", "link": "{{base}}/feed/live",
            "linkText": "More", "minutesAgo": 95 + i * (minutes_month // len(QUOTES))})
    with open(os.path.join(ROOT, "timeline.json"), "w") as f:
        json.dump(items, f, indent=1, ensure_ascii=False)
        f.write("\n")
    tweets = []
    for i, text in enumerate(TWEETS):
        tweets.append({"id_str": str(460000000000000000 + (len(TWEETS) - i) * 1000), "text": text,
                       "user": {"screen_name": "luminasong", "name": "Lumina Song Contest"},
                       "minutesAgo": 20 + i * (minutes_month // len(TWEETS))})
    with open(os.path.join(ROOT, "tweets.json"), "w") as f:
        json.dump(tweets, f, indent=1, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
