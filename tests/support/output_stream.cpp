#include "output_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "system_error.h"

OutputStream::~OutputStream() { stop(); }

void OutputStream::start(int fd) {
  fd_ = fd;
  int wake[2];
  // Without the wake pipe a reader could only be stopped by the pipe's end, which never comes
  // while a grandchild (a wineserver, say) still holds the writing end.
  if (pipe2(wake, O_CLOEXEC) != 0) {
    std::lock_guard lock(mutex_);
    ended_ = true;
    bytes_ += "\n[test support: could not make a wake pipe]\n";
    return;
  }
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  reader_ = std::thread([this] { readLoop(); });
}

void OutputStream::wake() {
  char byte = 1;
  ssize_t written;
  do {
    written = write(wakeWrite_, &byte, 1);
  } while (written < 0 && errno == EINTR);
}

void OutputStream::stop() {
  if (reader_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake();
    reader_.join();
  }
  for (int* fd : {&fd_, &wakeRead_, &wakeWrite_}) {
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  }
}

bool OutputStream::pause() {
  if (!reader_.joinable()) return false;
  std::unique_lock lock(mutex_);
  paused_ = true;
  wake();
  return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return readerPaused_; });
}

void OutputStream::resume() {
  if (!reader_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  wake();
}

Status OutputStream::fillPipe() {
  if (fd_ < 0) return Status::failure("no pipe");
  // A writing end of its own, opened anew: O_NONBLOCK on a copy of the program's end would make
  // the program's writes non-blocking too, as both would share one open file description.
  const std::string path = "/proc/self/fd/" + std::to_string(fd_);
  const int fill = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fill < 0) return lastSystemFailure("opening " + path + " for writing");
  // Whole pages first, then single bytes into the last gap; a write of at most PIPE_BUF bytes
  // either fits whole or fails with EAGAIN.
  const std::string page(4096, '\n');
  Status status;
  for (size_t size : {page.size(), size_t{1}}) {
    for (int writes = 0; writes < (1 << 20); ++writes) {
      const ssize_t n = write(fill, page.data(), size);
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      if (n < 0 && errno != EAGAIN) status = lastSystemFailure("filling the pipe");
      break;
    }
  }
  close(fill);
  return status;
}

void OutputStream::readLoop() {
  char buffer[65536];
  for (;;) {
    bool paused;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      paused = paused_;
      if (readerPaused_ != paused) {
        readerPaused_ = paused;
        changed_.notify_all();
      }
    }
    // A negative descriptor is left out of poll(): while paused only the wake pipe counts.
    pollfd fds[2] = {{paused ? -1 : fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    int ready = poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) {
      char drained[64];
      if (read(wakeRead_, drained, sizeof drained) <= 0) break;
      continue;  // stop, pause or resume: the top of the loop sees which
    }
    if (fds[0].revents == 0) continue;
    ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::lock_guard lock(mutex_);
    bytes_.append(buffer, static_cast<size_t>(got));
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

std::string OutputStream::text() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::vector<std::string> OutputStream::linesLocked() const {
  std::vector<std::string> result;
  size_t start = 0;
  for (;;) {
    size_t end = bytes_.find('\n', start);
    if (end == std::string::npos) break;
    result.push_back(bytes_.substr(start, end - start));
    start = end + 1;
  }
  if (ended_ && start < bytes_.size()) result.push_back(bytes_.substr(start));
  return result;
}

std::vector<std::string> OutputStream::lines() const {
  std::lock_guard lock(mutex_);
  return linesLocked();
}

size_t OutputStream::lineCount() const { return lines().size(); }

bool OutputStream::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

std::optional<size_t> OutputStream::waitForLineIndex(const LinePredicate& predicate,
                                                     std::chrono::milliseconds timeout,
                                                     size_t from) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  auto find = [&]() -> std::optional<size_t> {
    std::vector<std::string> all = linesLocked();
    for (size_t i = from; i < all.size(); ++i) {
      if (predicate(all[i])) return i;
    }
    return std::nullopt;
  };
  for (;;) {
    if (std::optional<size_t> found = find()) return found;
    if (ended_) return std::nullopt;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return find();
  }
}

std::optional<std::string> OutputStream::waitForLine(const LinePredicate& predicate,
                                                     std::chrono::milliseconds timeout,
                                                     size_t from) {
  std::optional<size_t> index = waitForLineIndex(predicate, timeout, from);
  if (!index) return std::nullopt;
  return lines()[*index];
}

bool OutputStream::waitForEnd(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return ended_; });
}
