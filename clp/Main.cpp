// clp: a command-line host of the clipboard filter. It loads the filter library by name
// and calls its exports as the imaging toolkit does, over the kernel stand-in.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "clp/Commands.h"
#include "clp/Console.h"
#include "clp/Files.h"
#include "clp/Process.h"
#include "clp/Report.h"
#include "clp/Platform.h"

namespace {

// The verbs here, the chain in findVerb and the list in runTool's "no verb given" message name the
// same seven words, so a new verb has to be added in all three places.
const char kHelp[] =
    "Usage: clp [--filter PATH] VERB ...\n"
    "  or:  clp --version | --help\n"
    "\n"
    "Inspects, loads and saves Windows clipboard files through the clipboard filter.\n"
    "\n"
    "Verbs (each has its own --help):\n"
    "  list [--json] FILE...                    list every entry of each file\n"
    "  text [--entry N] [--crlf] FILE [OUT.txt|-]\n"
    "                                           write a file's text as UTF-8\n"
    "  info [--json] FILE...                    describe each file's image\n"
    "  load [--entry N] FILE.clp OUT.png|OUT.bmp\n"
    "                                           write a file's first image, or entry N\n"
    "  load [--jobs N] [--format png|bmp] FILE.clp... -o DIR\n"
    "                                           write each file's image to DIR\n"
    "  load --all -o DIR FILE.clp               write every picture entry to DIR\n"
    "  save IN OUT.clp [--depth 1|4|8|24] [--rle] [--dither]\n"
    "                                           write a picture (PNG, BMP, JPEG, GIF,\n"
    "                                           TIFF, WebP) as a clipboard file\n"
    "  save [--jobs N] IN... -o DIR             write each picture to DIR\n"
    "  extract [--raw] [--jobs N] FILE.clp... -o DIR\n"
    "                                           write every entry as a file people open\n"
    "  thumbnail [-s SIZE] FILE.clp OUT.png     write a preview of at most SIZE pixels\n"
    "\n"
    "Every verb that takes many files takes them from a list too (--files-from LIST, -0);\n"
    "the batches of load and save write a manifest (--manifest) and resume (--resume).\n"
    "\n"
    "'-' as a FILE or IN is standard input, as an output standard output. An existing\n"
    "output is replaced only with -f (--force), and never the input under any name.\n"
    "\n"
    "  --filter PATH  use this filter library; otherwise $CLP_FILTER, otherwise the one\n"
    "                 installed beside clp\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read, converted or written,\n"
    "2 for a wrong command line, 128 + the signal when interrupted (130 for SIGINT).\n";

using Verb = int (*)(const std::vector<std::string>&, const clp::GlobalOptions&);

// The match is exact and case-sensitive, so "List" is not found. An unknown name gives a null
// pointer, which the caller must test before it makes the call.
Verb findVerb(const std::string& name) {
    if (name == "list") return clp::runList;
    if (name == "text") return clp::runText;
    if (name == "info") return clp::runInfo;
    if (name == "load") return clp::runLoad;
    if (name == "save") return clp::runSave;
    if (name == "extract") return clp::runExtract;
    if (name == "thumbnail") return clp::runThumbnail;
    return nullptr;
}

}  // namespace

// The words must come without the program's own name, because words[0] is already read as an
// option or the verb. The value returned is the exit status described in the help text.
int clp::runTool(const std::vector<std::string>& words) {
    clp::GlobalOptions global;
    size_t next = 0;
    // Options before the verb.
    while (next < words.size() && words[next].size() > 1 && words[next][0] == '-') {
        // A lone "-" has size 1 and so ends the loop; it is then looked up as a verb and refused.
        const std::string& word = words[next];
        if (word == "--help" || word == "-h") {
            clp::writeStream(stdout, kHelp);
            // Help is the whole result of this call, so failing to deliver it counts as a failure.
            return clp::finishStandardOutput(true) ? clp::EXIT_OK : clp::EXIT_FAILED;
        }
        if (word == "--version") {
            clp::printTo(stdout, "clp %s\n", CLP_VERSION);
            return clp::EXIT_OK;
        }
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test. When the option is repeated, the last path wins.
        if (word.rfind("--filter=", 0) == 0) {
            global.filterPath = word.substr(std::strlen("--filter="));
        } else if (word == "--filter" && next + 1 < words.size()) {
            // This step moves onto the value and the one at the end of the loop moves past it.
            // With "--filter", "x.dll", "list", "a.clp", next goes from 0 to 1 to 2 and stops at
            // "list".
            global.filterPath = words[++next];
        } else {
            // A "--filter" that is the last word also lands here, since the branch above asks for
            // a word after it.
            return clp::reportUsage("", word == "--filter" ? "option '--filter' needs a value"
                                                          : "unknown option '" + word + "'");
        }
        ++next;
    }
    if (next >= words.size())
        return clp::reportUsage("", "no verb given: list, text, info, load, save, extract or thumbnail");
    const Verb verb = findVerb(words[next]);
    if (verb == nullptr) return clp::reportUsage("", "unknown verb '" + words[next] + "'");
    // This comes before the verb runs, so that an interrupt during its work finds the cleanup in
    // place. Help, version and usage errors have returned by now.
    clp::installInterruptCleanup();
    // This value stands if the verb throws before it can return a status.
    int status = clp::EXIT_FAILED;
    try {
        // The verb gets only the words after its own name: with next at 2 in a list of four, it
        // receives the fourth alone. Options read before the verb reach it through global.
        status = verb(std::vector<std::string>(words.begin() + long(next) + 1, words.end()), global);
    } catch (const std::bad_alloc&) {
        // The temporary files are removed as on a signal; the outputs were never in place.
        clp::removeTemporaries();
        clp::reportProblem(words[next], clp::outOfMemoryText());
    }
    // Output lost on a full disk or a closed pipe is a failure, however well the rest went.
    if (!clp::finishStandardOutput(status == clp::EXIT_OK)) return clp::EXIT_FAILED;
    return status;
}
