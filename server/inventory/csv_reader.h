// Records of CSV text in the common quoting convention, and the quoting rule
// for writing fields.
//
// Fields are separated by commas; a field that starts with a double quote runs
// to the matching closing quote, with "" standing for one quote and commas and
// line breaks kept inside. Records end at CR LF, LF or CR outside quotes. An
// empty line is no record. Text after a closing quote joins the field, and an
// unclosed quote runs to the end of the text (lenient, like common spreadsheet
// readers).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnmoor::inventory {

class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}

  // Fills `fields` with the next record's fields (reusing their storage) and
  // returns true, or returns false at the end of the text.
  bool next(std::vector<std::string>& fields);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Appends `field` to `line`, enclosed in quotes (inner quotes doubled) only
// when it holds a comma, a double quote, CR or LF.
void append_csv_field(std::string& line, std::string_view field);

}  // namespace varnmoor::inventory
