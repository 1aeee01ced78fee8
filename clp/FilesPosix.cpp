// The tool's files on POSIX systems: stat for kinds and identities, readlink for symlinked
// outputs, mkstemp and mkdtemp for temporary names, rename to put a file in place.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "clp/Files.h"
#include "clp/System.h"
#include "clp/Process.h"

namespace clp {
namespace {

// Symlinks followed before a chain counts as a loop, as the kernel's own limit.
constexpr int kMostSymlinks = 40;

}  // namespace

// The text comes from errno as it stands at the call, so it must be asked for before any other
// call can change it.
std::string systemProblem() { return std::strerror(errno); }

// A call that succeeds need not reset errno, so zeroing it first lets systemProblemIfAny tell a
// new failure from an old one.
void clearSystemProblem() { errno = 0; }

std::string systemProblemIfAny() { return errno != 0 ? systemProblem() : std::string(); }

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

// seekFile casts 64-bit offsets to off_t; a 32-bit one would cut them short.
static_assert(sizeof(off_t) == 8, "the tool is built with _FILE_OFFSET_BITS=64");

bool seekFile(std::FILE* file, uint64_t offset) {
    // off_t is signed, so the range is checked before the cast: an offset of 2^63 is refused
    // instead of turning negative.
    return offset <= uint64_t(INT64_MAX) && fseeko(file, off_t(offset), SEEK_SET) == 0;
}

bool fileSize(std::FILE* file, uint64_t* size) {
    // The stream is left at its end, so a caller that goes on to read must seek back first.
    if (fseeko(file, 0, SEEK_END) != 0) return false;
    const off_t end = ftello(file);
    *size = end < 0 ? 0 : uint64_t(end);
    return end >= 0;
}

std::string kernelPath(const std::string& path) { return path; }

void removeFile(const std::string& path) { std::remove(path.c_str()); }

size_t lastSeparator(const std::string& path) { return path.rfind('/'); }

PathKind pathKind(const std::string& path) {
    struct stat facts;
    // stat follows symlinks: a link to a folder is a Directory and a dangling link is Missing. Any
    // other failure of stat also counts as Missing.
    if (stat(path.c_str(), &facts) != 0) return PathKind::Missing;
    if (S_ISDIR(facts.st_mode)) return PathKind::Directory;
    return S_ISREG(facts.st_mode) ? PathKind::File : PathKind::Other;
}

bool nameExists(const std::string& path) {
    struct stat facts;
    // lstat looks at the name itself, so a dangling symlink exists here although pathKind calls it
    // Missing.
    return lstat(path.c_str(), &facts) == 0;
}

bool sameFile(const std::string& first, const std::string& second) {
    struct stat a;
    struct stat b;
    // Inode numbers repeat between file systems, so the device must match too. Two hard links to
    // one file are the same; a name that stat cannot reach equals nothing.
    return stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool followSymlinks(const std::string& path, std::string* target, std::string* problem) {
    std::string current = path;
    for (int step = 0; step < kMostSymlinks; ++step) {
        struct stat facts;
        // A name that does not exist also ends the walk with success, so a link may point to an
        // output that is yet to be created.
        if (lstat(current.c_str(), &facts) != 0 || !S_ISLNK(facts.st_mode)) {
            *target = current;
            return true;
        }
        // readlink cuts a long target without saying so, hence the spare byte: a reported size of
        // 10 gives 11 bytes, and a result of 11 is refused as possibly cut. Some file systems
        // report size 0, which gets room for 255.
        std::vector<char> link(size_t(facts.st_size > 0 ? facts.st_size : 255) + 1);
        const ssize_t length = readlink(current.c_str(), link.data(), link.size());
        if (length < 0 || size_t(length) >= link.size()) {
            *problem = "its symlink cannot be read: " + systemProblem();
            return false;
        }
        // readlink writes no terminating null, so the length it returned bounds the string.
        const std::string next(link.data(), size_t(length));
        // A relative target counts from the folder of the link, not from the current one:
        // out/latest pointing to run1 becomes out/run1.
        current = next[0] == '/' ? next : folderOf(current) + "/" + next;
    }
    *problem = "is a chain of more than " + std::to_string(kMostSymlinks) + " symlinks";
    return false;
}

long processId() { return long(getpid()); }

namespace {

// What /proc calls an open descriptor: a name that opens, chmods and links its file.
std::string descriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// A new file of exactly this name, mode as a plain create gives, guarded.
bool createExactFile(const std::string& path, int* guard) {
    // Interrupts are held until guardTemporary has the name, so none can arrive while the file
    // exists unrecorded.
    holdInterrupts(true);
    // O_EXCL makes the open fail when the name is taken, even by a symlink, so an existing file is
    // never opened or truncated here.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) *guard = guardTemporary(path, false);
    holdInterrupts(false);
    if (descriptor < 0) return false;
    close(descriptor);
    return true;
}

bool linkDescriptor(int descriptor, const std::string& path, const std::string& to) {
    // The path is itself a symlink under /proc; AT_SYMLINK_FOLLOW links the open file behind it.
    if (linkat(AT_FDCWD, path.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    // Without /proc, a privileged process may still link the descriptor itself.
    return errno == ENOENT && linkat(descriptor, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0;
}

}  // namespace

bool createUnnamedFile(const std::string& folder, int* handle, std::string* path) {
    // A file opened with O_TMPFILE disappears with its last descriptor unless it is linked, so it
    // needs no guard. The path handed back works only while the handle stays open.
    const int descriptor = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor < 0) return false;
    *handle = descriptor;
    *path = descriptorPath(descriptor);
    return true;
}

bool createOutputTemporary(const std::string& target, std::string* path, int* guard, std::string* problem) {
    *path = processTemporaryName(target, processId());
    // Any failure, not just a taken name, leads to the second try with a random suffix: out/a.png
    // gives out/.a.png.XXXXXX, in the target's own folder so that a later rename stays within one
    // file system.
    if (createExactFile(*path, guard)) return true;
    *path = folderOf(target) + "/." + target.substr(target.rfind('/') + 1) + ".XXXXXX";
    return createUniqueFile(path, guard, problem);
}

bool nameUnnamedFile(int handle, const std::string& path, const std::string& to, bool replace,
                     std::string* problem) {
    if (!replace) {
        // linkat refuses a name that exists, so checking and placing are a single step.
        if (linkDescriptor(handle, path, to)) return true;
        *problem = errno == EEXIST ? "already exists; --force replaces it" : "cannot be put in place: " + systemProblem();
        return false;
    }
    // A link cannot replace a file: the file takes the process's own name, then is renamed
    // over the target in one step.
    std::string name = processTemporaryName(to, processId());
    TemporaryPath step;
    holdInterrupts(true);
    // A file left under this name, say by an earlier process with the same id, would make the link
    // fail with EEXIST.
    unlink(name.c_str());
    const bool linked = linkDescriptor(handle, path, name);
    if (linked) {
        // The guard needs the name before std::move empties it into step.
        const int guard = guardTemporary(name, false);
        step.adopt(std::move(name), false, guard);
    }
    holdInterrupts(false);
    if (!linked) {
        *problem = "cannot be put in place: " + systemProblem();
        return false;
    }
    if (!replaceFile(step.path(), to, problem)) return false;
    // This comes only after the rename succeeded, when the temporary name no longer exists.
    step.keep();
    return true;
}

void closeUnnamedFile(int handle) {
    if (handle >= 0) close(handle);
}

bool createUniqueFile(std::string* pattern, int* guard, std::string* problem) {
    holdInterrupts(true);
    // mkstemp overwrites the XXXXXX in place, so afterwards *pattern is the real name, which is
    // what gets guarded.
    const int descriptor = mkstemp(&(*pattern)[0]);
    if (descriptor >= 0) *guard = guardTemporary(*pattern, false);
    holdInterrupts(false);
    if (descriptor < 0) {
        *problem = "cannot be created: " + systemProblem();
        return false;
    }
    // mkstemp makes the file readable by its owner alone; give it what a plain create would.
    const mode_t mask = umask(0);
    // umask can be read only by setting it, so the old value is put back at once. With a mask of
    // 022 the file gets 0666 & ~022 = 0644.
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    close(descriptor);
    return true;
}

bool createPrivateFolder(std::string* pattern, int* guard, std::string* problem) {
    holdInterrupts(true);
    // mkdtemp makes the folder with mode 0700, open to its owner alone.
    const bool made = mkdtemp(&(*pattern)[0]) != nullptr;
    if (made) *guard = guardTemporary(*pattern, true);
    holdInterrupts(false);
    if (!made) *problem = "cannot make a temporary folder: " + systemProblem();
    return made;
}

void copyPermissions(const std::string& from, const std::string& to) {
    struct stat facts;
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
    // 0100644 becomes 0644.
    if (stat(from.c_str(), &facts) == 0) chmod(to.c_str(), facts.st_mode & 07777);
}

bool replaceFile(const std::string& from, const std::string& to, std::string* problem) {
    // rename swaps the file in one step, so a reader of the target finds the old file or the new
    // one, never a partial one.
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    *problem = "cannot be put in place: " + systemProblem();
    return false;
}

bool placeNewFile(const std::string& from, const std::string& to, std::string* problem) {
    // link refuses a name that exists; a file system without hard links gets a rename.
    if (link(from.c_str(), to.c_str()) == 0) {
        // The file has both names for a moment; dropping the old one completes the move.
        unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) {
        *problem = "already exists; --force replaces it";
        return false;
    }
    return replaceFile(from, to, problem);
}

bool removeFolder(const std::string& path) {
    return rmdir(path.c_str()) == 0;
}

bool makeFolder(const std::string& path, bool* made, std::string* problem) {
    *made = mkdir(path.c_str(), 0777) == 0;
    // A folder that is already there is a success with *made false, which tells the caller it did
    // not create it. A symlink to a folder passes too, since pathKind follows links.
    if (*made || (errno == EEXIST && pathKind(path) == PathKind::Directory)) return true;
    *problem = errno == EEXIST ? "is not a folder" : "cannot be made: " + systemProblem();
    return false;
}

std::string temporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return base != nullptr && *base != '\0' ? base : "/tmp";
}

}  // namespace clp
