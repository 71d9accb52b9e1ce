// A header of shared helpers as an engine header would have them: an inline
// function of external linkage and a registered global.
#pragma once

bool registerThing(int);

inline double sharedHalf(double x) { return 0.5 * x; }
inline const bool thingRegistered = registerThing(1);
