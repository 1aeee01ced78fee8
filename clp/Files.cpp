/*
 * Reads inputs whole or at offsets and puts outputs in place only once they are complete. Standard
 * input, pipes and devices go through one bounded block reader, while ordinary files are sized by
 * seeking first. An output runs through checkOutput, beginOutput, the caller's writing and
 * commitOutput, with PendingOutput carrying the state between them. Temporary files and folders
 * belong to move-only owners whose destructors remove them, so an early return needs no cleanup of
 * its own; a commit that succeeds has to make those owners forget the file.
 */
#include "clp/Files.h"

#include <cerrno>
#include <cstring>

#include "clp/Manifest.h"
#include "clp/Process.h"
#include "clp/Report.h"
#include "clp/System.h"

namespace clp {
namespace {

std::string largestInputText() {
    // With the limit at 268435456 this gives "268435456 bytes, 256 MiB": shifting right by 20
    // divides by 1048576.
    return std::to_string(kLargestInputFile) + " bytes, " +
           std::to_string(kLargestInputFile >> 20) + " MiB";
}

// A stream (standard input, a FIFO, a device) to its end, one block at a time, refused
// once it passes the limit.
bool readStream(std::FILE* stream, std::vector<uint8_t>* bytes, std::string* problem) {
    constexpr size_t kBlock = 1u << 20;
    bytes->clear();
    while (true) {
        const size_t had = bytes->size();
        // Grown by doubling, but never past the limit and a block, which a 32-bit process
        // might not find room for.
        if (had + kBlock > bytes->capacity()) {
            // From an empty vector, and with reserve giving just what is asked, capacity goes 1,
            // 2, 4, 8 MiB and so on to 256. With 256 MiB read, doubling would ask for 512, and the
            // cap makes it 257: the limit and one more block.
            const size_t doubled = 2 * bytes->capacity() > had + kBlock ? 2 * bytes->capacity() : had + kBlock;
            bytes->reserve(doubled < kLargestInputFile + kBlock ? doubled : kLargestInputFile + kBlock);
        }
        bytes->resize(had + kBlock);
        const size_t got = std::fread(bytes->data() + had, 1, kBlock, stream);
        bytes->resize(had + got);
        // Tested after the read, so an input of exactly the limit passes: one further read finds
        // nothing and ends the loop. What goes round again is never above the limit, so the next
        // block fits the capped capacity.
        if (bytes->size() > kLargestInputFile) {
            *problem = "is larger than this tool reads (" + largestInputText() + ")";
            return false;
        }
        // A short count means the end or an error; ferror below tells which.
        if (got < kBlock) break;
    }
    if (!std::ferror(stream)) return true;
    *problem = "cannot be read: " + systemProblem();
    return false;
}

// Whether the operand is read as a stream, to its end, rather than as a file by seeking.
bool isStreamInput(const std::string& operand) {
    // '-' is settled first, so a file of that name is not looked up. A missing path is no stream
    // and takes the ordinary file's way.
    return isStandardStream(operand) || pathKind(operand) == PathKind::Other;
}

bool copyFileTo(std::FILE* out, const std::string& path, std::string* problem) {
    std::FILE* in = openFile(path, "rb");
    if (in == nullptr) {
        *problem = systemProblem();
        return false;
    }
    std::vector<char> block(1u << 16);
    bool ok = true;
    size_t got;
    // A count of 0 ends the loop at the end of the file and on a read error alike, so ferror is
    // asked afterwards. Flushing `out` brings a failure of the last buffered bytes to light here,
    // while it can still be reported.
    while (ok && (got = std::fread(block.data(), 1, block.size(), in)) > 0)
        ok = std::fwrite(block.data(), 1, got, out) == got;
    ok = ok && !std::ferror(in) && std::fflush(out) == 0;
    // The system's words are taken before fclose, which could replace them with its own outcome.
    // `out` stays open for the caller.
    if (!ok) *problem = systemProblem();
    std::fclose(in);
    return ok;
}

// The temporary file is in place, or the device was written: nothing is left to remove.
void forgetOutput(PendingOutput* output) {
    // keep, not remove: the owner's path is emptied without deleting the file, so its destructor
    // finds nothing to do. Closing the unnamed file gives up only the handle, not the name it was
    // given.
    output->unnamed.close();
    output->named.keep();
    output->temporaryPath.clear();
}

}  // namespace

std::string baseNameOf(const std::string& path) {
    const size_t slash = lastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
    const size_t slash = lastSeparator(path);
    if (slash == std::string::npos) return ".";
    // For "/x" the separator is at 0 and the part before it is empty, so the root is spelled out;
    // "a/b" gives "a".
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* problem) {
    if (isStandardStream(path)) return readStream(stdin, bytes, problem);
    const PathKind kind = pathKind(path);
    if (kind == PathKind::Directory) {
        *problem = "is a directory";
        return false;
    }
    std::FILE* file = openFile(path, "rb");
    if (file == nullptr) {
        *problem = "cannot be opened: " + systemProblem();
        return false;
    }
    if (kind == PathKind::Other) {
        const bool read = readStream(file, bytes, problem);
        std::fclose(file);
        return read;
    }
    // The size is where the end lies, and the position must go back to 0 before reading. A failed
    // seek leaves size at -1, which the next test refuses.
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (!ok) *problem = "cannot be read: " + systemProblem();
    // Held against the limit before the resize, so a file that is too large costs no memory.
    if (ok && uint64_t(size) > kLargestInputFile) {
        *problem = "is larger than this tool reads (" + largestInputText() + ")";
        ok = false;
    }
    if (ok) {
        bytes->resize(size_t(size));
        // A file that shrank since it was measured gives a short count and is refused. An empty
        // file passes, 0 bytes asked and 0 read.
        ok = std::fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
        if (!ok) *problem = "cannot be read: " + systemProblem();
    }
    std::fclose(file);
    return ok;
}

namespace {

// A file read at offsets; the stream is closed with the last copy of the file.
class StreamBytes : public ByteSource {
public:
    // `stream` must be open: a shared_ptr calls its deleter even for a null pointer, and fclose
    // does not take one.
    explicit StreamBytes(std::FILE* stream) : stream_(stream, std::fclose) {}
    bool read(uint64_t offset, size_t count, uint8_t* into, std::string* problem) const override {
        if (count == 0) return true;
        std::FILE* stream = stream_.get();
        // Each read seeks first, so reads may come in any order. They share one file position,
        // though, so two must not run at the same time.
        if (seekFile(stream, offset) && std::fread(into, 1, count, stream) == count) return true;
        *problem = std::ferror(stream) ? "cannot be read: " + systemProblem()
                                       : "ended early: it is shorter than when it was opened";
        return false;
    }
    std::FILE* stream() const { return stream_.get(); }

private:
    std::shared_ptr<std::FILE> stream_;
};

}  // namespace

bool openReadable(const std::string& path, ReadableFile* file, std::string* problem) {
    file->path = path;
    const PathKind kind = isStandardStream(path) ? PathKind::Other : pathKind(path);
    if (kind == PathKind::Directory) {
        *problem = "is a directory";
        return false;
    }
    std::FILE* stream = isStandardStream(path) ? stdin : openFile(path, "rb");
    if (stream == nullptr) {
        *problem = "cannot be opened: " + systemProblem();
        return false;
    }
    // This also takes a path that was missing when asked about but could be opened a moment later.
    if (kind != PathKind::File) {
        // Standard input and pipes cannot seek: read whole, within the limit.
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        const bool read = readStream(stream, bytes.get(), problem);
        // Standard input belongs to the process and stays open; a stream opened here is closed
        // whether or not the read succeeded.
        if (stream != stdin) std::fclose(stream);
        *file = readableBytes(path, bytes);
        return read;
    }
    // From here the source owns the stream, so the failure below needs no fclose.
    auto source = std::make_shared<StreamBytes>(stream);
    file->bytes = source;
    if (fileSize(source->stream(), &file->size)) return true;
    *problem = "cannot be read: " + systemProblem();
    return false;
}

bool openInput(const std::string& operand, InputFile* input) {
    input->path = operand;
    input->shown = shownInput(operand);
    if (!isStreamInput(operand)) {
        // Only a directory is refused here; a missing file passes, and its failure shows when the
        // path is opened.
        if (pathKind(operand) != PathKind::Directory) return true;
        reportProblem(operand, "is a directory");
        return false;
    }
    std::vector<uint8_t> bytes;
    std::string problem;
    bool ok = readWholeFile(operand, &bytes, &problem);
    if (ok) {
        // The copy lives in the record, so `path` below is good only as long as `input` is.
        ok = input->copy.createHolding(bytes, &problem);
        if (!ok) problem = "cannot be copied for the filter: " + problem;
    }
    input->path = input->copy.path();
    if (!ok) reportProblem(input->shown, problem);
    return ok;
}

TemporaryPath::TemporaryPath(TemporaryPath&& other) noexcept
    : path_(std::move(other.path_)), isFolder_(other.isFolder_), guard_(other.guard_) {
    // A moved-from string may still hold text, and a path left here would make the other's
    // destructor delete the file. Guard -1 keeps it from releasing a guard it no longer has.
    other.path_.clear();
    other.guard_ = -1;
}

TemporaryPath& TemporaryPath::operator=(TemporaryPath&& other) noexcept {
    // Assigning to itself must do nothing, since remove would delete the very file being kept.
    // Otherwise what this owner held is deleted first, so assigning an empty owner is a way to
    // remove.
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        isFolder_ = other.isFolder_;
        guard_ = other.guard_;
        other.path_.clear();
        other.guard_ = -1;
    }
    return *this;
}

