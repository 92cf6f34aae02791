// A report as the command writes it: tab-separated as the console saves it,
// comma-separated (RFC 4180 quoting), or in the console's screen form.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/cli/args.h"
#include "usage/dates.h"

namespace cli {

using usage::localTimeText;

struct Table {
  std::vector<std::string> heading;     // text form: the lines above the column titles
  std::vector<std::string> titles;      // tsv and csv: the header line's values
  std::string columnLine;               // text form: the column-title line, or
  std::vector<std::string> columns;     // the column titles it is made of
  std::vector<size_t> widths;           // text form: the column widths
  std::vector<std::vector<std::string>> rows;
  bool sorted = true;    // distinct rows in byte order, as the console lists them
  std::string textBody;  // text form: shown in place of the rows when set
  // Any form: the rows' lines already formed, sorted and distinct, each
  // ending in LF, in place of rows (the text form's widths then already
  // those of its longest values): a table of many rows in a few strings,
  // one after another.
  std::vector<std::string> formedRows;
};

// The values of a tab-separated line.
std::vector<std::string> splitTabs(const std::string& line);

// A value as a CSV field: quoted when it holds a comma, a quote or a line end.
std::string csvField(const std::string& value);

// Lines end in LF.
std::string formatTable(const Table& table, OutputFormat format);
bool writeOut(const std::string& text, std::FILE* out);
// writeOut(formatTable(table, format), out), the formed rows written as
// they are: not copied into one text.
bool writeTable(const Table& table, OutputFormat format, std::FILE* out);

}  // namespace cli
