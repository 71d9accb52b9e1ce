#!/usr/bin/env python3
"""Cuts the sample water box out of the project's 50 A TIP3P box.

Keeps every water whose oxygen lies in the cube [-L/2, L/2) about the
origin (L = 30 A), renumbers the atoms and writes water.xyz. The waters
keep the density of the big box; the ones that meet across the new faces
relax within the first picoseconds under the thermostat.

    python3 make_box.py ../../tests/data/md/water5nm.xyz > water.xyz

(run in samples/water; the big box is the test fixture of tests/data/md).
"""
import sys

SIDE = 30.0


def main(path):
    lines = open(path).read().splitlines()
    n = int(lines[0].split()[0])
    atoms = [l.split() for l in lines[1:1 + n]]
    half = SIDE / 2
    kept = []
    i = 0
    while i < n:
        o, h1, h2 = atoms[i], atoms[i + 1], atoms[i + 2]
        assert o[1] == "OW" and h1[1] == "HW" and h2[1] == "HW"
        x, y, z = (float(v) for v in o[2:5])
        if -half <= x < half and -half <= y < half and -half <= z < half:
            kept.append((o, h1, h2))
        i += 3
    out = ["%6d  TIP3P water box %g A, %d waters" % (3 * len(kept), SIDE, len(kept))]
    for m, water in enumerate(kept):
        first = 3 * m + 1
        links = [[first + 1, first + 2], [first], [first]]
        for k, a in enumerate(water):
            x, y, z = (float(v) for v in a[2:5])
            out.append("%6d  %-3s%12.6f%12.6f%12.6f%6d" % (first + k, a[1], x, y, z, int(a[5]))
                       + "".join("%6d" % l for l in links[k]))
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
