#include "clp/Commands.h"
#include "clp/Report.h"
namespace clp {
int runSave(const std::vector<std::string>&, const GlobalOptions&) { return reportUsage("save", "not yet"); }
}
