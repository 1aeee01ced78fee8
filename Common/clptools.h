// The format helpers of the filter: directory, description, measurement, bitmap decoding,
// text rendering and RLE8 encoding.
#pragma once

#include <cstdint>

#include "host/Gdi.h"
#include "host/Kernel.h"
#include "host/Records.h"
#include "host/ResultCodes.h"

// ==== inspection and loading ====

// ==== saving ====
