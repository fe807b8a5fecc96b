// SPDX-License-Identifier: MIT
#include "files/pending_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "files/interrupt.h"
#include "text/quoted_text.h"

namespace kcos::tool {
namespace {

std::string cause(int error) { return std::strerror(error); }

std::string named(const std::string& path) { return in_quotes(path, kQuotedPathBytes); }

// Why rename() could not take this name in its directory, or "": the name
// longer than the directory's file system allows, the path longer than
// any path may be.
std::string name_too_long(const std::string& path, const std::string& name, int directory_fd) {
  errno = 0;
  const long most = fpathconf(directory_fd, _PC_NAME_MAX);
  // fpathconf gives -1 for no limit or a failure, and the test is then skipped. The temporary name
  // has only 12 bytes, so without this test a longer final name would fail only at the rename,
  // after all the work.
  if (most > 0 && name.size() > static_cast<std::size_t>(most)) {
    return named(path) + ": its name has " + std::to_string(name.size()) + " bytes, more than the " +
           std::to_string(most) + " its directory allows";
  }
  // PATH_MAX counts the terminating null: where it is 4096, a path of 4095 bytes passes and one of
  // 4096 is refused.
  if (path.size() >= PATH_MAX) {
    return named(path) + ": " + std::to_string(path.size()) + " bytes, more than a path may have (" +
           std::to_string(PATH_MAX - 1) + ")";
  }
  return {};
}

// ".kcos-" and six letters or digits, from the system's random bytes (a
// counter where there are none: O_EXCL makes any name safe).
std::string temporary_name(unsigned attempt) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6] = {};
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // Each attempt moves the seed by one, so a taken name leads to another. For process 1 the
    // first seed is 1000003, whose low byte 67 picks letter 67 % 62 = 5, F; the next attempt gives
    // 68 and G.
    const unsigned long seed = static_cast<unsigned long>(getpid()) * 1000003ul + attempt;
    for (std::size_t k = 0; k < sizeof random; ++k) random[k] = static_cast<unsigned char>(seed >> (5 * k));
  }
  std::string name = ".kcos-";
  // sizeof counts the terminating null, so one less leaves the 62 letters and digits.
  for (const unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
  return name;
}

}  // namespace

// Ownership moves whole: the source is left with -1 for both descriptors and the slot, so its
// destructor closes, removes and forgets nothing.
PendingFile::PendingFile(PendingFile&& o) noexcept
    : path_(std::move(o.path_)),
      directory_(std::move(o.directory_)),
      name_(std::move(o.name_)),
      temporary_(std::move(o.temporary_)),
      directory_fd_(std::exchange(o.directory_fd_, -1)),
      directory_device_(o.directory_device_),
      directory_inode_(o.directory_inode_),
      fd_(std::exchange(o.fd_, -1)),
      slot_(std::exchange(o.slot_, -1)),
      committed_(o.committed_) {
  // A moved-from string may still hold text, and abandon() takes a non-empty name as a file to
  // remove.
  o.temporary_.clear();
}

PendingFile& PendingFile::operator=(PendingFile&& o) noexcept {
  if (this != &o) {
    // The unfinished file held here goes first, or its descriptors and its temporary name would be
    // left behind.
    abandon();
    path_ = std::move(o.path_);
    directory_ = std::move(o.directory_);
    name_ = std::move(o.name_);
    temporary_ = std::move(o.temporary_);
    directory_fd_ = std::exchange(o.directory_fd_, -1);
    directory_device_ = o.directory_device_;
    directory_inode_ = o.directory_inode_;
    fd_ = std::exchange(o.fd_, -1);
    slot_ = std::exchange(o.slot_, -1);
    committed_ = o.committed_;
    o.temporary_.clear();
  }
  return *this;
}

PendingFile::~PendingFile() { abandon(); }

// May be called again, since each part is reset once released. The file is removed before its slot
// is forgotten, so a signal in between still finds it registered; after a commit only the
// directory is left to close.
void PendingFile::abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!committed_ && !temporary_.empty() && directory_fd_ >= 0) unlinkat(directory_fd_, temporary_.c_str(), 0);
  // Forgotten before its directory is closed: the handler never reads a
  // closed descriptor.
  forget_temporary(slot_);
  slot_ = -1;
  temporary_.clear();
  if (directory_fd_ >= 0) close(directory_fd_);
  directory_fd_ = -1;
}

