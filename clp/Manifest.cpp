/*
 * Builds one JSON line for each converted item and reads such lines back, so that a later run can
 * tell which results still stand. beginRecord starts a record held in this file's static state,
 * the other record functions add to it during the conversion, and finishRecord ends it, hashes the
 * input and outputs and returns a copy. manifestLine turns a record into text, and
 * writeManifestLine sends it out between openManifest and closeManifest. In the other direction,
 * readManifest fills a map keyed by input path and stillAsRecorded compares a record with the
 * disk. The static record has no lock, so items must not overlap within a process.
 */
#include "clp/Manifest.h"

#include <cinttypes>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "clp/ClipboardEntries.h"
#include "clp/Digest.h"
#include "clp/Files.h"
#include "clp/JsonText.h"
#include "clp/Process.h"
#include "clp/Report.h"

namespace clp {
namespace {

// The item being converted in this process; one at a time, in a worker or in the tool.
bool recording = false;
ItemRecord current;
// This is borrowed, not owned: the record given to beginRecord must live until finishRecord. It is
// null when there is no earlier record.
const ItemRecord* currentEarlier = nullptr;

// A failure to read is not reported here. It leaves inputRead false, and manifestLine then writes
// null for both size and hash.
void hashInput(ItemRecord* record) {
    std::string ignored;
    record->inputRead = hashFile(record->input, &record->inputSize, &record->inputSha256, &ignored);
}

// A pipe or a device is not read again: what it gave went to the conversion.
void readEntries(ItemRecord* record) {
    ClipboardFile file;
    std::string ignored;
    // The kind is tested first, so anything but a regular file is never opened here.
    record->entriesRead = pathKind(record->input) == PathKind::File && readClipboardFile(record->input, &file, &ignored);
    for (const DirectoryEntry& entry : file.entries)
        record->entries.push_back({entry.index, entry.formatId, formatName(entry), entry.length});
}

std::string numberText(uint64_t value) { return std::to_string(value); }

std::string outputsJson(const std::vector<OutputRecord>& outputs) {
    std::string json = "[";
    for (const OutputRecord& output : outputs) {
        // The text holds just "[" before the first item, so a size above 1 means a comma is due.
        // No outputs at all gives "[]".
        if (json.size() > 1) json += ", ";
        json += "{" + jsonPathMembers("path", output.path) + ", \"size\": " + numberText(output.size) +
                ", \"sha256\": " + jsonString(output.sha256) + "}";
    }
    return json + "]";
}

std::string entriesJson(const ItemRecord& record) {
    // Null says the entries could not be read, while "[]" says the file was read and had none.
    if (!record.entriesRead) return "null";
    std::string json = "[";
    for (const EntrySeen& entry : record.entries) {
        if (json.size() > 1) json += ", ";
        json += "{\"index\": " + numberText(entry.index) + ", \"formatId\": " + numberText(entry.formatId) +
                ", \"format\": " + jsonString(entry.format) + ", \"length\": " + numberText(entry.length) + "}";
    }
    return json + "]";
}

std::string textOrNull(bool known, const std::string& text) { return known ? jsonString(text) : "null"; }

std::string numberOrNull(bool known, int64_t value) { return known ? std::to_string(value) : "null"; }

// The parser stores non-negative integers as unsigned, so negative numbers, fractions and strings
// are refused. The default limit makes a later read as int32_t fit: 2147483647 passes and
// 2147483648 does not. The presence test must come first, because indexing a constant object by a
// missing key is undefined.
bool isCount(const nlohmann::json& object, const char* name, uint64_t most = INT32_MAX) {
    return object.contains(name) && object[name].is_number_unsigned() && object[name].get<uint64_t>() <= most;
}

// What a skipped input's line says again of the picture: width, height and depth.
void readPictureFacts(const nlohmann::json& object, ItemRecord* record) {
    // The three numbers are taken together or not at all, so a line with a width but no depth
    // counts as having no picture.
    record->hasPicture = isCount(object, "width") && isCount(object, "height") && isCount(object, "depth");
    if (!record->hasPicture) return;
    record->width = object["width"].get<int32_t>();
    record->height = object["height"].get<int32_t>();
    record->depth = object["depth"].get<int32_t>();
}

void readEntriesSeen(const nlohmann::json& object, ItemRecord* record) {
    const auto entries = object.find("entries");
    record->entriesRead = entries != object.end() && entries->is_array();
    if (!record->entriesRead) return;
    for (const nlohmann::json& entry : *entries) {
        // A malformed entry is passed over and the others are kept, unlike a malformed output,
        // which makes parseRecord refuse the whole line.
        if (!entry.is_object() || !isCount(entry, "index") || !isCount(entry, "formatId", UINT32_MAX) ||
            !entry.contains("format") || !entry["format"].is_string() || !isCount(entry, "length", UINT32_MAX))
            continue;
        record->entries.push_back({entry["index"].get<uint32_t>(), entry["formatId"].get<uint32_t>(),
                                   entry["format"].get<std::string>(), entry["length"].get<uint32_t>()});
    }
}

// A path member of a line: its exact bytes from KEYBytes when the line has them (a name
// that is not UTF-8), else its text.
bool readPath(const nlohmann::json& object, const std::string& key, std::string* path) {
    const auto text = object.find(key);
    if (text == object.end() || !text->is_string()) return false;
    const auto bytes = object.find(key + "Bytes");
    if (bytes == object.end()) {
        *path = text->get<std::string>();
        return true;
    }
    // Bytes that are present but are not a string or do not decode make the path unusable; the
    // text is not used in their place.
    return bytes->is_string() && bytesOfHex(bytes->get<std::string>(), path);
}

// One line of an earlier manifest as a record; false for anything else.
bool parseRecord(const std::string& line, ItemRecord* record) {
    // The last argument turns exceptions off, so broken JSON comes back as a discarded value.
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return false;
    const auto result = object.find("result");
    const auto outputs = object.find("outputs");
    if (!readPath(object, "input", &record->input) || result == object.end() || !result->is_string() ||
        outputs == object.end() || !outputs->is_array())
        return false;
    record->result = result->get<std::string>();
    const auto size = object.find("size");
    const auto sha256 = object.find("sha256");
    // Size and hash count only as a pair. The nulls written for an unread input fail these type
    // tests, so inputRead stays false and stillAsRecorded will refuse the record.
    record->inputRead = size != object.end() && size->is_number_unsigned() && sha256 != object.end() &&
                        sha256->is_string();
    if (record->inputRead) {
        record->inputSize = size->get<uint64_t>();
        record->inputSha256 = sha256->get<std::string>();
    }
    readPictureFacts(object, record);
    readEntriesSeen(object, record);
    for (const nlohmann::json& output : *outputs) {
        std::string path;
        // Dropping just the bad output would leave stillAsRecorded with fewer files to check than
        // the line listed, so the whole line is refused.
        if (!output.is_object() || !readPath(output, "path", &path) || !output.contains("size") ||
            !output["size"].is_number_unsigned() || !output.contains("sha256") || !output["sha256"].is_string())
            return false;
        record->outputs.push_back({path, output["size"].get<uint64_t>(), output["sha256"].get<std::string>()});
    }
    return true;
}

bool sameAsRecorded(const std::string& path, uint64_t size, const std::string& sha256) {
    uint64_t nowSize = 0;
    std::string nowSha256;
    std::string ignored;
    if (pathKind(path) != PathKind::File || !hashFile(path, &nowSize, &nowSha256, &ignored)) return false;
    return nowSize == size && nowSha256 == sha256;
}

}  // namespace

// The size and hash are placeholders until finishRecord reads the finished file. A path recorded
// twice is kept once, compared as exact text.
void recordOutput(const std::string& path) {
    if (!recording) return;
    for (const OutputRecord& output : current.outputs)
        if (output.path == path) return;
    current.outputs.push_back({path, 0, ""});
}

void recordPicture(int32_t width, int32_t height, int32_t depth) {
    if (!recording) return;
    current.hasPicture = true;
    current.width = width;
    current.height = height;
    current.depth = depth;
}

// The first failure with a non-empty error is kept and later ones are ignored, so a follow-on
// problem does not hide what came before it.
void recordFailure(const std::string& error, const std::string& message) {
    if (!recording || !current.error.empty()) return;
    current.error = error;
    current.message = message;
}

// True only when the earlier record of the current item lists this same path, spelled the same
// way.
bool isRedoneOutput(const std::string& path) {
    if (!recording || currentEarlier == nullptr) return false;
    for (const OutputRecord& output : currentEarlier->outputs)
        if (output.path == path) return true;
    return false;
}

// Any record still in progress is discarded, so each call needs its finishRecord before the next
// one.
void beginRecord(const std::string& input, const ItemRecord* earlier) {
    current = ItemRecord();
    current.input = input;
    currentEarlier = earlier;
    recording = true;
}

// Call this once the outputs are in their final places, because they are hashed here under the
// recorded paths.
ItemRecord finishRecord(bool converted) {
    recording = false;
    currentEarlier = nullptr;
    ItemRecord record = current;
    current = ItemRecord();
    record.result = converted ? "ok" : "failed";
    if (converted) {
        // A conversion may record a failure and still succeed in the end; its record then carries
        // no error.
        record.error.clear();
        record.message.clear();
    } else if (record.error.empty()) {
        // A failed record thus has an error word even when nothing called recordFailure.
        record.error = "problem";
    }
    hashInput(&record);
    readEntries(&record);
    std::vector<OutputRecord> written;
    for (OutputRecord& output : record.outputs) {
        std::string ignored;
        // An output that cannot be read is left out of the record. If three paths were recorded
        // and one file was never made, two are listed.
        if (hashFile(output.path, &output.size, &output.sha256, &ignored)) written.push_back(output);
    }
    record.outputs = written;
    return record;
}

// This works without beginRecord and leaves the current record alone. Its outputs stay empty.
ItemRecord failedRecord(const std::string& input, const std::string& error, const std::string& message) {
    ItemRecord record;
    record.input = input;
    record.result = "failed";
    record.error = error;
    record.message = message;
    hashInput(&record);
    readEntries(&record);
    return record;
}

// The closing newline matters: readManifest takes a line as complete only when it finds one. Error
// and message are null unless the result is "failed", so a "skipped" record has neither.
std::string manifestLine(const ItemRecord& record) {
    const bool failed = record.result == "failed";
    return "{" + jsonPathMembers("input", record.input) + ", \"size\": " +
           numberOrNull(record.inputRead, int64_t(record.inputSize)) + ", \"sha256\": " +
           textOrNull(record.inputRead, record.inputSha256) + ", \"outputs\": " + outputsJson(record.outputs) +
           ", \"width\": " + numberOrNull(record.hasPicture, record.width) + ", \"height\": " +
           numberOrNull(record.hasPicture, record.height) + ", \"depth\": " +
           numberOrNull(record.hasPicture, record.depth) + ", \"entries\": " + entriesJson(record) +
           ", \"result\": " + jsonString(record.result) + ", \"error\": " + textOrNull(failed, record.error) +
           ", \"message\": " + textOrNull(failed, record.message) + "}\n";
}

bool openManifest(const std::string& path, Manifest* manifest, std::string* problem) {
    manifest->shown = shownOutput(path);
    // Mode "wb" empties an existing file, so an earlier manifest at the same path must be read
    // before this call.
    manifest->stream = isStandardStream(path) ? stdout : openFile(path, "wb");
    if (manifest->stream == nullptr) {
        *problem = "cannot be written: " + systemProblem();
        return false;
    }
    // Unbuffered, each line goes to the file in one write, however long it is.
    if (manifest->stream != stdout) std::setvbuf(manifest->stream, nullptr, _IONBF, 0);
    return true;
}

// Without a stream, or after one failed write, this does nothing, so a broken manifest is reported
// once and not for every item.
void writeManifestLine(Manifest* manifest, const std::string& line) {
    if (manifest->stream == nullptr || manifest->failed) return;
    // Interrupts wait until the write and flush are over, so that one does not cut a line in half.
    // They are let through again before the result is looked at, on success and failure alike.
    holdInterrupts(true);
    const bool written = std::fwrite(line.data(), 1, line.size(), manifest->stream) == line.size() &&
                         std::fflush(manifest->stream) == 0;
    holdInterrupts(false);
    if (written) return;
    manifest->failed = true;
    reportProblem(manifest->shown, "the manifest cannot be written: " + systemProblem());
}

bool closeManifest(Manifest* manifest) {
    // Standard output is left open for the rest of the program. Closing can fail too, and that is
    // reported only when no write failed before. With no stream, the answer depends on the failed
    // flag alone.
    if (manifest->stream != nullptr && manifest->stream != stdout && std::fclose(manifest->stream) != 0 &&
        !manifest->failed) {
        manifest->failed = true;
        reportProblem(manifest->shown, "the manifest cannot be written: " + systemProblem());
    }
    manifest->stream = nullptr;
    return !manifest->failed;
}

// Only a file that cannot be read gives false; lines that do not parse are skipped. When an input
// appears on several lines, the last one that parses replaces the others.
bool readManifest(const std::string& path, std::map<std::string, ItemRecord>* records, std::string* problem) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, &bytes, problem)) return false;
    size_t start = 0;
    while (start < bytes.size()) {
        // For the bytes "A\nBC", end stops at 1 and "A" is parsed; start becomes 2, end runs to 4,
        // the size, and "BC" is dropped.
        size_t end = start;
        while (end < bytes.size() && bytes[end] != '\n') ++end;
        // A line without its newline was being written when the run ended.
        if (end < bytes.size()) {
            // A fresh record is needed for each line, since parsing appends to its lists.
            ItemRecord record;
            if (parseRecord(std::string(bytes.begin() + long(start), bytes.begin() + long(end)), &record))
                (*records)[record.input] = record;
        }
        start = end + 1;
    }
    return true;
}

// True means the item needs no new conversion. A record without outputs is refused, as there would
// be nothing on disk to confirm it.
bool stillAsRecorded(const ItemRecord& record) {
    if ((record.result != "ok" && record.result != "skipped") || !record.inputRead || record.outputs.empty())
        return false;
    // The input and then each output are read in full and hashed, stopping at the first
    // difference. One edited or deleted output is enough to give false.
    if (!sameAsRecorded(record.input, record.inputSize, record.inputSha256)) return false;
    for (const OutputRecord& output : record.outputs)
        if (!sameAsRecorded(output.path, output.size, output.sha256)) return false;
    return true;
}

}  // namespace clp
