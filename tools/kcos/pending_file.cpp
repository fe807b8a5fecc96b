// SPDX-License-Identifier: MIT
#include "pending_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "interrupt.h"
#include "quoted_text.h"

namespace kcos::tool {
namespace {

// Output goes to a temporary file in the destination's own directory, because rename() cannot
// cross file systems, and there it replaces the old file in one step. create() runs the checks
// that need no file, then makes and registers the temporary; write() may follow repeatedly, and
// one commit() closes and renames. The object owns the descriptor, the temporary name and its
// slot, and abandon() gives up whichever are left. Failures come back as message text.
std::string cause(int error) { return std::strerror(error); }

std::string named(const std::string& path) { return in_quotes(path, kQuotedPathBytes); }

// The directory part of a path, "." for none.
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Why rename() could not take this name in its directory, or "": the name
// longer than the directory's file system allows, the path longer than
// any path may be.
std::string name_too_long(const std::string& path, const std::string& dir) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t name = slash == std::string::npos ? path.size() : path.size() - slash - 1;
  errno = 0;
  const long most = pathconf(dir.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 both for no limit and for an error; either way this check is passed over.
  if (most > 0 && name > static_cast<std::size_t>(most)) {
    return named(path) + ": its name has " + std::to_string(name) + " bytes, more than the " +
           std::to_string(most) + " its directory allows";
  }
  // PATH_MAX counts the terminating NUL, so a path of exactly PATH_MAX bytes is already too long.
  if (path.size() >= PATH_MAX) {
    return named(path) + ": " + std::to_string(path.size()) + " bytes, more than a path may have (" +
           std::to_string(PATH_MAX - 1) + ")";
  }
  return {};
}

}  // namespace

PendingFile::PendingFile(std::string path, std::string temporary, int fd, int slot)
    : path_(std::move(path)), temporary_(std::move(temporary)), fd_(fd), slot_(slot) {}

PendingFile::PendingFile(PendingFile&& o) noexcept
    : path_(std::move(o.path_)),
      temporary_(std::move(o.temporary_)),
      fd_(o.fd_),
      slot_(o.slot_),
      committed_(o.committed_) {
  // The source keeps no descriptor, slot or name, so its destructor cannot close or unlink the
  // file that moved here.
  o.fd_ = -1;
  o.slot_ = -1;
  o.temporary_.clear();
}

PendingFile& PendingFile::operator=(PendingFile&& o) noexcept {
  if (this != &o) {
    abandon();
    path_ = std::move(o.path_);
    temporary_ = std::move(o.temporary_);
    fd_ = o.fd_;
    slot_ = o.slot_;
    committed_ = o.committed_;
    o.fd_ = -1;
    o.slot_ = -1;
    o.temporary_.clear();
  }
  return *this;
}

PendingFile::~PendingFile() { abandon(); }

void PendingFile::abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  // Unlinked before it is forgotten, so an interrupt in between still finds the name registered.
  if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
  forget_temporary(slot_);
  slot_ = -1;
  temporary_.clear();
}

std::variant<PendingFile, std::string> PendingFile::create(const std::string& path) {
  if (path.empty()) return std::string("an empty file name");
  if (path.back() == '/') return named(path) + ": names a directory, not a file";
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    return named(path) + (S_ISDIR(st.st_mode) ? ": is a directory" : ": exists and is not a regular file") +
           "; kcos writes a new file and renames it into place";
  }
  const std::string dir = directory_of(path);
  if (std::string why = name_too_long(path, dir); !why.empty()) return why;
  std::string temporary = dir + "/.kcos-XXXXXX";
  int fd = -1, slot = -1;
  {
    // Created and registered with no signal in between.
    const SignalsHeld held;
    // Close-on-exec: no program kcos starts holds it open.
    fd = mkostemp(temporary.data(), O_CLOEXEC);
    // mkostemp has replaced the X's in the string by now, so the real name is registered.
    if (fd >= 0) slot = remember_temporary(temporary);
  }
  if (fd < 0) {
    const int e = errno;
    return named(path) + ": cannot create a file in " + named(dir) + ": " + cause(e);
  }
  PendingFile file(path, temporary, fd, slot);
  // mkstemp gives 0600: a replaced file's permission bits, or those of a
  // new file, 0666 less the umask.
  mode_t mode = st.st_mode & 0777;
  if (!exists) {
    // The mask can be read only by setting it, so it is put back at once; 022 gives 0666 & ~022 =
    // 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  return file;
}

std::string PendingFile::write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // A return of zero sets no errno, so EIO stands in; a short write just loops for the rest.
    if (n <= 0) return named(path_) + ": cannot write: " + cause(n < 0 ? errno : EIO);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string PendingFile::commit() {
  const int fd = fd_;
  // Cleared before close(), so abandon() never closes the number a second time; after a failure
  // here or in rename(), it still unlinks the temporary.
  fd_ = -1;
  if (close(fd) != 0) return named(path_) + ": cannot write: " + cause(errno);
  if (rename(temporary_.c_str(), path_.c_str()) != 0)
    return named(path_) + ": cannot rename into place: " + cause(errno);
  committed_ = true;
  forget_temporary(slot_);
  slot_ = -1;
  return {};
}

}  // namespace kcos::tool
