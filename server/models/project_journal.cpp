/*
 * Writes server records as checksummed journal lines, reads them back, and merges them into a
 * loaded project. Reading goes line by line: a bad line becomes a note and the rest still count,
 * but a line of a newer format ends the whole read by an exception. Merging keeps only records
 * whose stamp equals the project's, in file order, so the last record of a server wins. Writer and
 * reader depend on the same line layout, with the server value last.
 */
#include "models/project_journal.h"

#include <openssl/evp.h>

#include <unordered_map>

#include "models/project.h"
#include "util/file_io.h"
#include "util/json.h"

namespace varnmoor {

namespace {

// Shared by the writer and the search in server_text_of. There is no blank after the colon, so a
// line reformatted with one is not matched and fails its checksum.
constexpr std::string_view SERVER_KEY = "\"server\":";

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
  static const char* const HEX = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half of the byte first: 0xaf gives "af".
    text += HEX[digest[i] >> 4];
    text += HEX[digest[i] & 0x0f];
  }
  return text;
}

// The bytes of the "server" value as they stand in the line: the key is the
// line's last, so from after its first mention to the line's last brace. In
// JSON text the key can only be named where it is a key; a line written in any
// other order fails its checksum.
std::string_view server_text_of(std::string_view line) {
  const std::size_t key = line.find(SERVER_KEY);
  const std::size_t last = line.rfind('}');
  // The last test keeps the unsigned subtraction below from wrapping. In {"server":{"a":1}} the
  // key is at 1 and is 9 long, and the last brace is at 17, so 17 - 1 - 9 = 7 bytes are taken from
  // 10 on.
  if (key == std::string_view::npos || last == std::string_view::npos || last < key + SERVER_KEY.size()) return {};
  return line.substr(key + SERVER_KEY.size(), last - key - SERVER_KEY.size());
}

// Why a line is not a record, or empty when it is one (then `record` holds it).
// Throws JournalTooNew for a line of a newer format.
std::string read_line(std::string_view line, const std::string& shown_name, JournalRecord& record) {
  // Tested before parsing, so an overlong line costs no parse.
  if (line.size() > MAX_JOURNAL_LINE_BYTES) return "it is longer than " + std::to_string(MAX_JOURNAL_LINE_BYTES) + " bytes";
  Json map;
  try {
    map = parse_json(line);
  } catch (const std::exception&) {
    return "it is not JSON";
  }
  if (!map.is_object()) return "it is not a JSON object";
  const auto version = map.find("journal");
  if (version == map.end() || !version->is_number()) return "it has no \"journal\" format number";
  // Read as a double so that a fraction is not cut off: 1.5 counts as newer than 1, and 0.5 falls
  // through to the unknown formats.
  const double format = version->get<double>();
  // Decided before the other fields are looked at, as a newer format may not have them.
  if (format > PROJECT_JOURNAL_FORMAT) {
    throw JournalTooNew("the run journal " + shown_name + " was written by a newer version of Varnmoor (journal format " +
                        version->dump() + ", this version reads " + std::to_string(PROJECT_JOURNAL_FORMAT) +
                        "); nothing was loaded or changed: open the project with that version");
  }
  if (format != PROJECT_JOURNAL_FORMAT) return "its \"journal\" format number is not one this version knows";
  const auto updated = map.find("project_updated");
  const auto uid = map.find("uid");
  const auto checksum = map.find("sha256");
  const auto server = map.find("server");
  if (updated == map.end() || !updated->is_number() || uid == map.end() || !uid->is_string() ||
      checksum == map.end() || !checksum->is_string() || server == map.end() || !server->is_object()) {
    return "it lacks \"project_updated\", \"uid\", \"sha256\" or \"server\"";
  }
  // Hashes the raw bytes of the line and not a fresh dump of the parsed map, so the check does not
  // hang on how numbers or blanks would be written again.
  if (sha256_hex(server_text_of(line)) != checksum->get_ref<const std::string&>()) {
    return "its record does not match its checksum";
  }
  try {
    record.server = SourceServer::from_dict(*server);
  } catch (const std::exception& error) {
    return std::string("its record cannot be read: ") + error.what();
  }
  // The uid field lies outside the checksum, so it is compared with the one the record itself
  // gives.
  if (record.server.uid() != uid->get_ref<const std::string&>()) return "its \"uid\" is not its record's";
  // By now record.server may also have been filled by a line that then failed the uid test;
  // callers must use the record only when the returned text is empty.
  record.project_updated = updated->get<double>();
  return {};
}

}  // namespace

