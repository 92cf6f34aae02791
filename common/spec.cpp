/*
 * Reads a spec file line by line, taking the first word as a key and what follows as its value.
 * The readers share the word splitting, the cutting to size and the read limit, but each decides
 * for itself how letter case, missing values and repeated keys count. One-word values come from
 * the split; free text is taken by fixed position, so blanks inside it survive. Each reader starts
 * at the file's current position and reads to the end unless its answer comes earlier.
 */
#include "common/spec.h"

#include <cstring>
#include <vector>

#include "common/ascii.h"
#include "platform/dos/dos.h"

namespace {

// The line end ends the last word as blanks and tabs do.
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first n words of a line; missing ones are empty.
std::vector<std::string> firstWords(const std::string& line, size_t n) {
  std::vector<std::string> words(n);
  size_t pos = 0;
  for (size_t i = 0; i < n; ++i) {
    while (pos < line.size() && isSeparator(line[pos])) ++pos;
    // At the end of the line pos equals its size, which substr accepts, so missing words come out
    // empty.
    size_t end = pos;
    while (end < line.size() && !isSeparator(line[end])) ++end;
    words[i] = line.substr(pos, end - pos);
    pos = end;
  }
  return words;
}

size_t wordCount(const std::string& line) {
  size_t count = 0;
  bool inWord = false;
  for (char c : line) {
    bool sep = isSeparator(c);
    // A word is counted at its first character, when a non-separator follows a separator or the
    // line's start.
    if (!sep && !inWord) ++count;
    inWord = !sep;
  }
  return count;
}

// The line from the given 0-based position, without its line end. Only a
// real line end goes: a last line without one, or a piece of an over-long
// line, keeps its last character.
std::string valueFrom(const std::string& line, size_t pos) {
  // substr throws when the position lies past the end, as it would for a short line.
  if (pos >= line.size()) return {};
  std::string value = line.substr(pos);
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

std::string cut(const std::string& s, size_t max) { return s.size() > max ? s.substr(0, max) : s; }

bool readSpecLine(dos::File& file, std::string* line) { return file.readLine(line, kSpecReadMax); }

}  // namespace

std::string specFilePath(const std::string& directory, const std::string& fileName) {
  std::string path = directory;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  size_t dot = fileName.rfind('.');
  // The size less the dot's position counts the dot too: WP.EXE gives 6 - 2 = 4, so three
  // characters are replaced.
  if (dot != std::string::npos && fileName.size() - dot == 4)
    return path + fileName.substr(0, fileName.size() - 3) + "GSS";
  // No three-character extension: the extension, if any, becomes GSS.
  return path + fileName.substr(0, dot) + ".GSS";
}

void readWrapperSpec(dos::File& file, WrapperSpec* spec) {
  std::string line;
  while (readSpecLine(file, &line)) {
    line = ascii::upper(line);
    std::vector<std::string> w = firstWords(line, 2);
    const std::string& key = w[0];
    const std::string& value = w[1];
    if (key.empty() || key[0] == '[') continue;
    // Handled ahead of the empty-value check, so START alone clears the message while other keys
    // without a value change nothing. The text begins at 6, after the five letters and one
    // separator.
    if (key == "START") {
      spec->startMessage = valueFrom(line, 6);
      continue;
    }
    if (value.empty()) continue;
    if (key == "LOGPATH") {
      spec->logDirectory = value;
      if (value.back() != '\\' && value.back() != '/') spec->logDirectory += '\\';
    } else if (key == "LOGFILE") {
      spec->logFileName = value;
    } else if (key == "OS") {
      spec->appType = value;
    } else if (key == "NAME") {
      spec->batchName = value;
    }
  }
}

void readSpecBatchName(dos::File& file, std::string* batchName, size_t capacity) {
  std::string line;
  while (readSpecLine(file, &line)) {
    std::vector<std::string> w = firstWords(line, 2);
    // No early return: the last NAME line with a value wins.
    if (ascii::upper(w[0]) == "NAME" && !w[1].empty()) *batchName = cut(ascii::upper(w[1]), capacity);
  }
}

SpecOsType readSpecOsType(dos::File& file) {
  std::string line;
  while (readSpecLine(file, &line)) {
    std::vector<std::string> w = firstWords(line, 2);
    // Neither word is folded, so "OS windows" gives NotWindows, as does OS without a value.
    if (w[0] == "OS") return w[1] == "WINDOWS" ? SpecOsType::Windows : SpecOsType::NotWindows;
  }
  return SpecOsType::NoOsLine;
}

void readEditorSpec(dos::File& file, MeteringSpec* spec) {
  spec->description.clear();
  spec->version.clear();
  spec->osType = OsType::Dos;
  spec->startMessage.clear();
  bool haveDir = false;
  bool haveFile = false;
  std::string line;
  while (readSpecLine(file, &line)) {
    // Folding the words and not the line leaves the start message and description in their own
    // letter case.
    std::vector<std::string> w = firstWords(line, 2);
    std::string key = ascii::upper(w[0]);
    std::string value = ascii::upper(w[1]);
    // A key without a value notes nothing, as the wrapper then keeps the earlier one.
    if (key == "LOGPATH") {
      haveDir = haveDir || !value.empty();
    } else if (key == "LOGFILE") {
      haveFile = haveFile || !value.empty();
    } else if (key == "VERSION") {
      // Unlike the log keys, a VERSION line without a value empties what an earlier line set.
      spec->version = cut(value, kEditorVersionMax);
    } else if (key == "START") {
      spec->startMessage = cut(valueFrom(line, 6), kEditorStartMessageMax);
    } else if (key == "DESCRIPTION") {
      spec->description = cut(valueFrom(line, 12), kEditorDescriptionMax);
    } else if (key == "OS") {
      spec->osType = value == "WINDOWS" ? OsType::Windows : OsType::Dos;
    }
  }
  // Logging needs both a directory and a file name, in either order and on separate lines.
  spec->logging = haveDir && haveFile;
}

// Takes two passes, because the version may stand below the description it is appended to. In each
// the last matching line wins.
std::string readSpecDescription(dos::File& file, const std::function<void()>& onLine) {
  std::string version;
  std::string description;
  std::string line;
  while (readSpecLine(file, &line)) {
    if (onLine) onLine();
    if (wordCount(line) < 2) continue;
    std::vector<std::string> w = firstWords(line, 2);
    if (ascii::upper(w[0]) == "VERSION") version = cut(w[1], kStatsVersionMax);
  }
  // Without a rewind the second pass can't run, and the result is empty even if a version was
  // found.
  if (!file.rewind()) return description;
  while (readSpecLine(file, &line)) {
    if (onLine) onLine();
    if (wordCount(line) < 2) continue;
    if (ascii::upper(firstWords(line, 1)[0]) != "DESCRIPTION") continue;
    // Two words guarantee at least 13 characters here (11 letters, a separator, one more), so
    // substr(12) can't throw. Cutting comes first, so the line end counts towards the 49.
    description = valueFrom(cut(line.substr(12), kStatsDescriptionMax), 0);
    if (!version.empty()) description += " v" + version;
  }
  return description;
}
