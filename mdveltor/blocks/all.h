// Every shared block of the engine.
#pragma once

#include "mdveltor/blocks/atoms.h"
#include "mdveltor/blocks/box.h"
#include "mdveltor/blocks/control.h"
#include "mdveltor/blocks/dynamics.h"
#include "mdveltor/blocks/energy.h"
#include "mdveltor/blocks/field.h"
#include "mdveltor/blocks/nonbond.h"
#include "mdveltor/blocks/params.h"
#include "mdveltor/blocks/restraints.h"
#include "mdveltor/blocks/run.h"
#include "mdveltor/blocks/terms.h"