std::filesystem::path journal_path_of(const std::filesystem::path& project) {
  std::filesystem::path journal = project;
  // Appends to the full name and keeps the extension: plan.json gives plan.json.journal.
  journal += ".journal";
  return journal;
}

std::string journal_line(const SourceServer& server, double project_updated) {
  // Dumped once, and the same string is hashed and written, so the checksum covers the exact bytes
  // in the line. It must hold no line break, because a newline ends a record.
  const std::string record = dump_json(server.to_dict(), -1);
  std::string line = "{\"journal\":" + std::to_string(PROJECT_JOURNAL_FORMAT) +
                     ",\"project_updated\":" + dump_json(Json(project_updated), -1) +
                     ",\"uid\":" + dump_json(Json(server.uid()), -1) + ",\"sha256\":\"" + sha256_hex(record) + "\",";
  line.append(SERVER_KEY);
  line += record;
  line += "}\n";
  return line;
}

JournalContents read_journal(std::string_view text, const std::string& shown_name) {
  JournalContents contents;
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    ++number;
    const std::size_t end = text.find('\n', at);
    const bool ended = end != std::string_view::npos;
    const std::string_view line = text.substr(at, ended ? end - at : std::string_view::npos);
    at = ended ? end + 1 : text.size();
    const bool last = at >= text.size();
    if (line.empty()) continue;
    JournalRecord record;
    // The newline is written last, so its absence marks an unfinished write; such a line is
    // skipped even if its text would parse.
    std::string why = ended ? read_line(line, shown_name, record) : "it has no line end";
    if (why.empty()) {
      contents.records.push_back(std::move(record));
      continue;
    }
    // Only the last line can be cut short by a killed run: its write never
    // finished, so no barrier waited for it.
    contents.skipped.push_back(last ? "the last line of " + shown_name + " is ignored: " + why +
                                          " (a write cut short when a run stopped)"
                                    : "line " + std::to_string(number) + " of " + shown_name + " is ignored: " + why);
  }
  return contents;
}

void apply_project_journal(MigrationProject& project, const std::filesystem::path& project_path,
                           std::vector<std::string>* notes) {
  const std::filesystem::path path = journal_path_of(project_path);
  std::error_code absent;
  if (!std::filesystem::is_regular_file(path, absent)) return;
  const std::string shown = path.string();
  const JournalContents contents = read_journal(read_file(path), shown);

  std::unordered_map<std::string, std::size_t> index_of_uid;
  // emplace keeps the first index for a repeated uid, so records go to the first server that has
  // it.
  for (std::size_t i = 0; i < project.servers.size(); ++i) index_of_uid.emplace(project.servers[i].uid(), i);
  std::size_t applied = 0;
  std::size_t stale = 0;
  std::vector<std::string> added;
  for (const JournalRecord& record : contents.records) {
    // A line of another stamp was written before the file was last rewritten whole.
    if (record.project_updated != project.updated) {
      ++stale;
      continue;
    }
    // Counts records and not servers: three lines for one server add 3.
    ++applied;
    const std::string uid = record.server.uid();
    if (const auto found = index_of_uid.find(uid); found != index_of_uid.end()) {
      project.servers[found->second] = record.server;
      continue;
    }
    // Taken before the push_back, the size is the index the new server will get. A later record of
    // the same uid then replaces it instead of adding a second one.
    index_of_uid.emplace(uid, project.servers.size());
    project.servers.push_back(record.server);
    added.push_back(record.server.hostname);
  }
  // The project is already updated here; without notes, the counts and skipped lines go
  // unreported.
  if (!notes) return;
  notes->push_back("applied " + std::to_string(applied) + " record(s) from the run journal " + shown +
                   " (a run saved them there; its end folds them into the project file)");
  for (const auto& host : added) {
    notes->push_back("server " + host + " is added from " + shown +
                     ": the run recorded it there before the project file held it");
  }
  if (stale > 0) {
    notes->push_back("ignored " + std::to_string(stale) + " record(s) of " + shown +
                     " written before the project file was last saved whole (it holds them already)");
  }
  for (const auto& why : contents.skipped) notes->push_back(why);
}

}  // namespace varnmoor
