// Compiled with the toolkit front end's include paths: the foundation is a
// lower layer it names, so this header is found.
#include "pbq/foundation/atom_record.h"
