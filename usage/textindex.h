// Totals found by name: an open-addressing table from a text to a small
// number (an entry's place in its list), looked up without copying the text.
//
// A key is taken as a few words: its first, second and last eight bytes
// and its length, which for keys of up to 24 bytes hold every byte. The
// hash mixes the first and last words alone, and a lookup compares all of
// them inline, without a branch on the length; only a longer key that
// matches them has the rest of its middle compared.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace usage {

struct KeyWords {
  uint64_t head = 0;  // the first eight bytes, or all of a shorter key
  uint64_t tail = 0;  // the last eight bytes, 0 for a key under eight
  uint64_t mid = 0;   // bytes 8 to 15 of a key over 16 bytes, else 0
  uint32_t size = 0;
};

namespace textindex_detail {

inline uint64_t load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The bytes of two keys of n bytes between their first 16 and their last
// eight, which the words leave out; every load stays within the keys.
inline bool sameMiddle(const char* a, const char* b, size_t n) {
  for (size_t i = 16; i + 8 < n; i += 8) {
    if (load8(a + i) != load8(b + i)) return false;
  }
  return true;
}

}  // namespace textindex_detail

// For a key followed by at least eight readable bytes, as the log reader's
// fields are: fixed-size loads only.
inline KeyWords paddedKeyWords(std::string_view key) {
  using textindex_detail::load8;
  const char* p = key.data();
  size_t n = key.size();
  KeyWords w;
  w.size = static_cast<uint32_t>(n);
  if (n >= 8) [[likely]] {
    w.head = load8(p);
    w.tail = load8(p + n - 8);
    if (n > 16) [[unlikely]] w.mid = load8(p + 8);
  } else if (n > 0) {
    w.head = load8(p) & (~uint64_t{0} >> (64 - 8 * n));
  }
  return w;
}

// The same words for any key.
inline KeyWords keyWords(std::string_view key) {
  if (key.size() > 16) return paddedKeyWords(key);
  if (key.size() >= 8) {
    KeyWords w;
    w.size = static_cast<uint32_t>(key.size());
    w.head = textindex_detail::load8(key.data());
    w.tail = textindex_detail::load8(key.data() + key.size() - 8);
    return w;
  }
  KeyWords w;
  w.size = static_cast<uint32_t>(key.size());
  if (!key.empty()) std::memcpy(&w.head, key.data(), key.size());
  return w;
}

// Its top bits depend on every byte of the words.
inline uint64_t keyHash(const KeyWords& w) {
  uint64_t h = (w.head * 0x9E3779B97F4A7C15ull) ^ (w.tail * 0xC2B2AE3D27D4EB4Full) ^ w.size;
  h ^= h >> 29;
  return h * 0xFF51AFD7ED558CCDull;
}

class TextIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  TextIndex() : slots_(64), shift_(64 - 6) {}

  uint32_t find(std::string_view key) const {
    KeyWords w = keyWords(key);
    return find(key, w, keyHash(w));
  }
  // w and hash must be those of key.
  [[gnu::always_inline]] uint32_t find(std::string_view key, const KeyWords& w, uint64_t hash) const {
    for (size_t i = home(hash);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (s.value == kNone) return kNone;
      if (((s.head ^ w.head) | (s.tail ^ w.tail) | (s.mid ^ w.mid) | (s.size ^ w.size)) == 0 &&
          (w.size <= 24 || sameMiddle(key, i))) {
        return s.value;
      }
    }
  }
  // The key must not be there yet; value must not be kNone.
  void insert(std::string_view key, uint32_t value) {
    KeyWords w = keyWords(key);
    insert(key, w, keyHash(w), value);
  }
  void insert(std::string_view key, const KeyWords& w, uint64_t hash, uint32_t value) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    place(w, hash, std::string(key), value);
    ++used_;
  }

 private:
  struct Slot {
    uint64_t head = 0;
    uint64_t tail = 0;
    uint64_t mid = 0;
    uint64_t hash = 0;
    uint32_t size = 0;
    uint32_t value = kNone;
  };

  bool sameMiddle(std::string_view key, size_t slot) const {
    return textindex_detail::sameMiddle(key.data(), longTexts_[slot].data(), key.size());
  }
  size_t home(uint64_t hash) const { return static_cast<size_t>(hash >> shift_); }
  void place(const KeyWords& w, uint64_t hash, std::string text, uint32_t value) {
    size_t i = home(hash);
    while (slots_[i].value != kNone) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = Slot{w.head, w.tail, w.mid, hash, w.size, value};
    if (w.size > 24) {
      if (longTexts_.size() < slots_.size()) longTexts_.resize(slots_.size());
      longTexts_[i] = std::move(text);
    }
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    std::vector<std::string> oldTexts;
    oldTexts.swap(longTexts_);
    --shift_;
    for (size_t i = 0; i < old.size(); ++i) {
      const Slot& s = old[i];
      if (s.value == kNone) continue;
      std::string text = s.size > 24 ? std::move(oldTexts[i]) : std::string();
      place(KeyWords{s.head, s.tail, s.mid, s.size}, s.hash, std::move(text), s.value);
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::string> longTexts_;  // by slot, for keys over 24 bytes
  unsigned shift_;
  size_t used_ = 0;
};

// Runs and seconds per key, the keys in the order of their first run: what
// one part of the log adds up, once per record. The counts sit in the slot
// beside the key's words, one cache line each, so that a run costs the
// hash, one line and the compare of the words.
class KeyTally {
 public:
  struct Totals {
    std::string_view key;
    int64_t runs = 0;
    int64_t seconds = 0;
  };

  KeyTally() : slots_(kFirstSlots), shift_(64 - kFirstShift) {}

  // The key's entry (its number in first-run order). The key must be
  // followed by eight readable bytes (a field of the log reader's line).
  [[gnu::always_inline]] uint32_t add(std::string_view key, int64_t seconds) {
    const KeyWords w = paddedKeyWords(key);
    Slot& s = slots_[home(w)];
    if (holds(s, key, w)) [[likely]] {
      s.runs += 1;
      s.seconds += seconds;
      return s.entry;
    }
    return addAway(key, seconds);
  }

  size_t size() const { return keys_.size(); }
  Totals operator[](size_t entry) const {
    const Slot& s = slots_[slotOf_[entry]];
    return {keys_[entry], s.runs, s.seconds};
  }

  class Iterator {
   public:
    Iterator(const KeyTally* tally, size_t at) : tally_(tally), at_(at) {}
    Totals operator*() const { return (*tally_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return at_ != other.at_; }

   private:
    const KeyTally* tally_;
    size_t at_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, keys_.size()); }

 private:
  // No key's size: the words of an empty slot match none.
  static constexpr uint32_t kEmpty = UINT32_MAX;
  // The counts apart: side by side, the compiler adds them as one vector,
  // which costs moves into a vector register on every run.
  struct alignas(64) Slot {
    uint64_t head = 0;
    uint64_t tail = 0;
    uint64_t mid = 0;
    int64_t runs = 0;
    uint32_t size = kEmpty;
    uint32_t entry = 0;
    int64_t seconds = 0;
  };
  static constexpr unsigned kFirstShift = 7;
  static constexpr size_t kFirstSlots = size_t{1} << kFirstShift;

  // Once per record: one sum of the words, its top bits the slot after one
  // multiply by the golden ratio, which spreads keys that differ in a few
  // digits (APP001, APP002, ...) over slots of their own; a full product's
  // two halves would cost a trip through memory in GCC's code.
  size_t home(const KeyWords& w) const {
    const uint64_t sum = w.head + (w.tail >> 17 | w.tail << 47) + w.size;
    return static_cast<size_t>((sum * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  [[gnu::always_inline]] bool holds(const Slot& s, std::string_view key, const KeyWords& w) const {
    return ((s.head ^ w.head) | (s.tail ^ w.tail) | (s.mid ^ w.mid) | (s.size ^ w.size)) == 0 &&
           (w.size <= 24 || textindex_detail::sameMiddle(key.data(), keys_[s.entry].data(), w.size));
  }
  // A key not in its home slot: the slots after it, or a new entry. Out of
  // line, so that add keeps no more than one slot's test in registers.
  [[gnu::noinline]] uint32_t addAway(std::string_view key, int64_t seconds) {
    const KeyWords w = paddedKeyWords(key);
    for (size_t i = home(w);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (holds(s, key, w)) {
        s.runs += 1;
        s.seconds += seconds;
        return s.entry;
      }
      if (s.size == kEmpty) return insert(key, w, i, seconds);
    }
  }
  uint32_t insert(std::string_view key, KeyWords w, size_t slot, int64_t seconds) {
    const uint32_t entry = static_cast<uint32_t>(keys_.size());
    keys_.emplace_back(key);
    slotOf_.push_back(static_cast<uint32_t>(slot));
    slots_[slot] = Slot{w.head, w.tail, w.mid, 1, w.size, entry, seconds};
    // At most an eighth full: few keys then lie past their home slot, whose
    // test is the one branch of a run that the data can turn. Only the
    // slots in use are touched, so the empty ones cost no cache.
    if (8 * keys_.size() > slots_.size()) grow();
    return entry;
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    --shift_;
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.size == kEmpty) continue;
      size_t i = home(KeyWords{s.head, s.tail, s.mid, s.size});
      while (slots_[i].size != kEmpty) i = (i + 1) & mask_;
      slots_[i] = s;
      slotOf_[s.entry] = static_cast<uint32_t>(i);
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::string> keys_;  // by entry
  std::vector<uint32_t> slotOf_;   // by entry
  unsigned shift_;
  size_t mask_ = kFirstSlots - 1;
};

}  // namespace usage
