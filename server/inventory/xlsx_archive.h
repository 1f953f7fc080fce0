// The zip container of an .xlsx workbook, read part by part within bounds:
// the file's size and entry count are checked on opening, and each part is
// measured while it inflates, so a part that inflates past its bound (whatever
// its header claims) stops there and the workbook is refused.
//
// One archive per thread; not shared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "inventory/xlsx_reader.h"

struct zip;

namespace varnmoor::inventory {

class XlsxArchive {
 public:
  XlsxArchive(const std::filesystem::path& path, const XlsxLimits& limits);
  // `bytes` must outlive the archive.
  XlsxArchive(std::string_view bytes, std::string name, const XlsxLimits& limits);
  ~XlsxArchive();
  XlsxArchive(const XlsxArchive&) = delete;
  XlsxArchive& operator=(const XlsxArchive&) = delete;

  bool has_part(const std::string& part) const;
  // The whole inflated part; refuses the workbook when it is missing, damaged
  // or past a bound.
  std::string read_part(const std::string& part);

  // Throws the error that refuses this workbook for being past a bound.
  [[noreturn]] void refuse_bound(const std::string& what, std::uint64_t bound, std::string_view unit) const;
  // Throws the error that refuses this workbook as damaged.
  [[noreturn]] void refuse_damaged(const std::string& what) const;

  const XlsxLimits& limits() const { return limits_; }

 private:
  void check_entry_count();

  std::string name_;
  const XlsxLimits& limits_;
  zip* zip_ = nullptr;
  std::uint64_t total_inflated_ = 0;
};

}  // namespace varnmoor::inventory
