// Links the calculation object's modules; nothing outside pbq/front includes it.
#pragma once

#include "pbq/front/calc_object.h"

namespace pbq::front_detail {

// The record of a calculation-object handle, or null after the
// illegitimate-handle line and the queued warning. Records move when
// calculation objects are made or deleted: look them up anew.
pbq_object* find_calc(object_handle handle);

}  // namespace pbq::front_detail
