/*
 * Detects a project file that changed behind the window's back, and names the autosave file for an
 * unsaved project. check_unchanged_on_disk compares the bytes now on disk with a digest the caller
 * kept, and flush_and_digest supplies the digest after a run's own writes. The check takes no
 * lock, so the caller must hold the project's lock for the result to stay true.
 */
#include "app/run_files.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <ctime>

#include "credentials_store/credentials_store.h"
#include "util/file_io.h"

namespace varnmoor::gui {

std::string content_digest(std::string_view bytes) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), QCryptographicHash::Sha256);
  return digest.toHex().toStdString();
}

std::optional<std::string> file_digest(const std::filesystem::path& path) {
  try {
    // A read failure becomes an absent value, which keeps it apart from an empty file, since that
    // has a digest too.
    return content_digest(read_file(path));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void check_unchanged_on_disk(const std::filesystem::path& path, const std::string& expected_digest) {
  const std::optional<std::string> found = file_digest(path);
  const std::string shown = path.string();
  if (!found) {
    throw ProjectChangedOnDisk("The project file " + shown +
                               " is no longer there or cannot be read since this window loaded or saved it. "
                               "Nothing was started: save the project again (Save project) or load it (Load "
                               "project), then start.");
  }
  if (*found != expected_digest) {
    throw ProjectChangedOnDisk("The project file " + shown +
                               " changed on disk since this window loaded or saved it (a run from the command line "
                               "may have changed it). Nothing was started: load it again (Load project) to see what "
                               "it holds now, then start.");
  }
}

std::string flush_and_digest(RunRecords& records) {
  // Flushed first so the digest covers pending changes; if this throws, no digest is taken.
  records.flush();
  return file_digest(records.destination()).value_or(std::string());
}

std::filesystem::path autosave_path(const std::string& project_name, double started_at) {
  const std::filesystem::path folder = credentials_store::app_dir() / "autosave";
  // Existing folders keep their mode here, so the chmod that follows sets it on every call.
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  // The cut is at 80 bytes, and the loop below also works on bytes: a two-byte UTF-8 letter turns
  // into two underscores.
  std::string name = project_name.empty() ? std::string("project") : project_name.substr(0, 80);
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
    if (!plain) c = '_';
  }
  // The name cannot be empty here, so front() is valid; "..x" becomes "_.x".
  if (name.front() == '.') name.front() = '_';
  const auto whole = static_cast<std::time_t>(started_at);
  std::tm parts{};
  localtime_r(&whole, &parts);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
  return folder / (name + "-" + stamp + ".json");
}

std::string resume_summary(std::size_t resuming, std::size_t migrated) {
  std::string text;
  // Counts 2 and 1 give both sentences with a space between; 0 and 1 give the second alone.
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
