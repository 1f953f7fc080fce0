/*
 * Opens a workbook's zip container with libzip, from a file or from memory, and returns its parts
 * as inflated text. Both constructors test the size before opening and the entry count after it.
 * read_part then holds each part to its own bound and adds it to a total that runs over the
 * archive's life, so a part read twice counts twice. A refusal is thrown as std::runtime_error,
 * with the workbook's name in its text.
 */
#include "inventory/xlsx_archive.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace varnmoor::inventory {

namespace {

constexpr std::size_t INFLATE_CHUNK_BYTES = 64 * 1024;
// What a part's buffer may grow to ahead of its bytes: the header's size is a
// claim, not a fact.
constexpr std::uint64_t MAX_RESERVE_BYTES = 16ULL << 20;

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // Copied into a string first, as zip_error_fini may free the text.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

XlsxArchive::XlsxArchive(const std::filesystem::path& path, const XlsxLimits& limits)
    : name_(path.string()), limits_(limits) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) throw std::runtime_error("cannot read workbook '" + name_ + "': " + error.message());
  if (size > limits_.max_file_bytes) refuse_bound("the file is larger", limits_.max_file_bytes, "bytes");
  int code = 0;
  zip_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (zip_ == nullptr) refuse_damaged("it is not a zip file (" + zip_error_text(code) + ")");
  check_entry_count();
}

XlsxArchive::XlsxArchive(std::string_view bytes, std::string name, const XlsxLimits& limits)
    : name_(std::move(name)), limits_(limits) {
  if (bytes.size() > limits_.max_file_bytes) refuse_bound("the file is larger", limits_.max_file_bytes, "bytes");
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, which stays the caller's.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source != nullptr) {
    zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    // A source belongs to the archive only once opening succeeds; after a failure it must be freed
    // here.
    if (zip_ == nullptr) zip_source_free(source);
  }
  const std::string reason = zip_error_strerror(&error);
  zip_error_fini(&error);
  if (zip_ == nullptr) refuse_damaged("it is not a zip file (" + reason + ")");
  check_entry_count();
}

XlsxArchive::~XlsxArchive() {
  if (zip_ != nullptr) zip_discard(zip_);
}

void XlsxArchive::check_entry_count() {
  const zip_int64_t entries = zip_get_num_entries(zip_, 0);
  if (entries < 0 || static_cast<std::uint64_t>(entries) > limits_.max_entries) {
    // This runs inside the constructors, and a constructor that throws gets no destructor call, so
    // the archive is closed before the refusal.
    zip_discard(zip_);
    zip_ = nullptr;
    refuse_bound("the zip holds more files", limits_.max_entries, "files");
  }
}

bool XlsxArchive::has_part(const std::string& part) const {
  // Ignores case just as read_part does, so the two agree on which parts exist.
  return zip_name_locate(zip_, part.c_str(), ZIP_FL_NOCASE) >= 0;
}

std::string XlsxArchive::read_part(const std::string& part) {
  const zip_int64_t index = zip_name_locate(zip_, part.c_str(), ZIP_FL_NOCASE);
  // Does not return, so the index is not negative when it is cast below.
  if (index < 0) refuse_damaged("it has no part " + part);
  const auto entry = static_cast<zip_uint64_t>(index);
  const std::string past_part_bound = "part " + part + " inflates to more";

  zip_stat_t stat;
  zip_stat_init(&stat);
  std::uint64_t claimed = 0;
  if (zip_stat_index(zip_, entry, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0) {
    claimed = stat.size;
    // A header that already claims too much is refused before inflating.
    if (claimed > limits_.max_part_bytes) refuse_bound(past_part_bound, limits_.max_part_bytes, "bytes");
  }

  // Held by a unique_ptr, so the entry is closed when a refusal below throws.
  const ZipFile file(zip_fopen_index(zip_, entry, 0));
  if (!file) refuse_damaged("part " + part + " cannot be opened (" + zip_strerror(zip_) + ")");
  std::string content;
  // A header claiming 200 MiB reserves only 16 MiB; beyond that the buffer grows with the bytes
  // that really arrive.
  content.reserve(std::min(claimed, MAX_RESERVE_BYTES));
  std::array<char, INFLATE_CHUNK_BYTES> chunk;
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), chunk.data(), chunk.size());
    if (got < 0) refuse_damaged("part " + part + " is damaged (" + zip_file_strerror(file.get()) + ")");
    if (got == 0) break;
    const auto bytes = static_cast<std::uint64_t>(got);
    // Tested before appending, so content does not grow past the bound; at most one chunk of 64
    // KiB is inflated in vain.
    if (content.size() + bytes > limits_.max_part_bytes) {
      refuse_bound(past_part_bound, limits_.max_part_bytes, "bytes");
    }
    total_inflated_ += bytes;
    if (total_inflated_ > limits_.max_total_bytes) {
      refuse_bound("its parts inflate to more", limits_.max_total_bytes, "bytes");
    }
    content.append(chunk.data(), bytes);
  }
  return content;
}

void XlsxArchive::refuse_bound(const std::string& what, std::uint64_t bound, std::string_view unit) const {
  throw std::runtime_error("workbook '" + name_ + "' refused: " + what + " than the bound of " +
                           std::to_string(bound) + " " + std::string(unit) +
                           "; nothing was read (export the sheets as CSV files instead if the workbook is genuine)");
}

void XlsxArchive::refuse_damaged(const std::string& what) const {
  throw std::runtime_error("workbook '" + name_ + "' cannot be read: " + what +
                           "; save it again from the spreadsheet program, or export the sheets as CSV files");
}

}  // namespace varnmoor::inventory
