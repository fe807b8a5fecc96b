// SPDX-License-Identifier: MIT
#include "pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "quoted_text.h"

namespace kcos::tool {
namespace {

std::string cause(int error) { return std::strerror(error); }

std::string named(const std::string& path) { return in_quotes(path, kQuotedPathBytes); }

// The directory part of a path, "." for none.
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

PendingFile::PendingFile(std::string path, std::string temporary, int fd)
    : path_(std::move(path)), temporary_(std::move(temporary)), fd_(fd) {}

PendingFile::PendingFile(PendingFile&& o) noexcept
    : path_(std::move(o.path_)), temporary_(std::move(o.temporary_)), fd_(o.fd_), committed_(o.committed_) {
  o.fd_ = -1;
  o.temporary_.clear();
}

PendingFile& PendingFile::operator=(PendingFile&& o) noexcept {
  if (this != &o) {
    abandon();
    path_ = std::move(o.path_);
    temporary_ = std::move(o.temporary_);
    fd_ = o.fd_;
    committed_ = o.committed_;
    o.fd_ = -1;
    o.temporary_.clear();
  }
  return *this;
}

PendingFile::~PendingFile() { abandon(); }

void PendingFile::abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

std::variant<PendingFile, std::string> PendingFile::create(const std::string& path) {
  if (path.empty()) return std::string("an empty file name");
  if (path.back() == '/') return named(path) + ": names a directory, not a file";
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return named(path) + (S_ISDIR(st.st_mode) ? ": is a directory" : ": exists and is not a regular file") +
           "; kcos writes a new file and renames it into place";
  }
  const std::string dir = directory_of(path);
  std::string temporary = dir + "/.kcos-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    const int e = errno;
    return named(path) + ": cannot create a file in " + named(dir) + ": " + cause(e);
  }
  // As a new file would be: 0666 less the umask (mkstemp gives 0600).
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return PendingFile(path, temporary, fd);
}

std::string PendingFile::write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return named(path_) + ": cannot write: " + cause(n < 0 ? errno : EIO);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string PendingFile::commit() {
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return named(path_) + ": cannot write: " + cause(errno);
  if (rename(temporary_.c_str(), path_.c_str()) != 0)
    return named(path_) + ": cannot rename into place: " + cause(errno);
  committed_ = true;
  return {};
}

}  // namespace kcos::tool
