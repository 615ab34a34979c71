#include "files/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/temporary_file.h"

namespace files {

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done == 0) errno = EIO;
    if (done <= 0) return false;
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

namespace {

// The whole text into `fd`, or only its count with fd -1.
long long put(const TextWriter& text, int fd, std::string& buffer) { return text.put(text.text, fd, buffer); }

// Writes the text over the regular file `path` itself, as a plain writer does
// where no file can be made beside it. The whole length is reserved first
// (where the file system can), so a full disk or a size limit is met before
// the old text is touched; the new text is then written over it and the file
// cut to its length. Only a failure after the reservation (an I/O error, or
// the process ending part way) leaves a file that holds neither text. Other
// names of the same file (hard links) see the new text too.
bool write_in_place(const TextWriter& text, const std::string& path, std::string& buffer) {
  // O_NOFOLLOW: a link put there since we looked is not written through.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int error = 0;
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    error = errno;
  else if (!S_ISREG(info.st_mode))
    error = EACCES;
  // One writer at a time: another save in place waits here until the first
  // has written all of its text, so the file ends as one whole text. A file
  // system that keeps no locks is written without.
  while (!error && ::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) {
      if (errno != ENOLCK && errno != EOPNOTSUPP) error = errno;
      break;
    }
  // The length is taken under the lock: another writer may have changed it.
  if (!error && ::fstat(fd, &info) != 0) error = errno;

  // reserve the new length
  const long long size = error ? -1 : put(text, -1, buffer);
  if (!error && size < 0) error = errno;
  if (!error && size > 0 && ::fallocate(fd, 0, 0, static_cast<off_t>(size)) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS) {
    error = errno;
    // A reservation that failed part way may have lengthened the file; cut
    // back as far as it goes (the failure already stands).
    (void)!::ftruncate(fd, info.st_size);
  }

  // the new text over the old
  const long long length = error ? -1 : put(text, fd, buffer);
  if (!error && length < 0) error = errno;
  if (!error && ::ftruncate(fd, static_cast<off_t>(length)) != 0) error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  errno = error;
  return error == 0;
}

// The folder part of `path` with its final slash, "" for a bare name.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool replace_regular_file(const TextWriter& text, const std::string& path) {
  // what is there now
  struct stat target {};
  const bool exists = ::lstat(path.c_str(), &target) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists && S_ISDIR(target.st_mode)) return errno = EISDIR, false;
  // A device, pipe or socket at the target is never replaced by a file.
  if (exists && !S_ISREG(target.st_mode) && !S_ISLNK(target.st_mode)) return errno = ENOTSUP, false;
  // A file its owner protected against writing stays, although the folder
  // would let us replace it. A link is not followed: it is replaced.
  const bool regular = exists && S_ISREG(target.st_mode);
  if (regular && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
  const mode_t mode = regular ? target.st_mode & 07777 : 0666;

  // The temporary file: a short name beside the target that nobody can
  // guess (files/temporary_file.h), so it fits wherever the target's name does
  // and no one can take it first. It is named for the program's signal
  // handler from its making to its rename.
  // The buffer first: a lack of memory then leaves no file behind.
  std::string buffer(write_buffer_size, '\0');
  std::string temporary;
  // Made and named with every signal held back on this thread, so that a
  // handler run here never finds the file made but not yet named.
  sigset_t every_signal, signals_before;
  sigfillset(&every_signal);
  ::pthread_sigmask(SIG_BLOCK, &every_signal, &signals_before);
  const int fd = make_temporary_file(folder_of(path), mode & 0777, temporary);
  if (fd >= 0) name_temporary_file(temporary.c_str());
  const int making_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &signals_before, nullptr);
  errno = making_error;
  if (fd < 0) {
    // A folder we may not write, holding a target we may.
    if ((errno == EACCES || errno == EPERM) && regular) return write_in_place(text, path, buffer);
    return false;
  }

  // the whole text with the target's permission bits, on the disk, then renamed over it
  int error = 0;
  if (put(text, fd, buffer) < 0) error = errno;
  struct stat made {};
  if (!error && regular && (::fstat(fd, &made) != 0 || ((made.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0)))
    error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error) ::unlink(temporary.c_str());
  withdraw_temporary_file(temporary.c_str());
  errno = error;
  return error == 0;
}

