#include "inventory/csv_reader.h"

namespace varnmoor::inventory {

namespace {

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// Comma, CR or LF. All three sort at or below ',', so most bytes of a field
// are told apart by one comparison.
bool is_separator(char c) {
  return static_cast<unsigned char>(c) <= static_cast<unsigned char>(',') && (c == ',' || is_line_end(c));
}

}  // namespace

std::size_t CsvReader::field_end(std::size_t from) const {
  const std::size_t size = text_.size();
  while (from < size && !is_separator(text_[from])) ++from;
  return from;
}

bool CsvReader::next(std::vector<std::string_view>& fields) {
  const std::size_t size = text_.size();
  // Empty lines are no records.
  while (pos_ < size && is_line_end(text_[pos_])) ++pos_;
  if (pos_ >= size) return false;

  fields.clear();
  unescaped_.clear();
  unescaped_fields_.clear();
  while (true) {
    if (text_[pos_] == '"') {
      read_quoted_field(fields);
    } else {
      const std::size_t stop = field_end(pos_);
      fields.push_back(text_.substr(pos_, stop - pos_));
      pos_ = stop;
    }
    if (pos_ < size && text_[pos_] == ',') {
      ++pos_;
      if (pos_ < size) continue;
      fields.emplace_back();  // a record ending in a comma ends with an empty field
      break;
    }
    // End of record: consume one line end (CR LF counts as one).
    if (pos_ < size && text_[pos_] == '\r') {
      ++pos_;
      if (pos_ < size && text_[pos_] == '\n') ++pos_;
    } else if (pos_ < size && text_[pos_] == '\n') {
      ++pos_;
    }
    break;
  }
  // The unescaped buffer no longer grows: its fields can be viewed now.
  for (const auto& field : unescaped_fields_) {
    fields[field.field] = std::string_view(unescaped_).substr(field.offset, field.length);
  }
  return true;
}

bool CsvReader::next(std::vector<std::string>& fields) {
  if (!next(views_)) return false;
  fields.assign(views_.begin(), views_.end());
  return true;
}

void CsvReader::read_quoted_field(std::vector<std::string_view>& fields) {
  const std::size_t size = text_.size();
  const std::size_t start = pos_ + 1;
  const std::size_t quote = text_.find('"', start);
  if (quote == std::string_view::npos) {  // unclosed: the rest of the text
    fields.push_back(text_.substr(start));
    pos_ = size;
    return;
  }
  if (quote + 1 == size || is_separator(text_[quote + 1])) {  // the usual case: nothing to unescape
    fields.push_back(text_.substr(start, quote - start));
    pos_ = quote + 1;
    return;
  }
  pos_ = start;
  unescape_quoted_field(fields);
}

void CsvReader::unescape_quoted_field(std::vector<std::string_view>& fields) {
  const std::size_t size = text_.size();
  const std::size_t offset = unescaped_.size();
  while (pos_ < size) {
    const std::size_t quote = text_.find('"', pos_);
    if (quote == std::string_view::npos) {  // unclosed: the rest of the text
      unescaped_.append(text_.substr(pos_));
      pos_ = size;
      break;
    }
    unescaped_.append(text_.substr(pos_, quote - pos_));
    pos_ = quote + 1;
    if (pos_ < size && text_[pos_] == '"') {
      unescaped_ += '"';
      ++pos_;
    } else {
      break;
    }
  }
  // Text after the closing quote joins the field.
  const std::size_t stop = field_end(pos_);
  unescaped_.append(text_.substr(pos_, stop - pos_));
  pos_ = stop;
  unescaped_fields_.push_back({fields.size(), offset, unescaped_.size() - offset});
  fields.emplace_back();  // viewed once the record is complete
}

void append_csv_field(std::string& line, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    line.append(field);
    return;
  }
  line += '"';
  for (char c : field) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

}  // namespace varnmoor::inventory
