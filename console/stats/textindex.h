// Totals found by name: an open-addressing table from a text to a small
// number (an entry's place in its list), looked up without copying the text.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class TextIndex {
 public:
  static constexpr uint32_t None = UINT32_MAX;

  TextIndex() : slots_(64) {}

  uint32_t find(std::string_view key) const {
    size_t mask = slots_.size() - 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.value == None) return None;
      if (s.key.size() == key.size() && std::memcmp(s.key.data(), key.data(), key.size()) == 0) {
        return s.value;
      }
    }
  }
  // The key must not be there yet; value must not be None.
  void insert(std::string_view key, uint32_t value) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    place(std::string(key), value);
    ++used_;
  }

 private:
  struct Slot {
    std::string key;
    uint32_t value = None;
  };

  static uint64_t load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  // Fixed-size loads only (the first and last eight bytes overlap for short
  // keys): a variable-length copy would stall the lookup on every record.
  static size_t hash(std::string_view key) {
    const char* p = key.data();
    size_t n = key.size();
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    if (n >= 8) {
      for (size_t i = 8; i + 8 < n; i += 8) h = (h ^ load8(p + i)) * 0xFF51AFD7ED558CCDull;
      h = (h ^ load8(p)) * 0xFF51AFD7ED558CCDull;
      h = (h ^ load8(p + n - 8)) * 0xC4CEB9FE1A85EC53ull;
    } else {
      for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 0x100000001B3ull;
      h *= 0xC4CEB9FE1A85EC53ull;
    }
    // The bits that differ sit high in the words (names end in their digits).
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return static_cast<size_t>(h);
  }
  void place(std::string key, uint32_t value) {
    size_t mask = slots_.size() - 1;
    size_t i = hash(key) & mask;
    while (slots_[i].value != None) i = (i + 1) & mask;
    slots_[i].key = std::move(key);
    slots_[i].value = value;
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (Slot& s : old) {
      if (s.value != None) place(std::move(s.key), s.value);
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};
