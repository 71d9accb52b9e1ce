#!/usr/bin/env python3
"""Writes the hand-made set-up fixtures of the engine tests.

    python3 make_fixtures.py [output-directory]

wbox   27 waters on a 3 x 3 x 3 grid in a 9.3 A cube
rings  ethane, cyclopropane, cyclobutane, cyclopentane, benzene and
       formaldehyde, 10 A apart, no box: one ring of each size 3 to 6
and variants of both for the error paths. Every number is invented for
testing; geometry is ideal enough for set-up, not for dynamics.
"""
import math
import os
import sys


def atom_line(i, name, xyz, typ, attached):
    s = "%6d  %-3s%12.6f%12.6f%12.6f%6d" % (i, name[:3], xyz[0], xyz[1], xyz[2], typ)
    return s + "".join("%6d" % a for a in attached)


class Builder:
    def __init__(self):
        self.atoms = []  # [name, xyz, type, set(attached)]

    def add(self, name, xyz, typ):
        self.atoms.append([name, xyz, typ, set()])
        return len(self.atoms)

    def bond(self, i, j):
        self.atoms[i - 1][3].add(j)
        self.atoms[j - 1][3].add(i)

    def lines(self, title, tag=lambda i: i):
        out = ["%6d  %s" % (len(self.atoms), title)]
        for i, (name, xyz, typ, att) in enumerate(self.atoms, 1):
            out.append(atom_line(tag(i), name, xyz, typ, [tag(a) for a in sorted(att)]))
        return "\n".join(out) + "\n"


def water_box(triangle=False):
    b = Builder()
    for ix in range(3):
        for iy in range(3):
            for iz in range(3):
                o = (1.55 + 3.1 * ix, 1.55 + 3.1 * iy, 1.55 + 3.1 * iz)
                io = b.add("O", o, 1)
                h1 = b.add("H", (o[0] + 0.9572, o[1], o[2]), 2)
                h2 = b.add("H", (o[0] - 0.2400, o[1] + 0.9266, o[2]), 2)
                b.bond(io, h1)
                b.bond(io, h2)
                if triangle:
                    b.bond(h1, h2)
    return b


CT, HC, CA, HA, CD, OD = 3, 4, 5, 6, 7, 8  # sp3 C, H on C, aromatic C, its H, carbonyl C, O


def ring(b, size, origin, aromatic):
    """A planar ring of carbons (numbered first) with its hydrogens."""
    cc = 1.40 if aromatic else 1.54
    radius = cc / (2.0 * math.sin(math.pi / size))
    carbons = []
    for k in range(size):
        phi = 2.0 * math.pi * k / size
        xyz = (origin[0] + radius * math.cos(phi), origin[1] + radius * math.sin(phi), origin[2])
        carbons.append(b.add("CA" if aromatic else "C", xyz, CA if aromatic else CT))
    for k in range(size):
        b.bond(carbons[k], carbons[(k + 1) % size])
    for k, c in enumerate(carbons):
        phi = 2.0 * math.pi * k / size
        out = (math.cos(phi), math.sin(phi))
        if aromatic:
            h = b.add("HA", (origin[0] + (radius + 1.08) * out[0],
                             origin[1] + (radius + 1.08) * out[1], origin[2]), HA)
            b.bond(c, h)
        else:
            for up in (1.0, -1.0):
                h = b.add("H", (origin[0] + (radius + 0.63) * out[0],
                                origin[1] + (radius + 0.63) * out[1], origin[2] + 0.89 * up), HC)
                b.bond(c, h)


def ethane(b, origin):
    c1 = b.add("C", origin, CT)
    c2 = b.add("C", (origin[0] + 1.54, origin[1], origin[2]), CT)
    b.bond(c1, c2)
    for c, sign in ((c1, -1.0), (c2, 1.0)):
        x = b.atoms[c - 1][1][0] + sign * 0.36
        for k in range(3):
            phi = 2.0 * math.pi * k / 3 + (0.0 if sign < 0 else math.pi / 3)
            h = b.add("H", (x, origin[1] + 1.03 * math.cos(phi), origin[2] + 1.03 * math.sin(phi)), HC)
            b.bond(c, h)


def formaldehyde(b, origin):
    c = b.add("C", origin, CD)
    o = b.add("O", (origin[0] + 1.21, origin[1], origin[2]), OD)
    h1 = b.add("H", (origin[0] - 0.55, origin[1] + 0.94, origin[2]), HC)
    h2 = b.add("H", (origin[0] - 0.55, origin[1] - 0.94, origin[2]), HC)
    for a in (o, h1, h2):
        b.bond(c, a)


def ring_set():
    b = Builder()
    ethane(b, (0.0, 0.0, 0.0))
    ring(b, 3, (10.0, 0.0, 0.0), False)
    ring(b, 4, (20.0, 0.0, 0.0), False)
    ring(b, 5, (30.0, 0.0, 0.0), False)
    ring(b, 6, (40.0, 0.0, 0.0), True)
    formaldehyde(b, (50.0, 0.0, 0.0))
    return b


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))

    def write(name, text):
        with open(os.path.join(out, name), "w", newline="\n") as f:
            f.write(text)

    write("wbox.xyz", water_box().lines("water box 27"))
    write("wbox.key", "ECHO water box fixture\nA-AXIS 9.3\nCUTOFF 4.5\nTAPER 4.0\n"
                      "NEUTRAL-GROUPS\nDIGITS 6\nPARAMETERS wbox.prm\n")
    # Each water closed into a triangle by an H-H bond.
    write("wbox-tri.xyz", water_box(triangle=True).lines("water triangles 27"))

    rings = ring_set()
    write("rings.xyz", rings.lines("six small molecules"))
    write("rings.key", "DEBUG\nPARAMETERS rings.prm\n")
    # Tags 10, 20, 30 ...: renumbered on reading, otherwise the same system.
    write("rings-tags10.xyz", rings.lines("six small molecules", tag=lambda i: 10 * i))
    # The ethane carbon 1 lists hydrogen 3, which does not list it back.
    lines = rings.lines("one-sided bond").split("\n")
    lines[3] = atom_line(3, "H", rings.atoms[2][1], HC, [])
    write("rings-onesided.xyz", "\n".join(lines))


if __name__ == "__main__":
    main()
