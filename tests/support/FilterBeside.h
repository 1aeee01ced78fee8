// The filter library beside the running program, loaded by name as a host loads it.
#pragma once

struct FilterLibrary;

namespace clptest {

// Opened on the first call (defaultFilterPath()) and kept for the life of the process.
// When it cannot be opened, says which file and why on stderr and aborts the program.
const FilterLibrary& filterBesideProgram();

}  // namespace clptest
