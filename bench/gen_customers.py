#!/usr/bin/env python3
"""Writes a customer list with planted duplicates as CSV, and which rows are one person.

    bench/gen_customers.py --rows 1000000 [--seed 1] [--truth truth.csv] > customers.csv

Columns: id, first, last, email, city, birth_date. Most people have one row;
about one in four has one to three more, written as another clerk would:
nicknames, sound-alike spellings and typos of either name, first and last
name swapped, accents added or lost, the name in Cyrillic or Greek letters,
an e-mail address missing or in other capitals, a city missing, a birth date
written with other separators or missing. One person in ten shares first and
last name with somebody else (a namesake: another city, address and birth
date). With --truth, each row's id and its person's number go to that file
("id,person"), so that the pairs a rule set finds can be scored. The same
arguments always give the same bytes (Python's own random module, seeded).
"""
import argparse
import random
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from gen_names import FIRST, LAST, SOUND_ALIKE, NICKNAMES, variant  # noqa: E402

CITIES = ["Boston", "Leeds", "Lyon", "Bremen", "Turin", "Utrecht", "Bergen", "Austin", "Denver", "Cork",
          "Porto", "Graz", "Malmo", "Gdansk", "Brno", "Split", "Ghent", "Basel", "Aarhus", "Tampere",
          "Springfield", "Riverside", "Oakham", "Dundee", "Galway", "Seville", "Bilbao", "Nantes", "Lille", "Kassel"]
DOMAINS = ["example.org", "example.com", "mail.example", "post.example", "web.example"]
ACCENTS = {"e": "é", "a": "á", "o": "ö", "u": "ü", "i": "í", "n": "ñ", "c": "ç"}
CYRILLIC = {"a": "а", "b": "б", "v": "в", "g": "г", "d": "д", "e": "е", "z": "з", "i": "и", "k": "к",
            "l": "л", "m": "м", "n": "н", "o": "о", "p": "п", "r": "р", "s": "с", "t": "т", "u": "у",
            "f": "ф", "h": "х", "c": "к", "y": "и", "j": "дж", "w": "в", "x": "кс", "q": "к"}
GREEK = {"a": "α", "b": "β", "g": "γ", "d": "δ", "e": "ε", "z": "ζ", "i": "ι", "k": "κ", "l": "λ",
         "m": "μ", "n": "ν", "o": "ο", "p": "π", "r": "ρ", "s": "σ", "t": "τ", "u": "ου", "f": "φ",
         "h": "χ", "c": "κ", "y": "ι", "j": "τζ", "w": "β", "x": "ξ", "q": "κ", "v": "β"}


def in_script(name, letters):
    out = "".join(letters.get(c, c) for c in name.lower())
    return out[:1].upper() + out[1:]


def accented(name, rng):
    places = [i for i, c in enumerate(name) if c.lower() in ACCENTS]
    if not places:
        return name
    i = rng.choice(places)
    mark = ACCENTS[name[i].lower()]
    return name[:i] + (mark.upper() if name[i].isupper() else mark) + name[i + 1:]


def birth_date(rng):
    return f"{rng.randrange(1935, 2006)}-{rng.randrange(1, 13):02d}-{rng.randrange(1, 29):02d}"


def new_person(rng, number, namesake_of):
    if namesake_of is not None and rng.random() < 0.1:
        first, last = namesake_of["first"], namesake_of["last"]
    else:
        first, last = rng.choice(FIRST), rng.choice(LAST)
    local = rng.choice([f"{first}.{last}", f"{first[0]}{last}", f"{last}{rng.randrange(10, 99)}"]).lower()
    return {"number": number, "first": first, "last": last,
            "email": f"{local}{number}@{rng.choice(DOMAINS)}" if rng.random() < 0.8 else "",
            "city": rng.choice(CITIES), "birth": birth_date(rng) if rng.random() < 0.9 else ""}


def first_name_again(first, rng):
    roll = rng.random()
    if roll < 0.25 and first in NICKNAMES:
        return rng.choice(NICKNAMES[first])
    if roll < 0.45:
        return variant(first, rng)
    if roll < 0.5:
        return first[0] + "."
    return first


def again(p, rng):
    """The person's row as another clerk wrote it."""
    first = first_name_again(p["first"], rng)
    last = variant(p["last"], rng) if rng.random() < 0.35 else p["last"]
    roll = rng.random()
    if roll < 0.04:
        first, last = in_script(first, CYRILLIC), in_script(last, CYRILLIC)
    elif roll < 0.06:
        first, last = in_script(first, GREEK), in_script(last, GREEK)
    elif roll < 0.14:
        first, last = accented(first, rng), accented(last, rng)
    if rng.random() < 0.05:
        first, last = last, first
    email = p["email"]
    roll = rng.random()
    if roll < 0.3:
        email = ""
    elif roll < 0.4:
        email = email.upper() if rng.random() < 0.5 else email.capitalize()
    city = p["city"] if rng.random() < 0.85 else ("" if rng.random() < 0.7 else rng.choice(CITIES))
    birth = p["birth"]
    if birth:
        roll = rng.random()
        if roll < 0.25:
            birth = ""
        elif roll < 0.55:
            birth = birth.replace("-", rng.choice(["/", ".", ""]))
    return {"first": first, "last": last, "email": email, "city": city, "birth": birth}


def csv_field(text):
    if any(c in text for c in ',"\r\n'):
        return '"' + text.replace('"', '""') + '"'
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=10000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--truth", help="write id,person for every row to this file")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    out = sys.stdout
    truth = open(args.truth, "w", encoding="utf-8", newline="\n") if args.truth else None
    out.write("id,first,last,email,city,birth_date\n")
    if truth:
        truth.write("id,person\n")
    rows = []
    people = 0
    previous = None
    while len(rows) < args.rows:
        p = new_person(rng, people, previous)
        people += 1
        previous = p
        rows.append((p["number"], p))
        if rng.random() < 0.25:
            for _ in range(rng.choice([1, 1, 1, 2, 3])):
                rows.append((p["number"], again(p, rng)))
    rows = rows[:args.rows]
    rng.shuffle(rows)
    for row_id, (number, r) in enumerate(rows, start=1):
        out.write(",".join([str(row_id)] + [csv_field(r[k]) for k in ("first", "last", "email", "city", "birth")]) + "\n")
        if truth:
            truth.write(f"{row_id},{number}\n")
    if truth:
        truth.close()


if __name__ == "__main__":
    sys.stdout.reconfigure(encoding="utf-8", newline="\n")
    main()
