#!/usr/bin/env python3
"""Writes the sample back end's live show content (backend/content/liveshow/):
the contest's countries, artists and songs with English and German texts,
the running orders of both semi-finals and the final, the viewers' voting
configurations and the final's jury votes; and the flags of every country
(images/<code>_24.png and _48.png). Everything is made up. Start times are
minutes after the show's date in the back end's configuration, so they
follow its clock. Run again after changing it.

The application takes the flags from its bundle: with --bundle the flags of
countries the bundle lacks are written into resources/ as well."""
import json
import os
import random
import sys

from make_shell_images import Canvas
import make_shell_images

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "backend", "content")

# code, name, German name, capital, artist, song, flag (kind, colours)
COUNTRIES = [
    ("XA", "Aurelia", "Aurelien", "Solvik", "Mira Solen", "Golden Hour", ("h", [(214, 160, 32), (255, 255, 255), (214, 160, 32)])),
    ("XB", "Borealis", "Borealien", "Nordhavn", "The Frost Pilots", "Northern Lines", ("v", [(20, 60, 140), (230, 240, 255), (20, 60, 140)])),
    ("XC", "Calder", "Calder", "Port Ainsley", "Ilse Varga", "Paper Boats", ("cross", [(30, 120, 60), (250, 250, 250)])),
    ("XD", "Dunmarch", "Dunmark", "Keldry", "Dario & The Lanterns", "Ember", ("h", [(140, 20, 40), (20, 20, 20)])),
    ("XE", "Estmere", "Estmere", "Wyllow", "Noor Kestrel", "Seven Bridges", ("disc", [(40, 140, 200), (250, 210, 60)])),
    ("XF", "Faloria", "Falorien", "San Ovello", "Lio Marchetti", "Carousel", ("v", [(120, 40, 150), (250, 250, 250), (240, 120, 40)])),
    ("XG", "Galdria", "Galdrien", "Haldersund", "Tove Lindqvar", "Salt and Silver", ("cross", [(20, 90, 170), (250, 220, 40)])),
    ("XH", "Halvenia", "Halvenien", "Brask", "Brothers Orlo", "Thunder in June", ("h", [(250, 250, 250), (200, 30, 40)])),
    ("XI", "Istrava", "Istrawien", "Lovec", "Katya Moreau", "Glass Heart", ("h", [(40, 40, 160), (250, 250, 250), (200, 30, 40)])),
    ("XJ", "Jorvale", "Jorvale", "Fennick", "Jonah Fell", "Open Road", ("diag", [(30, 110, 60), (250, 250, 250)])),
    ("XK", "Kestria", "Kestrien", "Amaro", "Nadia Quell", "Midnight Ferry", ("disc", [(20, 20, 60), (250, 250, 250)])),
    ("XL", "Lunmark", "Lunmark", "Silvern", "Sol & Sera", "Two Moons", ("v", [(10, 30, 80), (250, 200, 40)])),
    ("XM", "Marrovia", "Marrowien", "Dovra", "Emil Arkas", "Lighthouse", ("h", [(200, 40, 40), (250, 250, 250), (40, 120, 60)])),
    ("XN", "Norvane", "Norwanien", "Isby", "Hedda Blom", "Snowfall Waltz", ("cross", [(200, 30, 50), (250, 250, 250)])),
    ("XO", "Ostrelia", "Ostrelien", "Caravel", "The Velvet Tides", "Undertow", ("canton", [(20, 80, 160), (250, 250, 250)])),
    ("XP", "Pellaria", "Pellarien", "Orvieto Nuevo", "Ramon Ferre", "Slow Fire", ("h", [(230, 120, 20), (250, 230, 60), (230, 120, 20)])),
    ("XQ", "Quarnel", "Quarnel", "Tallis", "Lumi Aho", "Paper Crown", ("v", [(250, 250, 250), (40, 150, 220)])),
    ("XR", "Rosmera", "Rosmerien", "Vella", "Ana Vidro", "Lanterns", ("disc", [(250, 250, 250), (200, 30, 60)])),
    ("XS", "Sarvania", "Sarwanien", "Kolmar", "Mikkel Strand", "Wildflower", ("h", [(60, 160, 80), (250, 250, 250), (60, 160, 80)])),
    ("XT", "Teveria", "Teverien", "Marisol", "Ilona Kress", "Mirror Lake", ("diag", [(40, 60, 150), (240, 80, 60)])),
    ("XU", "Ulmara", "Ulmarien", "Sedra", "Kai Toren", "Runaway Sky", ("v", [(20, 140, 140), (250, 250, 250), (20, 140, 140)])),
    ("XV", "Valdora", "Valdorien", "Ancona Alta", "Zora Blue", "Copper Rain", ("canton", [(160, 30, 40), (250, 220, 80)])),
    ("XW", "Wendmoor", "Wendmoor", "Ashby Cross", "The Harbour Kids", "Sunday Parade", ("cross", [(250, 250, 250), (30, 60, 140)])),
    ("XX", "Xerlin", "Xerlin", "Pavo", "Petra Noon", "Echoes", ("h", [(30, 30, 30), (250, 200, 30), (200, 30, 30)])),
    ("XY", "Yselle", "Ysellien", "Beaumer", "Rafi Dune", "Desert Bloom", ("disc", [(230, 170, 60), (160, 40, 30)])),
    ("XZ", "Zantoria", "Zantorien", "Lysos", "Lena Vey", "Starlit", ("v", [(90, 20, 90), (250, 250, 250)])),
    ("QM", "Merevia", "Merewien", "Ottery", "Oskar Brandt", "Iron Bell", ("h", [(90, 90, 90), (250, 250, 250), (20, 100, 60)])),
    ("QN", "Nessaria", "Nessarien", "Calva", "Talia Rhys", "Stay Awake", ("diag", [(250, 200, 30), (20, 20, 20)])),
    ("QO", "Orvenne", "Orvenne", "Mirabelle", "Duo Aster", "Violet Hour", ("v", [(130, 60, 170), (250, 250, 250), (130, 60, 170)])),
    ("QP", "Pravonia", "Prawonien", "Stary Lom", "Milan Horak", "Kite", ("h", [(250, 250, 250), (40, 80, 170), (200, 30, 40)])),
    ("QQ", "Quellmark", "Quellmark", "Eldby", "Sanna Ruo", "Northbound", ("cross", [(40, 120, 200), (250, 250, 250)])),
    ("QR", "Rivelle", "Rivelle", "Saint-Orme", "Camille Arden", "Ribbon", ("canton", [(250, 250, 250), (40, 80, 170)])),
    ("QS", "Solvara", "Solvarien", "Azmira", "Idris Vale", "Gravity", ("disc", [(20, 120, 80), (250, 250, 250)])),
    ("QT", "Tarnholm", "Tarnholm", "Grevik", "The Quiet Foxes", "Small Hours", ("h", [(200, 100, 30), (250, 250, 250)])),
    ("QU", "Ulvenor", "Ulvenor", "Brannock", "Greta Moss", "Harbour Lights", ("diag", [(30, 60, 120), (250, 250, 250)])),
    ("QV", "Velmont", "Velmont", "Castelvert", "Aris Kade", "Phoenix Feather", ("v", [(200, 40, 40), (250, 210, 60), (200, 40, 40)])),
    ("QW", "Wyrland", "Wyrland", "Ennis Moor", "Nell Ashby", "Letters Home", ("cross", [(40, 130, 70), (250, 200, 40)])),
]

