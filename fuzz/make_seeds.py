#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target (corpus/<target>/seed-*):
small valid files made from the project's fixtures (tests/data) and by hand.
The restart target's seeds are restart files written by 4-step runs of
ethane under its settings (a settings byte in front), not made here.

    python3 fuzz/make_seeds.py [qrvpack]

With the path of the built qrvpack it also writes signed work units as they
stand (the other work-unit seeds are signed by the target itself). Inputs
that once found a fault live beside the seeds as regress-* files; this script
never touches them.
"""
import bz2
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "tests", "data")
CORPUS = os.path.join(HERE, "corpus")


def data(rel):
    with open(os.path.join(DATA, rel), "rb") as f:
        return f.read()


def seed(target, name, content):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(content, str):
        content = content.encode()
    with open(os.path.join(d, "seed-" + name), "wb") as f:
        f.write(content)


WATER_XYZ = (b"     3  one water\n"
             b"     1  O      0.000000    0.000000    0.000000     1     2     3\n"
             b"     2  H      0.957200    0.000000    0.000000     2     1\n"
             b"     3  H     -0.240000    0.926600    0.000000     2     1\n")
WATER_KEY = b"DIGITS 6\n"


def header(status=1000, core=253, compressed=0, sizes=(0, 0, 0, 0, 0, 0, 0), nsteps=1000, dt=2.0,
           dt_dump=10.0, temperature=300.0, results_compressed=0):
    h = bytearray(512)
    struct.pack_into(">IIII", h, 0, status, 101, core, compressed)
    h[0x10:0x34] = b"\xff" * 36
    struct.pack_into(">III", h, 0x34, 1, 2, 3)
    struct.pack_into(">IIII", h, 0x50, 0x11, 0x22, 0x33, 0x44)
    struct.pack_into(">Ifff", h, 0x64, nsteps, dt, dt_dump, temperature)
    struct.pack_into(">7I", h, 0x7C, *sizes)
    struct.pack_into(">I", h, 0x9C, results_compressed)
    return bytes(h)


def engine_seeds():
    for n in ("rings.key", "wbox.key"):
        seed("keyfile", n, data("md/" + n))
    seed("keyfile", "restraints.key",
         "RESTRAIN-POSITION 1 0.0 0.0 0.0 5.0\nRESTRAIN-DISTANCE 1 2 1.5 1.6\n"
         "RESTRAIN-TORSION 1 2 3 4 10.0 60.0 70.0\nACTIVE 1 5 -8 -12\nINACTIVE 3\n"
         "TORSIONTERM NONE\nCUTOFF 9.0\n")
    seed("keyfile", "box.key", "A-AXIS 30.0\nB-AXIS 31.0\nC-AXIS 32.0\nALPHA 80\nBETA 85\n"
         "GAMMA 95\nVDW-CUTOFF 8.0\nCHG-CUTOFF 8.0\n")
    seed("keyfile", "solvate.key", "SOLVATE GB\nDIELECTRIC 1.0\n")
    seed("keyfile", "atoms.key", "CHARGE -2 0.1\nGROUP 1 1 2 3\nGROUP 2 -4 8\n")
    seed("keyfile", "atomtype.key", "ATOM -2 4 HC \"extra hydrogen\" 1 1.008 1\n")
    # Whole runs: the set-up keyfiles and the run's own keywords.
    seed("run", "rings.key", data("md/rings.key"))
    seed("run", "stochastic.key", "INTEGRATE STOCHASTIC\nFRICTION 91.0\nRANDOMSEED 12345\n"
         "SAVE-VELOCITY\nSTAT-PERIOD 2\nLOG-ATOM 1 3\n")
    seed("run", "verlet.key", "INTEGRATE VERLET\nTHERMOSTAT BERENDSEN\nTAU-TEMPERATURE 0.1\n"
         "RANDOMSEED 7\nRATTLE BONDS\nRATITER 50\nRATTOL 1e-6\nARCHIVE\n")
    seed("run", "mutate.key", "MUTATE-IN 1 8\nLAMBDA 0.5\nRANDOMSEED 3\nTOTNSTEP 10\n")
    for n in ("rings.xyz", "rings-tags10.xyz", "rings-onesided.xyz"):
        seed("coordinates", n, data("md/" + n))
    # Benzene alone (atoms 14-25 of the ring set), renumbered.
    seed("coordinates", "small.xyz",
         "     2  pair\n     1  C      0.0 0.0 0.0     3     2\n     2  C      1.53 0.0 0.0     3     1\n")
    seed("parameters", "rings.prm", data("md/rings.prm"))
    seed("parameters", "fourier.prm", data("md/rings.prm") +
         b"\nANGLEF 3 3 3 5.0 180.0 3\nIMPTORS 5 5 5 6 1.1 180.0 2\nUREYBRAD 3 3 3 2.0 2.5\n"
         b"VDWPAIR 3 4 3.0 0.1\nHBOND 3 8 2.0 0.5\nVDW14 3 1.9 0.05\n")


def unit_seeds(qrvpack):
    payload = WATER_XYZ + b"\0" + WATER_KEY + b"\0" + data("md/wbox.prm") + b"\0"
    sizes = (0, 0, len(WATER_XYZ) + 1, len(WATER_KEY) + 1, len(data("md/wbox.prm")) + 1, 0, 0)
    # Signed by the target (first byte odd): raw and compressed payloads.
    seed("workunit", "resign-raw", b"\x01" + header(sizes=sizes) + payload)
    seed("workunit", "resign-bzip2", b"\x01" + header(compressed=1, sizes=sizes) + payload)
    draw = b"DRAW-ATOM   2"
    seed("workunit", "resign-drawatom",
         b"\x01" + header(sizes=(0, 0, sizes[2], len(draw) + 1, sizes[4], 0, 0)) + WATER_XYZ + b"\0" + draw
         + b"\0" + data("md/wbox.prm") + b"\0")
    if qrvpack:
        with tempfile.TemporaryDirectory() as tmp:
            for name, text in (("u.xyz", WATER_XYZ), ("u.key", WATER_KEY), ("u.prm", data("md/wbox.prm"))):
                with open(os.path.join(tmp, name), "wb") as f:
                    f.write(text)
            for compressed in (0, 1):
                out = os.path.join(tmp, "unit.dat")
                subprocess.run([qrvpack, "-o", out, "--xyz", os.path.join(tmp, "u.xyz"), "--key",
                                os.path.join(tmp, "u.key"), "--prm", os.path.join(tmp, "u.prm"),
                                "--compressed", str(compressed), "--nsteps", "1000", "--dt", "2",
                                "--dt-dump", "10"], check=True)
                with open(out, "rb") as f:
                    seed("workunit", "signed-%s" % ("bzip2" if compressed else "raw"), b"\x00" + f.read())
    arc, log, bed = b"frame 1\n" * 4, b"engine log line\n" * 3, b"statistics\n"
    sections = arc + log + bed
    sizes = (0, len(arc), 0, 0, 0, len(log), len(bed))
    seed("results", "raw", header(status=1100, sizes=sizes) + sections)
    seed("results", "bzip2", header(status=1100, compressed=1, sizes=sizes) + bz2.compress(sections, 1))
    seed("results", "empty", header(status=1200))
    # Checkpoints of a unit with identifier words 11, 22, 33, 44 (the target's).
    run_header = b"11-22-33-44:".ljust(64)

    def frame(k):
        return run_header[:60] + b"%04d" % k + b"\n" + WATER_XYZ

    dyn = run_header[:60] + b"0002\n restart file body\n"
    arc = frame(1) + frame(2)
    lengths = struct.pack("<2I", len(frame(1)), len(frame(2)))
    seed("checkpoint", "signed-two-frames", struct.pack("<BHB", 1, len(dyn), 2) + dyn + lengths + arc)
    seed("checkpoint", "signed-frame-ahead",
         struct.pack("<BHB", 1, len(dyn), 3) + dyn + lengths + struct.pack("<I", len(frame(3))) + arc + frame(3))
    seed("checkpoint", "stored-digests", struct.pack("<BHB", 0, len(dyn) + 32, 2) + dyn + b"\xab" * 32
         + (lengths[:4] + b"\x01" * 32) + (lengths[4:] + b"\x02" * 32) + arc)


def atom_record(x, y, z, name, residue, resnum, serial, chain=b"A", kind=1):
    # x, y, z; chain and NUL; name (4, blank-padded) and NUL; residue (3) and NUL; reserved;
    # residue number, serial, kind: 36 bytes.
    return (struct.pack("<fffc", x, y, z, chain) + b"\0" + name.ljust(4, b" ")[:4] + b"\0"
            + residue.ljust(3, b"\0")[:3] + b"\0\0" + struct.pack("<iii", resnum, serial, kind))


def toolkit_seeds():
    for n in ("two_chains.pdb", "three_parts.pdb"):
        seed("pdb", n, data("pbq/" + n))
    seed("pdb", "delphi.pdb",
         "ATOM      1  N   ALA A   1       0.000   0.000   0.000  1.55 -0.30\n"
         "ATOM      2  CA  ALA A   1       1.458   0.000   0.000  1.70  0.10\n"
         "TER\nATOM      3  O   HOH W   1       4.000   1.000   0.000  1.52 -0.83\nEND\n")
    seed("mol2", "two_molecules.mol2", data("pbq/two_molecules.mol2"))
    seed("mol2", "protein.mol2",
         "@<TRIPOS>MOLECULE\npeptide\n    2     1     1\nPROTEIN\nUSER_CHARGES\n\n@<TRIPOS>ATOM\n"
         "      1 N           0.0000    0.0000    0.0000 N.am      1 ALA1       -0.4000\n"
         "      2 CA          1.4500    0.0000    0.0000 C.3       1 ALA1        0.2000\n"
         "@<TRIPOS>BOND\n     1     1     2    1\n")
    seed("listfile", "molecules.list", data("pbq/molecules.list"))
    seed("listfile", "mixed.list", "two_molecules.mol2\n! comment\nthree_parts.pdb\n\nmissing.pdb\n")
    names = b"a\0b\0"
    recs = [atom_record(0, 0, 0, b"C", b"ALA", 1, 1), atom_record(1.5, 0, 0, b"N", b"ALA", 1, 2),
            atom_record(3, 0, 0, b"O", b"HOH", 2, 3)]
    plain = struct.pack("<i3i", 2, 0, 2, 4) + names + struct.pack("<2i", 1, 3) + b"".join(recs)
    seed("atomlist", "plain.bin", plain)
    seed("atomlist", "charged.bin", plain + struct.pack("<3f", 1.7, 1.55, 1.52) + struct.pack("<3f", 0.1, -0.2, 0.1))
    seed("tables", "radii.siz", "! radii\natom__res_radius\nC           1.70\nN     ALA   1.55\nO     HOH   1.52 ! water\n")
    seed("tables", "charges.crg", "! charges\natom__resnumbc_charge\nN     ALA  A -0.30\nCA    ALA    0.10\n")
    seed("dockradii", "radii", "! docking radii\n# name radius\nC 1.9\nN 1.8\nH 1.1\nHG 1.2\nCA 2.0\n")
    head = struct.pack("<5f4i", 1.0, 2.0, 3.0, 0.5, 2.0, 3, 2, 2, 1)
    seed("grid", "floats.grd", head + struct.pack("<12f", *[float(i) for i in range(12)]))
    seed("grid", "integers.grd", struct.pack("<5f4i", 0, 0, 0, 1.0, 1.0, 2, 2, 2, 2) + struct.pack("<8i", *range(8)))
    seed("grid", "both.grd", struct.pack("<5f4i", 0, 0, 0, 1.0, 1.0, 2, 1, 2, 3) + struct.pack("<4i", 1, 2, 3, 4)
         + struct.pack("<4f", 0.5, 1.5, 2.5, 3.5))
    seed("grid", "header-only.grd", struct.pack("<5f4i", 0, 0, 0, 1.0, 1.0, 4, 4, 4, 0))
    for n in ("crlf_lines.pbq", "every_section.pbq", "no_final_newline.pbq"):
        seed("pbqparam", n, data("pbq/front/" + n))
    seed("pbqparam", "atoms.pbq", "center: molecule:2:3-9\ncenter synchatom=4\ncenter: synchvalues=1 2 3\n"
         "input atoms, file=a.pdb\nmacro forces\naction: exit\n")
    # Whole jobs on the pbqrun target's molecule ("fz_atoms.pdb"): macro types and control texts.
    seed("pbqrun", 'extents.pbq', 'input: atoms, file=fz_atoms.pdb, format=delphi\ncenter: xyz = 1 2 3\ndielectric model=gaussian_cut, cutoff=0.7, smoothing=harmonic\ngrid spacing=0.7\ngrid extents=12 12 12\nflow label again\naction solve, convergence=0.05, iterations=10\noutput grid, format=binary_delphi, file=phi.grd\naction: rotate 3\naction: exit\n')
    seed("pbqrun", 'forces', 'forces')
    seed("pbqrun", 'forces-text.pbq', 'input: atoms, file=fz_atoms.pdb, format=delphi\n!macro type=forces\nphysical properties: interior dielectric=1.0\nphysical properties: exterior dielectric=80.0\ndielectric model=gaussian_exp\ngrid:spacing=0.50\ngrid:buffer distances=2 2 2\ngrid:quadratic interpolation\nboundary=dipolar\naction:forces\naction: solve, convergence= 0.05\n')
    seed("pbqrun", 'solvation', 'solvation')
    seed("pbqrun", 'solve.pbq', 'input: atoms, file=fz_atoms.pdb, format=delphi\noutput: result, type=solvation, file=fz.solvation\ndielectric model=molecular\ngrid spacing=0.6\ngrid dimensions=17 17 17\nboundary coulombic\nphysical properties: salt concentration=0.15\naction solve, convergence=0.01, iterations=20\naction: exit\n')


if __name__ == "__main__":
    engine_seeds()
    unit_seeds(sys.argv[1] if len(sys.argv) > 1 else None)
    toolkit_seeds()
