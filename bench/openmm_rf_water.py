# Peer of the samples/water unit: OpenMM (Debian python3-simtk with libopenmm-plugins) CPU platform,
# one thread, reaction field (CutoffPeriodic) on the same 895 rigid TIP3P waters, 30 A box, 0.9 nm
# cut-off, 2 fs, Langevin at 300 K. Prints steps per second of each round and their median.
#   /usr/bin/python3 bench/openmm_rf_water.py samples/water/water.xyz ROUNDS STEPS
import sys, time, statistics
import openmm, openmm.app as app, openmm.unit as u
xyz = sys.argv[1]; rounds = int(sys.argv[2]); nsteps = int(sys.argv[3])
lines = open(xyz).read().splitlines()
n = int(lines[0].split()[0])
top = app.Topology(); ch = top.addChain()
O = app.element.oxygen; H = app.element.hydrogen
pos = []
for m in range(n // 3):
    r = top.addResidue("HOH", ch)
    a = top.addAtom("O", O, r); b = top.addAtom("H1", H, r); c = top.addAtom("H2", H, r)
    top.addBond(a, b); top.addBond(a, c)
for l in lines[1:n + 1]:
    f = l.split(); pos.append(openmm.Vec3(float(f[2]), float(f[3]), float(f[4])) * 0.1)
top.setPeriodicBoxVectors(((3.0, 0, 0), (0, 3.0, 0), (0, 0, 3.0)))
ff = app.ForceField("amber99sb.xml", "tip3p.xml")
system = ff.createSystem(top, nonbondedMethod=app.CutoffPeriodic, nonbondedCutoff=0.9 * u.nanometer,
                         constraints=app.HBonds, rigidWater=True)
integ = openmm.LangevinIntegrator(300 * u.kelvin, 1 / u.picosecond, 0.002 * u.picoseconds)
ctx = openmm.Context(system, integ, openmm.Platform.getPlatformByName("CPU"), {"Threads": "1"})
ctx.setPositions(pos * u.nanometer)
openmm.LocalEnergyMinimizer.minimize(ctx, 10.0, 200)
ctx.setVelocitiesToTemperature(300 * u.kelvin)
integ.step(100)
rates = []
for r in range(rounds):
    t0 = time.perf_counter(); integ.step(nsteps); ctx.getState(getEnergy=True)
    rates.append(nsteps / (time.perf_counter() - t0)); print("round %d: %.1f steps/s" % (r + 1, rates[-1]))
print("openmm_rf_steps_per_s=%.1f" % statistics.median(rates))
