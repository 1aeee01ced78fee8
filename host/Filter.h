// The filter's three exports, as a host that links the filter directly sees them.
#pragma once

#include <stdint.h>

#include "HostApi.h"
#include "Records.h"

#if defined(_WIN32)
#if defined(CLPFILTER_BUILDING)
#define CLPFILTER_API
#else
#define CLPFILTER_API __declspec(dllimport)
#endif
#else
#define CLPFILTER_API __attribute__((visibility("default")))
#endif

CLP_EXTERN_C_BEGIN
CLPFILTER_API int32_t HOSTAPI fltInfo(InfoRequest* request);
CLPFILTER_API int32_t HOSTAPI fltLoad(LoadRequest* request);
CLPFILTER_API int32_t HOSTAPI fltSave(SaveRequest* request);
CLP_EXTERN_C_END

typedef int32_t(HOSTAPI* FltInfoFunction)(InfoRequest*);
typedef int32_t(HOSTAPI* FltLoadFunction)(LoadRequest*);
typedef int32_t(HOSTAPI* FltSaveFunction)(SaveRequest*);