// The owner must be empty beforehand: a path it still held would be overwritten and its file left
// behind.
void TemporaryPath::adopt(std::string&& path, bool isFolder, int guard) noexcept {
    path_ = std::move(path);
    isFolder_ = isFolder;
    guard_ = guard;
}

void TemporaryPath::remove() {
    if (path_.empty()) return;
    // Removing a folder takes only an empty one.
    if (isFolder_)
        removeFolder(path_);
    else
        removeFile(path_);
    // The guard is released after the deletion, so an interrupt in between still finds the file
    // listed. The cleared path makes a second remove harmless.
    keep();
}

void TemporaryPath::keep() noexcept {
    releaseTemporary(guard_);
    guard_ = -1;
    path_.clear();
}

bool PrivateFolder::make(std::string* problem) {
    std::string pattern = temporaryFolder() + "/clp.XXXXXX";
    int guard = -1;
    if (!createPrivateFolder(&pattern, &guard, problem)) return false;
    // `pattern` went in by pointer and by now names the folder made, which is why it is what the
    // owner adopts.
    folder_.adopt(std::move(pattern), true, guard);
    return true;
}

UnnamedFile::UnnamedFile(UnnamedFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
    other.handle_ = -1;
    other.path_.clear();
}

UnnamedFile& UnnamedFile::operator=(UnnamedFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = -1;
        other.path_.clear();
    }
    return *this;
}

