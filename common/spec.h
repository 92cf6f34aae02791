// The metering spec file <app>.GSS: the editor's settings, the file's name,
// and the readers. Each reader has its own rules for keys, letter case and
// values, because each program has always read the file its own way.
// Readers take a file opened for reading in text mode and never fail.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace dos {
class File;
}

enum class OsType { Dos, Windows };

// One application's settings as the spec editor holds them.
struct MeteringSpec {
  std::string directory;     // ends in a backslash, up to 255 characters
  std::string fileName;      // as picked, with its extension, up to 13
  std::string description;   // up to 44
  std::string version;       // up to 4
  OsType osType = OsType::Dos;
  bool logging = false;
  std::string startMessage;  // up to 44
};

// Capacities of the editor's fields.
constexpr size_t kEditorDescriptionMax = 44;
constexpr size_t kEditorVersionMax = 4;
constexpr size_t kEditorStartMessageMax = 44;
// What the statistics keep of a description and a version.
constexpr size_t kStatsDescriptionMax = 49;
constexpr size_t kStatsVersionMax = 9;
// Every reader takes at most this many characters per read.
constexpr int kSpecReadMax = 254;

// The directory (a backslash is added when it ends in neither separator)
// followed by fileName with its three-character extension replaced by
// "GSS": WP.EXE gives WP.GSS.
std::string specFilePath(const std::string& directory, const std::string& fileName);

// What the wrapper takes from the file; every value in capitals.
struct WrapperSpec {
  std::string logDirectory;  // ends in '\' or '/' when not empty
  std::string logFileName;
  std::string appType;       // OS value
  std::string startMessage;
  std::string batchName;     // NAME value
};

// Values no line sets keep what *spec held.
void readWrapperSpec(dos::File& file, WrapperSpec* spec);

// The NAME value, cut to capacity characters; *batchName is left as it was
// when no NAME line has a value.
void readSpecBatchName(dos::File& file, std::string* batchName, size_t capacity);

enum class SpecOsType { Windows, NotWindows, NoOsLine };
// Decided by the first line whose first word is exactly "OS".
SpecOsType readSpecOsType(dos::File& file);

// Sets description, version, osType, startMessage and logging; the values
// no line sets are empty (osType DOS). directory and fileName are untouched.
void readEditorSpec(dos::File& file, MeteringSpec* spec);

// The description with " v<version>" appended when the file has a version.
// onLine is called once for every line read, in both passes.
std::string readSpecDescription(dos::File& file, const std::function<void()>& onLine);
