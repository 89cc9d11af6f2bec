#include "line_editor.h"

#include <utility>

LineEditor::LineEditor(std::string prompt, size_t historyLimit)
    : prompt_(std::move(prompt)), historyLimit_(historyLimit) {}

LineEditor::Result LineEditor::apply(const Key& key, std::string& line) {
  (void)key;
  (void)line;
  return Result::none;
}

void LineEditor::setColumns(int columns) { columns_ = columns; }

std::string LineEditor::render() const { return "\r" + prompt_ + buffer_ + "\x1b[K"; }

std::string LineEditor::clear() const { return "\r\x1b[K"; }

const std::string& LineEditor::buffer() const { return buffer_; }

size_t LineEditor::cursor() const { return cursor_; }