bool UnnamedFile::create(const std::string& folder) {
    // Closed first, so that creating again does not lose an open handle.
    close();
    return createUnnamedFile(folder, &handle_, &path_);
}

bool UnnamedFile::name(const std::string& to, bool replace, std::string* problem) const {
    return nameUnnamedFile(handle_, path_, to, replace, problem);
}

void UnnamedFile::close() {
    // Called with -1 too, since the destructor closes moved-from and never opened files as well.
    closeUnnamedFile(handle_);
    handle_ = -1;
    path_.clear();
}

bool TemporaryFile::create(std::string* problem) {
    // A failure here goes unreported, as it only means falling back to a named file in a private
    // folder.
    if (unnamed_.create(temporaryFolder())) return true;
    if (!folder_.make(problem)) return false;
    std::string path = folder_.path() + "/scratch";
    // Guarded before it exists: the caller makes it by writing to the path.
    const int guard = guardTemporary(path, false);
    file_.adopt(std::move(path), false, guard);
    return true;
}

bool TemporaryFile::createHolding(const std::vector<uint8_t>& bytes, std::string* problem) {
    return create(problem) && writeWholeFile(path(), bytes, problem);
}

bool checkOutput(const std::string& path, const OutputRules& rules, std::string* problem) {
    if (isStandardStream(path)) return true;
    std::string target;
    if (!followSymlinks(path, &target, problem)) return false;
    const PathKind kind = pathKind(target);
    if (kind == PathKind::Directory) {
        *problem = "is a directory";
        return false;
    }
    // Returns before the input and force tests, so /dev/null needs no --force.
    if (kind == PathKind::Other) return true;
    // Comes before the force test, so --force cannot lift it.
    if (!rules.inputPath.empty() && sameFile(target, rules.inputPath)) {
        *problem = "is the input file (under this or another name); it is never written over";
        return false;
    }
    if (!rules.force && !isRedoneOutput(path) && nameExists(path)) {
        *problem = "already exists; --force replaces it";
        return false;
    }
    return true;
}

