// The format helpers of the filter.
#include "Common/clptools.h"

// ==== inspection and loading ====

// ==== saving ====
