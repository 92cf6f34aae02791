/*
 * Lays a Table out as text, tab-separated or comma-separated lines. headText makes what stands
 * above the rows and rowTexts the rows; formatTable joins them into one string, while writeTable
 * sends rows already formed straight to the stream. Both halves take their widths from textWidths
 * over the same rows, which keeps titles and values aligned in the text form.
 */
#include "console/cli/output.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "usage/dates.h"
#include "usage/rows.h"

namespace cli {

using namespace usage;

namespace {

std::string trimmedRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string csvRow(const std::vector<std::string>& fields) {
  std::string row;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) row += ',';
    row += csvField(fields[i]);
  }
  return row;
}

// The text form's widths: the console's, each column after the first
// widened to its longest value, so that no number is cut.
std::vector<size_t> textWidths(const Table& t) {
  std::vector<size_t> widths = t.widths;
  // Lengths are in bytes. Widths of 20 and 6 with an 8-byte value in the second column become 20
  // and 8; values beyond the last width are ignored.
  for (const auto& r : t.rows) {
    for (size_t i = 1; i < r.size() && i < widths.size(); ++i) widths[i] = std::max(widths[i], r[i].size());
  }
  return widths;
}

// The column titles of a console title line laid out in the given widths.
std::vector<std::string> splitColumnLine(const std::string& line, const std::vector<size_t>& widths) {
  std::vector<std::string> titles;
  size_t at = 0;
  for (size_t w : widths) {
    titles.push_back(at < line.size() ? trimmedRight(line.substr(at, w)) : std::string());
    // One space parts the columns: with widths 5 and 4 the titles start at 0 and 6. A line too
    // short for a column gives it an empty title.
    at += w + 1;
  }
  return titles;
}

// The rows in the order, and with the repeats dropped, that the console
// gives the form's row texts.
std::vector<std::string> rowTexts(const Table& t, OutputFormat format) {
  if (format == OutputFormat::Text) {
    const std::vector<size_t> widths = textWidths(t);
    std::vector<std::string> rows;
    for (const auto& r : t.rows) rows.push_back(trimmedRight(screenFormRow(r, widths)));
    return t.sorted ? sortedRows(std::move(rows)) : rows;
  }
  // CSV rows are sorted and compared by their tab-separated form too, so both forms list the same
  // rows in the same order; sorting the CSV text would let its quotes change the order.
  std::vector<std::pair<std::string, const std::vector<std::string>*>> keyed;
  keyed.reserve(t.rows.size());
  for (const auto& r : t.rows) keyed.emplace_back(saveFormRow(r), &r);
  if (t.sorted) {
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // unique drops neighbours only, so it relies on the sort just before.
    keyed.erase(std::unique(keyed.begin(), keyed.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                keyed.end());
  }
  std::vector<std::string> rows;
  rows.reserve(keyed.size());
  for (auto& [save, fields] : keyed) rows.push_back(format == OutputFormat::Csv ? csvRow(*fields) : std::move(save));
  return rows;
}

}  // namespace

// Gives one value more than there are tabs: an empty line gives one empty value, and a tab at the
// end adds an empty last one.
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> values;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    values.push_back(line.substr(start, tab - start));
  }
  values.push_back(line.substr(start));
  return values;
}

std::string csvField(const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string out = "\"";
  for (char c : value) {
    // A quote inside is doubled: a"b comes out as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

namespace {

// The lines above the rows; in the text form with textBody, all of it.
std::string headText(const Table& t, OutputFormat format) {
  std::string out;
  if (format == OutputFormat::Text) {
    for (const std::string& line : t.heading) {
      out += line;
      out += '\n';
    }
    // The body stands for titles and rows alike, and is taken as it is, with no line end added.
    if (!t.textBody.empty()) return out + t.textBody;
    const std::vector<size_t> widths = textWidths(t);
    if (t.columnLine.empty() || widths != t.widths) {
      // The titles are cut out by the old widths, which the line was laid out in, and then set in
      // the new ones.
      const std::vector<std::string> titles = t.columnLine.empty() ? t.columns : splitColumnLine(t.columnLine, t.widths);
      out += trimmedRight(screenFormRow(titles, widths));
    } else {
      out += t.columnLine;
    }
  } else {
    out += format == OutputFormat::Csv ? csvRow(t.titles) : saveFormRow(t.titles);
  }
  out += '\n';
  return out;
}

bool hasRows(const Table& t, OutputFormat format) { return format != OutputFormat::Text || t.textBody.empty(); }

}  // namespace

std::string formatTable(const Table& t, OutputFormat format) {
  std::string out = headText(t, format);
  if (!hasRows(t, format)) return out;
  if (!t.formedRows.empty()) {
    // These pieces carry their own line ends and order, so they bypass rowTexts.
    for (const std::string& piece : t.formedRows) out += piece;
    return out;
  }
  const std::vector<std::string> rows = rowTexts(t, format);
  size_t size = out.size();
  // One byte more a row for its line end, so the string is allocated once.
  for (const std::string& row : rows) size += row.size() + 1;
  out.reserve(size);
  for (const std::string& row : rows) {
    out += row;
    out += '\n';
  }
  return out;
}

bool writeTable(const Table& t, OutputFormat format, std::FILE* out) {
  if (t.formedRows.empty() || !hasRows(t, format)) return writeOut(formatTable(t, format), out);
  const std::string head = headText(t, format);
  bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
  // After a failed write the remaining pieces are not attempted.
  for (const std::string& piece : t.formedRows) ok = ok && std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
  return std::fflush(out) == 0 && ok;
}

bool writeOut(const std::string& text, std::FILE* out) {
  bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // The flush comes first in the test so that it runs even after a short write, and it brings out
  // errors that buffering had held back.
  return std::fflush(out) == 0 && ok;
}

}  // namespace cli
