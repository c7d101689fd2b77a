#pragma once
// The files the updater leaves on disk: the kept package, and the temporaries of an interrupted
// download or program replace, which nothing else would ever remove.
#include <filesystem>
#include <string>

#include "base/result.h"

namespace pelmoran::updater {

// Removes the temporary files that ports::replace_file names ".<name>.<random>.tmp" beside
// `package` and beside `program`: what a download or a replace left when the launcher was stopped
// in the middle. Only files and links are removed; what cannot be removed stays.
void remove_leftovers(const std::filesystem::path& package, const std::filesystem::path& program);

// Why the program file cannot be replaced.
struct NotReplaceable {
  enum class Why {
    Missing,       // no regular file at the program's path
    FolderClosed,  // its folder refuses new files or gives up no name: a system-wide install, a read-only disk
    FileHeld,      // the file itself: immutable, or another user's in a folder with the sticky bit
    NotUsers,      // the user may not write the file: it came with the system's packages
  };
  Why why = Why::Missing;
  std::string reason;  // with the system's text
};

// Whether `program` can be replaced: it is a regular file, a new file can be made beside it and
// renamed over its name (ports::check_replace_allowed), and the user may write the file itself: a
// file the user may not write is not the user's to replace, even in a folder that would let it be
// renamed over.
Result<void, NotReplaceable> check_replaceable(const std::filesystem::path& program);

}  // namespace pelmoran::updater
