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

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnmoor::inventory {

class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}

  // Fills `fields` with the next record's fields and returns true, or returns
  // false at the end of the text. The views point into the text, or, for a
  // quoted field that had to be unescaped ("" inside, or text after the closing
  // quote), into the reader's own buffer; they stay valid until the next call.
  // Bulk import reads this way, without copying a field.
  bool next(std::vector<std::string_view>& fields);

  // The same with the fields copied.
  bool next(std::vector<std::string>& fields);

  // Where the last record read by next() lies in the text: from its first byte
  // up to and including the line end that closed it.
  std::size_t record_start() const { return record_start_; }
  std::size_t record_end() const { return pos_; }
  // Number of line ends inside the last record's fields: more than zero only
  // when a quoted field ran over line ends (meant, or a stray quote).
  std::size_t record_inner_line_ends() const;
  // True when a quoted field of the last record was never closed and so ran
  // to the end of the text.
  bool record_quote_unclosed() const { return quote_unclosed_; }

 private:
  // Reads the quoted field whose opening quote is at pos_ and appends it to
  // `fields`; leaves pos_ at the separator or line end that follows it.
  void read_quoted_field(std::vector<std::string_view>& fields);
  // Appends the unescaped form of the quoted field whose text starts at pos_.
  void unescape_quoted_field(std::vector<std::string_view>& fields);
  // Position of the first comma, CR or LF at or after `from`, or the text size.
  std::size_t field_end(std::size_t from);
  // Marks the separators of the 64 bytes from `block` on (fewer at the end of
  // the text) in separator_bits_.
  void mark_separators(std::size_t block);

  struct Unescaped {
    std::size_t field;   // index in the record
    std::size_t offset;  // in unescaped_
    std::size_t length;
  };

  std::string_view text_;
  // Bit i set when byte separator_block_ + i is a comma, CR or LF. Fields are
  // short, so the bits of one block serve several fields in turn.
  std::size_t separator_block_ = std::size_t(-1);  // no block marked yet
  std::uint64_t separator_bits_ = 0;
  std::size_t pos_ = 0;
  std::size_t record_start_ = 0;
  bool quote_unclosed_ = false;
  std::string unescaped_;             // unescaped fields of the current record
  std::vector<Unescaped> unescaped_fields_;
  std::vector<std::string_view> views_;  // scratch for the copying next()
};

// Number of line ends in `text`: LF, CR, and CR LF counted once.
std::size_t count_line_ends(std::string_view text);

// Appends `field` to `line`, enclosed in quotes (inner quotes doubled) only
// when it holds a comma, a double quote, CR or LF.
void append_csv_field(std::string& line, std::string_view field);

}  // namespace varnmoor::inventory
