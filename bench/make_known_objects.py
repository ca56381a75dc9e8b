#!/usr/bin/env python3
"""Writes a Known Objects CSV in Tycho's column layout with invented objects.

The field is a made-up patch of sky near opposition: most objects are
main-belt asteroids drifting westward, a few faster near-Earth objects move
in any direction, and faint objects outnumber bright ones. The same seed
always gives the same file.

    make_known_objects.py --rows 300 --seed 7 OUTPUT.csv

With --all-numbered every row carries a number as well as a name, so that
every cell of every row is filled (the widest file of its row count).
"""

import argparse
import math
import random

HEADER = "Item,Speed,PA,Mag,Dist(AU),Number,Name,X,Y,RA,DE"
HALF_MONTHS = "ABCDEFGHJKLMNOPQRSTUVWXY"
CYCLE_LETTERS = "ABCDEFGHJKLMNOPQRSTUVWXYZ"


def provisional_designation(rng):
    year = rng.randint(1998, 2025)
    number = rng.randint(0, 199)
    suffix = str(number) if number else ""
    return f"{year} {rng.choice(HALF_MONTHS)}{rng.choice(CYCLE_LETTERS)}{suffix}"


def sexagesimal(value, hours):
    sign = "-" if value < 0 else ("" if hours else "+")
    value = abs(value) / (15.0 if hours else 1.0)
    whole = int(value)
    minutes = int((value - whole) * 60)
    seconds = ((value - whole) * 60 - minutes) * 60
    return f"{sign}{whole:02d} {minutes:02d} {seconds:05.2f}"


def object_row(rng, item, centre_ra, centre_de, all_numbered):
    near_earth = rng.random() < 0.04
    if near_earth:
        speed = rng.uniform(1.5, 12.0)
        pa = rng.uniform(0.0, 360.0)
        distance = rng.uniform(0.05, 0.8)
        mag = rng.uniform(15.5, 21.5)
    else:
        distance = rng.uniform(1.1, 3.6)
        speed = max(0.05, rng.gauss(0.62 / (distance - 0.5), 0.06))
        pa = rng.gauss(262.0, 9.0) % 360.0
        # Faint objects outnumber bright ones roughly exponentially.
        mag = min(22.9, max(13.2, 22.9 - rng.expovariate(0.8)))
    numbered = all_numbered or (mag < 19.5 and rng.random() < 0.55)
    number = str(rng.randint(1000, 640000)) if numbered else ""
    name = provisional_designation(rng)
    x = rng.uniform(0.0, 4096.0)
    y = rng.uniform(0.0, 4096.0)
    ra = centre_ra + (x - 2048.0) * 0.62 / 3600.0
    de = centre_de + (y - 2048.0) * 0.62 / 3600.0
    return (
        f"{item},{speed:.4f},{pa:.2f},{mag:.2f},{distance:.3f},{number},{name},"
        f"{x:.1f},{y:.1f},{sexagesimal(ra, True)},{sexagesimal(de, False)}"
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--rows", type=int, default=300)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--all-numbered", action="store_true")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    centre_ra = rng.uniform(0.0, 360.0)
    centre_de = rng.uniform(-10.0, 25.0)
    with open(args.output, "w", encoding="utf-8", newline="") as out:
        out.write(HEADER + "\r\n")
        for item in range(1, args.rows + 1):
            out.write(object_row(rng, item, centre_ra, centre_de, args.all_numbered) + "\r\n")


if __name__ == "__main__":
    main()
