#include "orchestrator/run_records.h"

#include <vector>

namespace varnmoor {

namespace {

std::vector<std::filesystem::path> files_to_lock(const std::filesystem::path& destination,
                                                 const std::optional<std::filesystem::path>& source) {
  std::vector<std::filesystem::path> files{destination};
  std::error_code unreadable;  // the load says why
  if (source && std::filesystem::is_regular_file(*source, unreadable)) files.push_back(*source);
  return files;
}

}  // namespace

RunRecords::RunRecords(std::filesystem::path destination, const std::optional<std::filesystem::path>& source)
    : destination_(std::move(destination)), locks_(files_to_lock(destination_, source)) {}

RunRecords::~RunRecords() {
  try {
    flush();
  } catch (...) {
    // The failure was reported by the barrier that met it; the locks still go.
  }
}

const std::shared_ptr<RunJournal>& RunRecords::keep(MigrationProject project) {
  journal_ = std::make_shared<RunJournal>(std::move(project), destination_);
  return journal_;
}

void RunRecords::flush() {
  if (journal_) journal_->flush();
}

}  // namespace varnmoor
