#include "inventory/csv_reader.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnmoor::inventory {

namespace {

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// Comma, CR or LF. All three sort at or below ',', so most bytes of a field
// are told apart by one comparison.
bool is_separator(char c) {
  return static_cast<unsigned char>(c) <= static_cast<unsigned char>(',') && (c == ',' || is_line_end(c));
}

}  // namespace

std::size_t CsvReader::field_end(std::size_t from) {
  constexpr std::size_t BLOCK = 64;
  const std::size_t size = text_.size();
  while (from < size) {
    const std::size_t block = from & ~(BLOCK - 1);
    if (block != separator_block_) mark_separators(block);
    // The separators at or after `from` in this block.
    if (const std::uint64_t ahead = separator_bits_ & (~std::uint64_t(0) << (from - block))) {
      return block + std::size_t(std::countr_zero(ahead));
    }
    from = block + BLOCK;
  }
  return size;
}

void CsvReader::mark_separators(std::size_t block) {
  const std::size_t size = text_.size();
  const char* const bytes = text_.data() + block;
  std::uint64_t bits = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time while a whole block lies ahead.
  if (block + 64 <= size) {
    const __m128i commas = _mm_set1_epi8(',');
    const __m128i line_feeds = _mm_set1_epi8('\n');
    const __m128i carriage_returns = _mm_set1_epi8('\r');
    for (; i < 64; i += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      const __m128i separators = _mm_or_si128(_mm_cmpeq_epi8(chunk, commas),
                                              _mm_or_si128(_mm_cmpeq_epi8(chunk, line_feeds),
                                                           _mm_cmpeq_epi8(chunk, carriage_returns)));
      bits |= std::uint64_t(unsigned(_mm_movemask_epi8(separators))) << i;
    }
  }
#endif
  for (const std::size_t end = std::min<std::size_t>(64, size - block); i < end; ++i) {
    if (is_separator(bytes[i])) bits |= std::uint64_t(1) << i;
  }
  separator_block_ = block;
  separator_bits_ = bits;
}

bool CsvReader::next(std::vector<std::string_view>& fields) {
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  std::size_t pos = pos_;
  // Empty lines are no records.
  while (pos < size && is_line_end(data[pos])) ++pos;
  pos_ = pos;
  if (pos >= size) return false;

  record_start_ = pos;
  quote_unclosed_ = false;
  fields.clear();
  unescaped_.clear();
  unescaped_fields_.clear();
  while (true) {
    if (data[pos] == '"') {
      pos_ = pos;
      read_quoted_field(fields);
      pos = pos_;
    } else {
      const std::size_t stop = field_end(pos);
      fields.emplace_back(data + pos, stop - pos);
      pos = stop;
    }
    // Every field ends at a separator or at the end of the text.
    if (pos == size) break;
    const char separator = data[pos++];
    if (separator == ',') {
      if (pos < size) continue;
      fields.emplace_back();  // a record ending in a comma ends with an empty field
      break;
    }
    // End of record: one line end consumed (CR LF counts as one).
    if (separator == '\r' && pos < size && data[pos] == '\n') ++pos;
    break;
  }
  pos_ = pos;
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
    quote_unclosed_ = true;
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
      quote_unclosed_ = true;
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

std::size_t CsvReader::record_inner_line_ends() const {
  std::string_view record = text_.substr(record_start_, pos_ - record_start_);
  // Without the line end that closed the record.
  if (record.ends_with('\n')) record.remove_suffix(1);
  if (record.ends_with('\r')) record.remove_suffix(1);
  return count_line_ends(record);
}

std::size_t count_line_ends(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++count;
    } else if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
      ++count;
    }
  }
  return count;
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
