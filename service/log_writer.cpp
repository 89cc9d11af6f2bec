#include "log_writer.h"

#include <algorithm>
#include <utility>

LogWriter::LogWriter(LogFiles& files, std::string logName, LogLimits limits)
    : files_(files), name_(std::move(logName)), limits_(limits), size_(files.size(name_)) {
  // With no room at all, no piece of a line could ever be taken.
  limits_.maxLineBytes = std::max<size_t>(limits_.maxLineBytes, 1);
}

std::string rotatedLogName(std::string_view logName, int n) {
  return std::string(logName) + "." + std::to_string(n);
}

void LogWriter::appendOutput(std::string_view chunk, std::string_view stamp) {
  while (!chunk.empty()) {
    const size_t lineEnd = chunk.find('\n');
    const size_t room = limits_.maxLineBytes - partial_.size();
    const size_t take = std::min({lineEnd, room, chunk.size()});
    partial_.append(chunk.substr(0, take));
    chunk.remove_prefix(take);
    if (take == lineEnd) {
      chunk.remove_prefix(1);
      // Our programs end their lines with LF alone; a CR from anything else would only clutter.
      if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
      writeLine(partial_, stamp);
      partial_.clear();
    } else if (partial_.size() >= limits_.maxLineBytes) {
      flushPartial(stamp);
    }
  }
}

void LogWriter::flushPartial(std::string_view stamp) {
  if (partial_.empty()) return;
  writeLine(partial_, stamp);
  partial_.clear();
}

void LogWriter::note(std::string_view text, std::string_view stamp) {
  writeLine(std::string(kServiceTag) + std::string(text), stamp);
}

void LogWriter::writeLine(std::string_view line, std::string_view stamp) {
  if (dropped_ > 0) {
    std::string report = std::string(stamp) + " " + std::string(kServiceTag) +
                         std::to_string(dropped_) + " line(s) of output dropped: " + dropReason_ +
                         "\n";
    if (!writeRaw(report)) {
      ++dropped_;
      return;
    }
    dropped_ = 0;
    dropReason_.clear();
  }
  std::string text = std::string(stamp) + " " + std::string(line) + "\n";
  if (!writeRaw(text)) ++dropped_;
}

bool LogWriter::writeRaw(const std::string& text) {
  if (size_ > 0 && size_ + text.size() > limits_.rotateBytes) rotate();
  Status s = files_.append(name_, text);
  if (!s.ok()) {
    dropReason_ = s.error;
    // Part of the text may have reached the file: go by what is there.
    size_ = files_.size(name_);
    return false;
  }
  size_ += text.size();
  return true;
}

void LogWriter::rotate() {
  // Oldest first, so that no name is overwritten before it has moved on. A step that fails
  // (a reader holding a file without sharing it, say) leaves the rest to be tried at the next
  // line; the current file goes on growing meanwhile rather than losing lines.
  if (limits_.keepFiles <= 1) {
    if (files_.remove(name_).ok()) size_ = 0;
    return;
  }
  if (!files_.remove(rotatedLogName(name_, limits_.keepFiles - 1)).ok()) return;
  for (int n = limits_.keepFiles - 2; n >= 1; --n) {
    if (files_.size(rotatedLogName(name_, n)) == 0) continue;
    if (!files_.rename(rotatedLogName(name_, n), rotatedLogName(name_, n + 1)).ok()) return;
  }
  if (!files_.rename(name_, rotatedLogName(name_, 1)).ok()) return;
  size_ = 0;
}