// The name the symbolic link `name` points to, in its place: a relative
// target read from the link's folder (the kernel then walks the folder's own
// links). Empty, with errno set, when the link cannot be read.
std::string link_target(const std::string& name) {
  std::string target(256, '\0');
  ssize_t got = 0;
  while ((got = ::readlink(name.c_str(), &target[0], target.size())) == static_cast<ssize_t>(target.size()))
    target.resize(2 * target.size());
  if (got <= 0) return std::string();
  target.resize(static_cast<std::size_t>(got));
  return target[0] == '/' ? target : folder_of(name) + target;
}

// Where the chain of symbolic links from `path` ends. A name that does not
// exist ends the chain too (a link to nothing, or no link). Empty, with
// errno set, when a link cannot be read or the chain does not end.
std::string end_of_links(const std::string& path) {
  std::string name = path;
  for (int links = 0; links <= 40; ++links) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0) return errno == ENOENT ? name : std::string();
    if (!S_ISLNK(info.st_mode)) return name;
    name = link_target(name);
    if (name.empty()) return name;
  }
  errno = ELOOP;
  return std::string();
}

// The descriptor N when the chain of links from `path` meets an entry N of
// this process's own descriptor folder (/dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N, /proc/<our pid>/fd/N), else -1. Such a name is the open
// descriptor, which opening the name again does not give: a file open for
// appending would be replaced, a socket or another user's pipe not opened.
int own_descriptor(const std::string& path) {
  struct stat fds {}, thread_fds {};
  const bool have_fds = ::stat("/proc/self/fd", &fds) == 0;
  const bool have_thread_fds = ::stat("/proc/thread-self/fd", &thread_fds) == 0;
  if (!have_fds && !have_thread_fds) return -1;
  auto same = [](const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; };
  std::string name = path;
  for (int links = 0; links <= 40; ++links) {
    const std::size_t slash = name.rfind('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (!base.empty() && base.size() <= 9 && base.find_first_not_of("0123456789") == std::string::npos) {
      const std::string folder = slash == std::string::npos ? std::string(".") : name.substr(0, slash + 1);
      struct stat found {};
      if (::stat(folder.c_str(), &found) == 0 &&
          ((have_fds && same(found, fds)) || (have_thread_fds && same(found, thread_fds))))
        return std::stoi(base);
    }
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return -1;
    name = link_target(name);
    if (name.empty()) return -1;
  }
  return -1;
}

// Writes the text to the open descriptor `fd` from where it stands, as
// standard output is written for "-": nothing is cut or replaced.
bool write_to_descriptor(const TextWriter& text, int fd) {
  std::string buffer(write_buffer_size, '\0');
  if (::fcntl(fd, F_GETFD) < 0) return false;
  errno = 0;
  if (put(text, fd, buffer) >= 0) return true;
  if (errno == 0) errno = EIO;
  return false;
}

// Writes the text straight into what `path` opens as: a FIFO (waiting for
// a reader, as `>` does), a pipe, a device or a terminal, where no file can
// be put beside it and renamed. O_TRUNC cuts only a regular file.
bool write_straight(const TextWriter& text, const std::string& path) {
  std::string buffer(write_buffer_size, '\0');
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  int error = 0;
  struct stat info {};
  if (::fstat(fd, &info) != 0) error = errno;
  if (!error && put(text, fd, buffer) < 0) error = errno ? errno : EIO;
  if (!error && S_ISREG(info.st_mode) && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  errno = error;
  return error == 0;
}

bool write_through_links(const TextWriter& text, const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // Nothing there, or a link to nothing: the file is made where the links
    // end, as `>` makes it.
    if (errno != ENOENT) return false;
    const std::string target = end_of_links(path);
    return !target.empty() && replace_regular_file(text, target);
  }
  if (S_ISDIR(info.st_mode)) return errno = EISDIR, false;
  if (!S_ISREG(info.st_mode)) return write_straight(text, path);
  // A regular file is replaced where the links end, as replace_file
  // replaces it. One that the chain's names do not lead to (reached through
  // /proc/<pid>/fd after it was renamed or removed) can only be written
  // through.
  const std::string target = end_of_links(path);
  if (target.empty()) return false;
  struct stat found {};
  if (::lstat(target.c_str(), &found) == 0 && found.st_dev == info.st_dev && found.st_ino == info.st_ino)
    return replace_regular_file(text, target);
  return write_straight(text, path);
}

}  // namespace

bool replace_file(const std::string& path, const TextWriter& text) {
  const int fd = own_descriptor(path);
  if (fd >= 0) return write_to_descriptor(text, fd);
  return replace_regular_file(text, path);
}

bool write_output(const std::string& path, const TextWriter& text) {
  const int fd = own_descriptor(path);
  if (fd >= 0) return write_to_descriptor(text, fd);
  return write_through_links(text, path);
}

}  // namespace files
