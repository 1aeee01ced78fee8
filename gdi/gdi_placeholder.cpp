/*
 * Both text functions do nothing and return 0, their failure result.
 */
#include "host/Gdi.h"
extern "C" int GetTextMetricsA(HDC, TEXTMETRICA*) { return 0; }
extern "C" int TextOutA(HDC, int, int, const char*, int) { return 0; }
