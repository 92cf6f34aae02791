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

  static size_t hash(std::string_view key) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
    size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, key.data() + i, 8);
      h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    }
    uint64_t w = 0;
    std::memcpy(&w, key.data() + i, key.size() - i);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    return static_cast<size_t>(h ^ (h >> 29));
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