# Already in the final: the six countries of the music shop.
DIRECT = ["XA", "XB", "XC", "XD", "XE", "XF"]
SF1 = ["XG", "XH", "XI", "XJ", "XK", "XL", "XM", "XN", "XO", "XP", "XQ", "XR", "XS", "XT", "XU", "XV"]
SF2 = ["XW", "XX", "XY", "XZ", "QM", "QN", "QO", "QP", "QQ", "QR", "QS", "QT", "QU", "QV", "QW"]

GENRES = [("pop", "Pop"), ("folk pop", "Folk-Pop"), ("soul", "Soul"), ("indie rock", "Indie-Rock"),
          ("electro pop", "Elektro-Pop"), ("ballad", "Balladen"), ("swing", "Swing"), ("rock", "Rock")]
ORIGINS = [("a choir in {capital}", "einem Chor in {capital}"),
           ("the street corners of {capital}", "den Straßenecken von {capital}"),
           ("a talent show on national radio", "einer Talentshow im nationalen Radio"),
           ("the jazz clubs of {capital}", "den Jazzclubs von {capital}"),
           ("a family band that toured the coast", "einer Familienband, die an der Küste tourte"),
           ("a music school on the edge of {capital}", "einer Musikschule am Rand von {capital}")]

LINES = [("I kept a light on by the door", "Ich ließ ein Licht an der Tür brennen"),
         ("the city hums a song I know", "die Stadt summt ein Lied, das ich kenne"),
         ("we ran until the morning came", "wir liefen, bis der Morgen kam"),
         ("your voice is louder than the rain", "deine Stimme ist lauter als der Regen"),
         ("every road leads back to you", "jede Straße führt zu dir zurück"),
         ("hold on, the night is young", "halt fest, die Nacht ist jung"),
         ("the river knows my name", "der Fluss kennt meinen Namen"),
         ("we are stars that never sleep", "wir sind Sterne, die nie schlafen"),
         ("I wrote your name on the sky", "ich schrieb deinen Namen an den Himmel"),
         ("don't let the music fade", "lass die Musik nicht verklingen"),
         ("the tide will bring us home", "die Flut bringt uns nach Hause"),
         ("a thousand lights across the bay", "tausend Lichter über der Bucht")]


