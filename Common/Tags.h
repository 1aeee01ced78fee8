// The source tags that every hostAlloc, hostFree and hostGetScreenDC call passes, with the
// call's own __LINE__ (always above 0): the kernel's accounting names the unit that made
// the call. The entry points and their drivers (Clp.cpp) pass kClpTag; every helper unit
// passes kClptoolsTag, whichever file it sits in, since hosts know the helpers as one unit.
#pragma once

inline constexpr char16_t kClpTag[] = u"Common\\Clp";
inline constexpr char16_t kClptoolsTag[] = u"Common\\clptools";
