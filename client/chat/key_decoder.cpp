#include "key_decoder.h"

void KeyDecoder::feed(std::string_view bytes, std::vector<Key>& out) {
  pending_.append(bytes);
  (void)out;
}

bool KeyDecoder::pending() const { return !pending_.empty(); }

void KeyDecoder::flush(std::vector<Key>& out) {
  (void)out;
  pending_.clear();
}
