// SPDX-License-Identifier: MIT
// An output file made beside its destination under a temporary name
// (".kcos-XXXXXX" in the same directory) and renamed into place only once
// it is complete: a failed or interrupted run leaves the destination as it
// was.  The destination's directory is opened once, and the temporary file
// is created, renamed and removed relative to it (openat, renameat,
// unlinkat), so that a directory moved or replaced during the run keeps no
// temporary file: the file is then abandoned, and commit() says why.
// Creating it first, and checking the final name's length against its
// directory's limits, proves before any work that the file can be written
// there and renamed into place.  Destinations that exist must be regular
// files: renaming over a device (/dev/full) or a directory is refused.  A
// file replaced keeps its permission bits; a new one gets 0666 less the
// umask.  Each temporary file is registered with interrupt.h, which
// removes it if a second signal ends the process.
#ifndef KCOS_TOOLS_PENDING_FILE_H
#define KCOS_TOOLS_PENDING_FILE_H

#include <sys/types.h>

#include <string>
#include <string_view>
#include <variant>

namespace kcos::tool {

class PendingFile {
 public:
  // The file for `path`, or why it cannot be made (a message naming the
  // path and the cause).
  static std::variant<PendingFile, std::string> create(const std::string& path);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  // Removes the temporary file unless committed.
  ~PendingFile();

  const std::string& path() const { return path_; }
  // Where the data goes until commit(), open for reading and writing: for a program
  // that writes it.
  int descriptor() const { return fd_; }
  // Whether both are to be renamed to one file: the same directory (its
  // device and inode) and the same name in it, however each path was
  // spelled ("x", "./x", "sub/../x", a link to the directory).
  bool same_destination(const PendingFile& other) const;

  // Writes all of data; an empty string, or why not.
  std::string write(std::string_view data);
  // Closes the file and renames it into place; an empty string, or why not.
  std::string commit();

 private:
  PendingFile() = default;
  void abandon();

  std::string path_;       // as given
  std::string directory_;  // its directory as given, "." for none
  std::string name_;       // its name in that directory
  std::string temporary_;  // the temporary file's name in that directory
  int directory_fd_ = -1;
  dev_t directory_device_ = 0;
  ino_t directory_inode_ = 0;
  int fd_ = -1;
  int slot_ = -1;  // its registration with interrupt.h
  bool committed_ = false;
};

}  // namespace kcos::tool

#endif