bool beginOutput(const std::string& path, const OutputRules& rules, PendingOutput* output,
                 std::string* problem) {
    if (!checkOutput(path, rules, problem)) return false;
    output->path = path;
    // Kept for the commit, which chooses by it between replacing and placing a new file; one may
    // have appeared at the target since the check.
    output->mayReplace = rules.force || isRedoneOutput(path);
    if (isStandardStream(path)) {
        // The folder is made for standard output alone, and the tests below take a folder that is
        // not empty as the sign of that case.
        if (!output->folder.make(problem)) return false;
        output->target = path;
    } else {
        if (!followSymlinks(path, &output->target, problem)) return false;
        if (pathKind(output->target) == PathKind::Other) {
            // Nothing temporary is made: the writer opens the device itself, and commitOutput has
            // nothing to move.
            output->direct = true;
            output->temporaryPath = output->target;
            return true;
        }
    }
    // Made in the target's own folder because a file can be linked or renamed into place only
    // within one file system.
    if (output->folder.empty() && output->unnamed.create(folderOf(output->target))) {
        output->temporaryPath = output->unnamed.path();
    } else {
        std::string name = output->folder.empty() ? std::string() : output->folder.path() + "/output.XXXXXX";
        int guard = -1;
        const bool made = output->folder.empty() ? createOutputTemporary(output->target, &name, &guard, problem)
                                                 : createUniqueFile(&name, &guard, problem);
        if (!made) return false;
        output->named.adopt(std::move(name), false, guard);
        output->temporaryPath = output->named.path();
    }
    // A replaced file keeps its permissions.
    if (output->folder.empty()) copyPermissions(output->target, output->temporaryPath);
    return true;
}

bool commitOutput(PendingOutput* output, std::string* problem) {
    if (output->direct) {
        forgetOutput(output);
        return true;
    }
    if (output->unnamed.isOpen()) {
        // On failure nothing is forgotten, so the file still goes with the record.
        if (!output->unnamed.name(output->target, output->mayReplace, problem)) return false;
        // Recorded as the user named it, not as the followed target: the same spelling is handed
        // to isRedoneOutput.
        recordOutput(output->path);
        forgetOutput(output);
        return true;
    }
    if (!isStandardStream(output->path)) {
        const bool placed = output->mayReplace
                                ? replaceFile(output->temporaryPath, output->target, problem)
                                : placeNewFile(output->temporaryPath, output->target, problem);
        if (!placed) return false;
        recordOutput(output->path);
        forgetOutput(output);
        return true;
    }
    if (!copyFileTo(stdout, output->temporaryPath, problem)) {
        *problem = "cannot be written: " + *problem;
        return false;
    }
    // Standard output has its copy: the temporary file and its folder go.
    output->named.remove();
    // Assigning an empty folder removes the old one. The file has to go first, as only an empty
    // folder can be removed.
    output->folder = PrivateFolder();
    output->temporaryPath.clear();
    return true;
}

