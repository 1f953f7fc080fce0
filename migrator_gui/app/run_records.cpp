/*
 * Keeps a run's project file locked and written for as long as the object lives. The constructor
 * takes the lock, compares the file with the digest the window expects, and only then creates the
 * journal that the run shares. flush_and_digest writes what is pending and answers the new digest
 * while the lock is still held. The free functions name an autosave file and word a sentence for
 * the start question.
 */
#include "app/run_records.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <ctime>

#include "credentials_store/credentials_store.h"
#include "util/file_io.h"

namespace varnmoor::gui {

std::string content_digest(std::string_view bytes) {
  // The view borrows the caller's bytes without copying; the result is 64 hex characters, so
  // digests compare as plain strings.
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), QCryptographicHash::Sha256);
  return digest.toHex().toStdString();
}

std::optional<std::string> file_digest(const std::filesystem::path& path) {
  try {
    return content_digest(read_file(path));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// destination_ is declared before lock_, so the lock is built from the member; the parameter has
// been moved from by then.
RunRecords::RunRecords(MigrationProject project, std::filesystem::path destination,
                       std::optional<std::string> expected_digest)
    : destination_(std::move(destination)), lock_(destination_) {
  // Compared under the lock, so another holder of it cannot change the file between the check and
  // the journal. Without an expected digest there is nothing to compare. A throw from here still
  // releases the lock, as lock_ is already a complete member.
  if (expected_digest) {
    const std::optional<std::string> found = file_digest(destination_);
    const std::string path = destination_.string();
    if (!found) {
      throw ProjectChangedOnDisk("The project file " + path +
                                 " is no longer there or cannot be read since this window loaded or saved it. "
                                 "Nothing was started: save the project again (Save project) or load it (Load "
                                 "project), then start.");
    }
    if (*found != *expected_digest) {
      throw ProjectChangedOnDisk("The project file " + path +
                                 " changed on disk since this window loaded or saved it (a run from the command line "
                                 "may have changed it). Nothing was started: load it again (Load project) to see what "
                                 "it holds now, then start.");
    }
  }
  // Created last, so a file that failed the check gets no journal.
  journal_ = std::make_shared<RunJournal>(std::move(project), destination_);
}

std::string RunRecords::flush_and_digest() {
  // A failure here reaches the caller, unlike the one in the destructor.
  journal_->flush();
  return file_digest(destination_).value_or(std::string());
}

RunRecords::~RunRecords() {
  // Flushed explicitly because others may still share the journal, so its own end may come later
  // than the lock's. An exception leaving a destructor would end the program.
  try {
    journal_->flush();
  } catch (...) {
    // The failure was reported by the barrier that met it; the lock still goes.
  }
}

std::filesystem::path autosave_path(const std::string& project_name, double started_at) {
  const std::filesystem::path folder = credentials_store::app_dir() / "autosave";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  // An empty name is replaced first, which keeps front() below valid.
  std::string name = project_name.empty() ? std::string("project") : project_name.substr(0, 80);
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
    if (!plain) c = '_';
  }
  if (name.front() == '.') name.front() = '_';
  const auto whole = static_cast<std::time_t>(started_at);
  std::tm parts{};
  localtime_r(&whole, &parts);
  char stamp[32];
  // The stamp is local time with fractions of a second dropped, such as 20300131-090500.
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
  return folder / (name + "-" + stamp + ".json");
}

std::string resume_summary(std::size_t resuming, std::size_t migrated) {
  std::string text;
  if (resuming > 0) {
    text += std::to_string(resuming) + " interrupted server(s) will resume where they stopped.";
  }
  if (migrated > 0) {
    if (!text.empty()) text += " ";
    text += std::to_string(migrated) + " server(s) are already migrated and will be migrated again.";
  }
  return text;
}

}  // namespace varnmoor::gui
