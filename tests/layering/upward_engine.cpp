// Compiled with the toolkit's include paths only: the engine is a higher
// layer, so this must not find the header.
#include "mdveltor/sizes.h"
