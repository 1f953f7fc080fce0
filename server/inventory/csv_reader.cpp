#include "inventory/csv_reader.h"

namespace varnmoor::inventory {

bool CsvReader::next(std::vector<std::string>& fields) {
  const std::size_t size = text_.size();
  // Empty lines are no records.
  while (pos_ < size && (text_[pos_] == '\n' || text_[pos_] == '\r')) ++pos_;
  if (pos_ >= size) return false;

  std::size_t count = 0;
  auto start_field = [&]() -> std::string& {
    if (count == fields.size()) fields.emplace_back();
    std::string& field = fields[count++];
    field.clear();
    return field;
  };

  while (true) {
    std::string& field = start_field();
    if (pos_ < size && text_[pos_] == '"') {
      ++pos_;
      while (pos_ < size) {
        const std::size_t quote = text_.find('"', pos_);
        if (quote == std::string_view::npos) {  // unclosed: the rest of the text
          field.append(text_.substr(pos_));
          pos_ = size;
          break;
        }
        field.append(text_.substr(pos_, quote - pos_));
        pos_ = quote + 1;
        if (pos_ < size && text_[pos_] == '"') {
          field += '"';
          ++pos_;
        } else {
          break;
        }
      }
    }
    // Unquoted text, or text after a closing quote, up to the next separator.
    std::size_t stop = pos_;
    while (stop < size && text_[stop] != ',' && text_[stop] != '\n' && text_[stop] != '\r') ++stop;
    field.append(text_.substr(pos_, stop - pos_));
    pos_ = stop;
    if (pos_ < size && text_[pos_] == ',') {
      ++pos_;
      continue;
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
  fields.resize(count);
  return true;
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