namespace {

// Memory running out inside a write unwinds through writeOutputFile: the stream closes
// before the temporary file it writes goes with the pending output, as on its other paths.
struct OutputBeingWritten {
    PendingOutput output;
    std::FILE* file = nullptr;
    // A destructor's body runs before its members are destroyed, which is what puts the fclose
    // ahead of the removal in `output`.
    ~OutputBeingWritten() {
        if (file != nullptr) std::fclose(file);
    }
};

}  // namespace

bool writeOutputFile(const std::string& path, const OutputRules& rules,
                     const std::function<bool(std::FILE*, std::string*)>& write) {
    OutputBeingWritten writing;
    PendingOutput& output = writing.output;
    std::string problem;
    if (!beginOutput(path, rules, &output, &problem)) {
        reportProblem(path, problem);
        return false;
    }
    writing.file = openFile(output.temporaryPath, "wb");
    bool ok = writing.file != nullptr && write(writing.file, &problem);
    if (writing.file == nullptr) problem = systemProblem();
    std::FILE* const file = writing.file;
    // Cleared before the fclose below, so that the destructor cannot close the stream a second
    // time.
    writing.file = nullptr;
    // Closing writes out the last buffered bytes and can fail even after good writes. Its words
    // count only when nothing failed earlier, so the first cause is the one reported.
    if (file != nullptr && std::fclose(file) != 0 && ok) {
        problem = systemProblem();
        ok = false;
    }
    // What the commit says is a whole phrase of its own ("already exists; ...").
    if (!ok) problem = "cannot be written: " + problem;
    // Reached only with the stream closed, so the file placed or copied holds all its bytes.
    if (ok) ok = commitOutput(&output, &problem);
    if (!ok) reportProblem(shownOutput(path), problem);
    return ok;
}

std::string processTemporaryName(const std::string& target, long process) {
    // For target "out/a.png" and process 42 this is "out/.a.png.clp-42". The parent must derive
    // exactly the name the worker used.
    return folderOf(target) + "/." + baseNameOf(target) + ".clp-" + std::to_string(process);
}

void removeWorkerLeftover(const std::string& output, long process) {
    std::string target;
    std::string ignored;
    // The symlink is followed as beginOutput does, since the temporary file stands beside the
    // target and not beside the link. If it cannot be followed, nothing is removed.
    if (followSymlinks(output, &target, &ignored)) removeFile(processTemporaryName(target, process));
}

bool openOutputFolder(const std::string& path, OutputFolder* folder) {
    std::string problem;
    std::string name = path;
    bool made = false;
    // Interrupts are held from the making to the guarding; one arriving in between would leave a
    // folder no handler knows of.
    holdInterrupts(true);
    const bool ok = makeFolder(name, &made, &problem);
    // A folder that was there already is not adopted, so it is never removed, even when empty.
    if (made) {
        const int guard = guardTemporary(path, true);
        folder->made.adopt(std::move(name), true, guard);
    }
    holdInterrupts(false);
    if (!ok) reportProblem(path, problem);
    return ok;
}

bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes,
                    std::string* problem) {
    // Opening with "wb" empties an existing file at once, with none of the output checks: for
    // paths the tool has made itself.
    std::FILE* file = openFile(path, "wb");
    bool ok = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (!ok) *problem = systemProblem();
    if (file != nullptr && std::fclose(file) != 0 && ok) {
        *problem = systemProblem();
        ok = false;
    }
    return ok;
}

bool finishStandardOutput(bool report) {
    // Cleared so that an error found after the flush is not left over from an earlier call.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int flushError = errno;
    // Catches a write that failed earlier, even when this flush succeeds. Its errno may be long
    // gone, hence the general words below when no number is left.
    const bool clean = std::ferror(stdout) == 0;
    // Standard output is closed for good here, so this must come after the last write to it.
    const bool closed = std::fclose(stdout) == 0;
    const int closeError = errno;
    if (flushed && clean && closed) return true;
    const int error = flushError != 0 ? flushError : closeError;
    if (report)
        reportProblem("standard output",
                      std::string("cannot be written: ") +
                          (error != 0 ? std::strerror(error) : "a write to it failed"));
    return false;
}

}  // namespace clp
