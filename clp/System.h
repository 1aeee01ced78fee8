// The system layer beneath clp/Files.h: file identities, symlinks, unnamed files
// (O_TMPFILE), unique names, private folders, renames and links, and the registry of
// temporary files and folders that an interrupt's handler removes (a handler runs no
// destructors, so what it removes is kept in fixed entries). Only the tool's file and
// process units include it; FilesPosix.cpp and FilesWin32.cpp hold the files' bodies,
// ProcessPosix.cpp and ProcessWin32.cpp the registry's.
#pragma once

#include <cstdint>
#include <string>

namespace clp {

// Guards a temporary file (or an empty folder, removed after the files) until released;
// returns its entry, or -1 when the path is too long or every entry is taken (the path is
// then left unguarded).
int guardTemporary(const std::string& path, bool isFolder);
void releaseTemporary(int guard);

// Whether the name `path` itself exists, a dangling symlink included.
bool nameExists(const std::string& path);

// Whether both paths reach the same file (device and inode), symlinks followed.
bool sameFile(const std::string& first, const std::string& second);

// The file a symlinked path finally names (the path itself when it is no symlink).
bool followSymlinks(const std::string& path, std::string* target, std::string* problem);

// A new empty temporary file for the output `target` where it can have no unnamed one,
// with the permissions a plain create gives: the process's own hidden name beside the
// target, else one from a pattern, guarded.
bool createOutputTemporary(const std::string& target, std::string* path, int* guard, std::string* problem);

// A file with no name in `folder` (O_TMPFILE), which `*path` opens meanwhile; false where
// the system or the file system has none.
bool createUnnamedFile(const std::string& folder, int* handle, std::string* path);

// Gives the unnamed file its name `to`, refusing an existing file unless `replace`.
bool nameUnnamedFile(int handle, const std::string& path, const std::string& to, bool replace,
                     std::string* problem);
void closeUnnamedFile(int handle);

// The id of this process.
long processId();

// A new empty file named from `pattern`'s trailing XXXXXX, with the permissions a plain
// create gives, guarded against interrupts from the moment it exists.
bool createUniqueFile(std::string* pattern, int* guard, std::string* problem);

// A new folder named from `pattern`'s trailing XXXXXX that only this user can enter,
// guarded likewise.
bool createPrivateFolder(std::string* pattern, int* guard, std::string* problem);

// Gives `to` the permission bits of `from`, when `from` is there.
void copyPermissions(const std::string& from, const std::string& to);

// Renames over an existing file in one step.
bool replaceFile(const std::string& from, const std::string& to, std::string* problem);

// Gives the file `from` the new name `to` only if nothing has taken that name meanwhile.
bool placeNewFile(const std::string& from, const std::string& to, std::string* problem);
// Removes an empty folder.
bool removeFolder(const std::string& path);

// Makes the folder unless it is there already; *made tells which.
bool makeFolder(const std::string& path, bool* made, std::string* problem);

// The folder for temporary files: $TMPDIR or /tmp.
std::string temporaryFolder();

}  // namespace clp
