// What a batch records of each input, one JSON object a line in the manifest
// (--manifest), written by the batch's parent as each file finishes; and what --resume
// reads back of an earlier run's manifest.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace clp {

struct OutputRecord {
    std::string path;
    uint64_t size = 0;
    std::string sha256;
};

struct EntrySeen {
    uint32_t index = 0;
    uint32_t formatId = 0;
    std::string format;  // as 'clp list' names it
    uint32_t length = 0;
};

struct ItemRecord {
    std::string input;  // as the command line or the list gave it
    bool inputRead = false;
    uint64_t inputSize = 0;
    std::string inputSha256;
    std::vector<OutputRecord> outputs;
    bool hasPicture = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;  // bits per pixel of the picture written
    bool entriesRead = false;  // false when the input is no clipboard file
    std::vector<EntrySeen> entries;
    std::string result;   // "ok", "failed" or "skipped"
    std::string error;    // a result code's name, else one of the tool's own; empty when ok
    std::string message;  // the first problem said on stderr
};

// What the conversions tell the record of the item being converted; nothing while none is.
void recordOutput(const std::string& path);
void recordPicture(int32_t width, int32_t height, int32_t depth);
// The first failure of the item is the one recorded.
void recordFailure(const std::string& error, const std::string& message);
// Whether `path` is an output that the earlier run's record of the item now being redone
// lists, which --resume lets the item replace.
bool isRedoneOutput(const std::string& path);

// Records the conversion of `input`; `earlier` is the record --resume found of it (null
// for none).
void beginRecord(const std::string& input, const ItemRecord* earlier);
// Ends the record: the result, and the sizes and SHA-256 of the input and each output.
ItemRecord finishRecord(bool converted);
// A record of an input that was not converted: `error` and `message` say why.
ItemRecord failedRecord(const std::string& input, const std::string& error, const std::string& message);

// The record as one line of JSON, its newline included.
std::string manifestLine(const ItemRecord& record);

// The manifest being written: a new file, or '-' for standard output.
struct Manifest {
    std::FILE* stream = nullptr;
    std::string shown;
    bool failed = false;  // a write failed; said once, and the batch fails
};
bool openManifest(const std::string& path, Manifest* manifest, std::string* problem);
// Writes and flushes one whole line, interrupts held meanwhile; nothing without a manifest.
void writeManifestLine(Manifest* manifest, const std::string& line);
// False when a write failed.
bool closeManifest(Manifest* manifest);

// The records of an earlier manifest, the last of each input; lines cut short or not of a
// manifest are passed over.
bool readManifest(const std::string& path, std::map<std::string, ItemRecord>* records, std::string* problem);
// Whether the record is "ok" and its input and every output are still as it says.
bool stillAsRecorded(const ItemRecord& record);

}  // namespace clp