// Gives the open file, or a message saying why there is none. An early return destroys the
// half-built file, whose destructor releases whatever was opened by then.
std::variant<PendingFile, std::string> PendingFile::create(const std::string& path) {
  if (path.empty()) return std::string("an empty file name");
  if (path.back() == '/') return named(path) + ": names a directory, not a file";
  PendingFile file;
  file.path_ = path;
  const std::size_t slash = path.find_last_of('/');
  // "out/a.txt" splits into "out" and "a.txt", "/a.txt" into "/" and "a.txt", and a bare "a.txt"
  // gets the directory ".".
  file.directory_ = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  file.name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  if (file.name_ == "." || file.name_ == "..") return named(path) + ": names a directory, not a file";
  // Kept open until the end, so that creating, renaming and removing act on this same directory
  // even if its path changes meanwhile. O_PATH is enough for calls relative to it and needs no
  // read permission on it.
  file.directory_fd_ = open(file.directory_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (file.directory_fd_ < 0) {
    const int e = errno;
    return named(path) + ": cannot create a file in " + named(file.directory_) + ": " + cause(e);
  }
  struct stat dir {};
  if (fstat(file.directory_fd_, &dir) != 0) return named(path) + ": cannot read its directory: " + cause(errno);
  file.directory_device_ = dir.st_dev;
  file.directory_inode_ = dir.st_ino;
  struct stat st {};
  // With flags 0 a symbolic link is followed: a link to a directory is refused as a directory, and
  // the permission bits are those of the target.
  const bool exists = fstatat(file.directory_fd_, file.name_.c_str(), &st, 0) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    return named(path) + (S_ISDIR(st.st_mode) ? ": is a directory" : ": exists and is not a regular file") +
           "; kcos writes a new file and renames it into place";
  }
  if (std::string why = name_too_long(path, file.name_, file.directory_fd_); !why.empty()) return why;
  int error = 0;
  for (unsigned attempt = 0; attempt < 100 && file.fd_ < 0; ++attempt) {
    const std::string temporary = temporary_name(attempt);
    // Created and registered with no signal in between; close-on-exec: no
    // program kcos starts holds it open.
    const SignalsHeld held;
    file.fd_ = openat(file.directory_fd_, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Saved at once, before later calls can change errno.
    error = errno;
    if (file.fd_ >= 0) {
      file.temporary_ = temporary;
      file.slot_ = remember_temporary(file.directory_fd_, temporary);
    }
    // Only a name already taken is worth another try; any other error would come back each time.
    if (file.fd_ < 0 && error != EEXIST) break;
  }
  if (file.fd_ < 0) return named(path) + ": cannot create a file in " + named(file.directory_) + ": " + cause(error);
  // Created 0600: a replaced file's permission bits, or those of a new
  // file, 0666 less the umask.
  mode_t mode = st.st_mode & 0777;
  if (!exists) {
    // The umask can be read only by setting it, so it is put back at once. With 022 a new file
    // gets 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // Unlike the mode given to openat(), these bits are not reduced by the umask.
  fchmod(file.fd_, mode);
  return file;
}

// Compares the directory's identity, not the text of the path: "a.txt" and "./a.txt" are the same
// destination.
bool PendingFile::same_destination(const PendingFile& other) const {
  return directory_device_ == other.directory_device_ && directory_inode_ == other.directory_inode_ &&
         name_ == other.name_;
}

// Returns an empty string on success. A short write goes on with the rest, and a write of 0 bytes
// counts as EIO, so the loop cannot spin without progress.
std::string PendingFile::write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return named(path_) + ": cannot write: " + cause(n < 0 ? errno : EIO);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Closes, checks the directory, then renames: some file systems report a failed write only at
// close, and the old file must not be replaced by a damaged one. On failure committed_ stays
// false, so abandon() removes the temporary file.
std::string PendingFile::commit() {
  // Given up before the close, so that abandon() cannot close the same number again.
  const int fd = std::exchange(fd_, -1);
  if (close(fd) != 0) return named(path_) + ": cannot write: " + cause(errno);
  // The path must still lead to the directory the file is in: otherwise
  // the file would land where its name no longer reaches it.
  struct stat now {};
  if (stat(directory_.c_str(), &now) != 0 || now.st_dev != directory_device_ || now.st_ino != directory_inode_) {
    return named(path_) + ": cannot rename into place: its directory " + named(directory_) +
           " was moved or replaced during the run; nothing written";
  }
  // Without this, a signal between the rename and the forgetting would make the handler unlink a
  // name that is no longer this file's.
  const SignalsHeld held;
  if (renameat(directory_fd_, temporary_.c_str(), directory_fd_, name_.c_str()) != 0)
    return named(path_) + ": cannot rename into place: " + cause(errno);
  committed_ = true;
  forget_temporary(slot_);
  slot_ = -1;
  return {};
}

}  // namespace kcos::tool