def flag(code, size, design):
    kind, colours = design
    colours = [c + (255,) for c in colours]
    w, h = size, size * 3 // 4
    top = (size - h) // 2
    c = Canvas(size, size)
    if kind == "h":
        for i, col in enumerate(colours):
            c.rect(0, top + h * i // len(colours), w, h * (i + 1) // len(colours) - h * i // len(colours), col)
    elif kind == "v":
        for i, col in enumerate(colours):
            c.rect(w * i // len(colours), top, w * (i + 1) // len(colours) - w * i // len(colours), h, col)
    elif kind == "cross":
        c.rect(0, top, w, h, colours[0])
        bar = max(2, size // 8)
        c.rect(w * 3 // 8 - bar // 2, top, bar, h, colours[1])
        c.rect(0, top + h // 2 - bar // 2, w, bar, colours[1])
    elif kind == "disc":
        c.rect(0, top, w, h, colours[0])
        c.circle(w / 2, top + h / 2, h / 3, colours[1])
    elif kind == "diag":
        c.rect(0, top, w, h, colours[0])
        for y in range(h):
            x0 = int(w * y / h)
            c.rect(x0, top + y, w - x0, 1, colours[1])
    elif kind == "canton":
        c.rect(0, top, w, h, colours[0])
        c.rect(0, top, w // 2, h // 2, colours[1])
    frame = (0, 0, 0, 90)
    c.rect(0, top, w, 1, frame)
    c.rect(0, top + h - 1, w, 1, frame)
    c.rect(0, top, 1, h, frame)
    c.rect(w - 1, top, 1, h, frame)
    c.save("%s_%d.png" % (code, size))


def slug(text):
    return "".join(ch if ch.isalnum() else "-" for ch in text.lower()).strip("-").replace("--", "-")


def lyrics(rnd, song):
    chosen = rnd.sample(LINES, 6)

    def verse(lines):
        return "\n".join(line[0].upper() + line[1:] for line in lines)

    chorus = song + "\nOh, " + song + "\n"
    texts = []
    for lang in (0, 1):
        lines = [line[lang] for line in chosen]
        texts.append(verse(lines[:3]) + "\n\n" + chorus + "\n" + verse(lines[3:]) + "\n\n" + chorus)
    return texts[0].strip(), texts[1].strip()


def artist(index, entry):
    code, name, name_de, capital, performer, song, _ = entry
    rnd = random.Random(index * 131 + 7)
    genre, genre_de = rnd.choice(GENRES)
    origin, origin_de = rnd.choice(ORIGINS)
    year = 2004 + rnd.randint(0, 8)
    entries = rnd.randint(3, 40)
    best = rnd.randint(1, 20)
    population = round(rnd.uniform(0.4, 60.0), 1)
    bio = (f"{performer} grew up in {name} and started out in {origin.format(capital=capital)}. "
           f"Since {year} the {genre} of {performer} has filled halls across the country. "
           f"\"{song}\" won the national selection by a wide margin and is the first single of a new album.")
    bio_de = (f"Die Geschichte von {performer} beginnt in {name_de}, bei {origin_de.format(capital=capital)}. "
              f"Seit {year} füllt {performer} mit {genre_de} die Hallen des Landes. "
              f"„{song}“ gewann den nationalen Vorentscheid deutlich und ist die erste Single eines neuen Albums.")
    info = (f"{name} lies between the Silver Lake and the sea; its capital is {capital} "
            f"({population} million people in the country). It has taken part {entries} times; "
            f"its best place so far is {best}.")
    info_de = (f"{name_de} liegt zwischen dem Silbersee und dem Meer; die Hauptstadt ist {capital} "
               f"({population} Millionen Einwohner im Land). Das Land war {entries}-mal dabei; "
               f"seine beste Platzierung bisher ist Platz {best}.")
    en, de = lyrics(rnd, song)
    low = code.lower()
    a = {
        "countryCode": code, "name": performer, "song": song,
        "iosPurchaseMode": "song" if index % 3 else "album",
        "iosPurchaseUrl": f"https://music.lumina.example/{'album' if index % 3 == 0 else 'song'}/{slug(song)}",
    }
    for n in range(1, 6):
        a[f"postVoteVideoUrl{n}"] = "{{base}}/watch?v=" + f"{low}-thanks-{n}"
    a["infos"] = [
        {"locale": "default", "countryName": name, "bio": bio, "lyrics": en, "countryInfo": info},
        {"locale": "de_DE", "countryName": name_de, "bio": bio_de, "lyrics": de, "countryInfo": info_de},
    ]
    return a


def running_order(songs, final):
    slots = [{"content": "open", "minute": 0}]
    minute = 4
    half = len(songs) // 2 if final else len(songs)
    for i, code in enumerate(songs):
        if final and i == half:
            slots.append({"content": "interval1", "minute": minute})
            minute += 6
        slots.append({"content": code, "minute": minute})
        minute += 3
    slots.append({"content": "vote", "minute": minute + 1})
    if not final:
        slots.append({"content": "interval1", "minute": minute + 5})
    slots.append({"content": "interval2", "minute": minute + 12})
    slots.append({"content": "results", "minute": minute + 20})
    for pos, slot in enumerate(slots, 1):
        slot["pos"] = pos
    return [{"pos": s["pos"], "content": s["content"], "minute": s["minute"]} for s in slots]


def jury_votes(voters, finalists, seed):
    rnd = random.Random(seed)
    # Some songs are simply liked more: a weight per song keeps the
    # scoreboard from looking like noise.
    weight = {code: rnd.uniform(0.5, 3.0) for code in finalists}
    votes = {}
    for voter in voters:
        pool = [c for c in finalists if c != voter]
        ranked = sorted(pool, key=lambda c: -weight[c] * rnd.uniform(0.3, 1.0))
        votes[voter] = {c: p for c, p in zip(ranked, [12, 10, 8, 7, 6, 5, 4, 3, 2, 1])}
    return votes


def main():
    make_shell_images.OUT = os.path.join(ROOT, "images")
    out = os.path.join(ROOT, "liveshow")
    os.makedirs(out, exist_ok=True)
    for entry in COUNTRIES:
        for size in (24, 48):
            flag(entry[0], size, entry[6])
    if "--bundle" in sys.argv[1:]:
        bundle = os.path.join(ROOT, "..", "..", "resources")
        make_shell_images.OUT = bundle
        # The voting table reads 24 and 48 points, the results 16 and 32.
        for entry in COUNTRIES:
            for size in (16, 24, 32, 48):
                if not os.path.exists(os.path.join(bundle, "%s_%d.png" % (entry[0], size))):
                    flag(entry[0], size, entry[6])
        make_shell_images.OUT = os.path.join(ROOT, "images")
    by_code = {e[0]: (i, e) for i, e in enumerate(COUNTRIES)}

    rnd = random.Random(2014)
    q1 = sorted(rnd.sample(SF1, 10), key=SF1.index)
    q2 = sorted(rnd.sample(SF2, 10), key=SF2.index)
    finalists = DIRECT + q1 + q2
    rnd.shuffle(finalists)

    artists = {code: artist(*by_code[code]) for code in by_code}
    with open(os.path.join(out, "artists.json"), "w") as f:
        json.dump([artists[e[0]] for e in COUNTRIES], f, indent=1, ensure_ascii=False)
        f.write("\n")

    voters = [e[0] for e in COUNTRIES]
    votes = jury_votes(voters, finalists, 7)
    shows = {
        "sf1": {"date": "semiFinal1", "runningOrder": running_order(SF1, False), "qualifiers": q1},
        "sf2": {"date": "semiFinal2", "runningOrder": running_order(SF2, False), "qualifiers": q2},
        "fin": {"date": "final", "runningOrder": running_order(finalists, True),
                "revealEverySeconds": 30,
                # In the order the juries are called, each with its points
                # from 1 to 12.
                "juries": [{"country": v, "points": [{c: p} for c, p in sorted(
                    votes[v].items(), key=lambda cp: cp[1])]} for v in rnd.sample(voters, len(voters))]},
    }
    with open(os.path.join(out, "shows.json"), "w") as f:
        json.dump(shows, f, indent=1, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
