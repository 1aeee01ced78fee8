// The filter's three entry points and their drivers.
#include "Common/clptools.h"
#include "host/Filter.h"

// ==== inspection ====
extern "C" CLPFILTER_API int32_t HOSTAPI fltInfo(InfoRequest*) { return RC_FAILURE; }

// ==== loading ====
extern "C" CLPFILTER_API int32_t HOSTAPI fltLoad(LoadRequest*) { return RC_FAILURE; }

// ==== saving ====
extern "C" CLPFILTER_API int32_t HOSTAPI fltSave(SaveRequest*) { return RC_FAILURE; }
