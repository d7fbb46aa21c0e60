#!/usr/bin/env python3
"""Writes a large rule dictionary for benchmarks: 1,500 prefixes, 1,500
suffixes, 1,500 removals and 790 substitutions, built from name-like syllables
so that many entries share first letters and lengths with real words."""
import itertools
import sys

ONSETS = ["b", "br", "c", "ch", "d", "f", "g", "h", "j", "k", "l", "m", "mc", "n", "p", "r", "s", "sch", "st", "t", "v", "w"]
VOWELS = ["a", "e", "i", "o", "u", "ai", "ei", "ou"]
CODAS = ["", "n", "r", "s", "l", "t", "ck", "m", "nd", "rt"]


def syllables():
    for onset, vowel, coda in itertools.product(ONSETS, VOWELS, CODAS):
        yield onset + vowel + coda


def main():
    pool = list(syllables())  # 1,760 distinct syllables
    out = sys.stdout
    out.write("# A large dictionary for benchmarks.\n[prefix]\n")
    out.writelines(s + "\n" for s in pool[:1500])
    out.write("[suffix]\n")
    out.writelines(s + "son\n" for s in pool[:1500])
    out.write("[remove]\n")
    out.writelines(s + s + "\n" for s in pool[:1500])
    out.write("[sub]\n")
    out.writelines(f"{a}{b}={b}{a}\n" for a, b in zip(pool[:790], pool[790:1580]))


if __name__ == "__main__":
    main()
