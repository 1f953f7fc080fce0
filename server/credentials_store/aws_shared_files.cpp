#include "credentials_store/aws_shared_files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>

#include "credentials_store/credentials_store.h"
#include "util/text.h"

namespace varnmoor::credentials_store {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// The blanks of a line: lines are split at CR and LF before they are read.
constexpr std::string_view BLANKS = " \t\f\v";

// The profile a config-file section names: "default", or NAME of "profile NAME"
// (NAME may be in double quotes); empty for any other section.
std::string_view config_profile_name(std::string_view section) {
  if (section == "default") return section;
  constexpr std::string_view PROFILE_PREFIX = "profile";
  if (!section.starts_with(PROFILE_PREFIX) || section.size() == PROFILE_PREFIX.size()) return {};
  if (BLANKS.find(section[PROFILE_PREFIX.size()]) == std::string_view::npos) return {};  // "profiles", "profiledev"
  std::string_view name = trim(section.substr(PROFILE_PREFIX.size()), BLANKS);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  return name;
}

void merge_keys(SharedProfile& profile, const IniSection& section) {
  // Overwrites only when the key is present, so a later section leaves alone what it does not
  // mention. A key present with an empty value does overwrite.
  const auto take = [&](std::string_view key, std::string& into) {
    if (const auto found = section.find(key); found != section.end()) into = found->second;
  };
  take("aws_access_key_id", profile.access_key_id);
  take("aws_secret_access_key", profile.secret_access_key);
  take("aws_session_token", profile.session_token);
  take("region", profile.region);
}

fs::path path_from_environment(const char* variable, const fs::path& fallback) {
  const char* value = std::getenv(variable);
  // A variable set to nothing counts as unset.
  if (value == nullptr || *value == '\0') return fallback;
  std::string text = value;
  // The slash is dropped along with the tilde: "~/x" appends "x". Appending "/x" would replace the
  // home folder, because joining with an absolute path discards the left side.
  if (text == "~" || text.starts_with("~/")) return home_directory() / text.substr(text.size() > 1 ? 2 : 1);
  return text;
}

// Profile `name` of parsed files: the config file's sections first, so that
// the credentials file wins where both set a key.
std::optional<SharedProfile> profile_of(std::string_view name, const SharedFiles& files) {
  if (name.empty()) return std::nullopt;
  SharedProfile profile{.name = std::string(name)};
  bool found = false;
  for (const auto& [section_name, keys] : files.config) {
    if (config_profile_name(section_name) != name) continue;
    merge_keys(profile, keys);
    found = true;
  }
  if (const auto section = files.credentials.find(name); section != files.credentials.end()) {
    merge_keys(profile, section->second);
    found = true;
  }
  if (!found) return std::nullopt;
  return profile;
}

enum class ProfileSections { named_alone, config_style };

[[noreturn]] void refuse_file(const fs::path& path, const std::string& why, const char* mend) {
  throw std::runtime_error("Unable to parse config file: " + path.string() + ": " + why +
                           ". The AWS command line refuses such a file too: " + mend);
}

constexpr const char* MERGE_SECTIONS = "merge them into one section";

// The file at `path` parsed, refused when it repeats a section or a key, or
// (in the config file's style) holds two differently written sections of one profile.
IniFile unambiguous_ini(const fs::path& path, ProfileSections style) {
  ParsedIni parsed = read_ini(read_shared_file(path));
  if (const auto& repeat = parsed.repeat) {
    const std::string where = "line " + std::to_string(repeat->line) + " repeats ";
    const std::string first = " of line " + std::to_string(repeat->first_line);
    if (repeat->key.empty()) refuse_file(path, where + "the section [" + repeat->section + "]" + first, MERGE_SECTIONS);
    refuse_file(path, where + "the key " + repeat->key + " of the section [" + repeat->section + "]" + first,
                "keep the line with the value meant and remove the other");
  }
  if (style == ProfileSections::config_style) {
    std::vector<std::pair<std::size_t, std::string_view>> in_order;  // (line, section)
    for (const auto& [section_name, line] : parsed.section_lines) in_order.emplace_back(line, section_name);
    std::sort(in_order.begin(), in_order.end());
    std::map<std::string_view, std::pair<std::size_t, std::string_view>> first_of;  // profile -> (line, section)
    for (const auto& [line, section_name] : in_order) {
      const std::string_view profile = config_profile_name(section_name);
      if (profile.empty()) continue;
      if (const auto [first, added] = first_of.try_emplace(profile, line, section_name); !added) {
        refuse_file(path,
                    "the sections [" + std::string(first->second.second) + "] (line " +
                        std::to_string(first->second.first) + ") and [" + std::string(section_name) + "] (line " +
                        std::to_string(line) + ") are both the profile '" + std::string(profile) + "'",
                    MERGE_SECTIONS);
      }
    }
  }
  return std::move(parsed.sections);
}

}  // namespace

ParsedIni read_ini(std::string_view text) {
  ParsedIni parsed;
  IniFile& file = parsed.sections;
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  IniSection* section = nullptr;
  std::string section_name;
  std::map<std::string, std::size_t, std::less<>> key_lines;  // of this section's own keys
  constexpr std::size_t NO_KEY = std::string_view::npos;
  std::size_t key_indent = NO_KEY;        // indentation of the last key line in this section
  std::string parent_key;                 // that key, under which deeper lines nest
  std::size_t position = 0;
  std::size_t line_number = 0;
  const auto note_repeat = [&](std::size_t first_line, std::string key) {
    if (!parsed.repeat) parsed.repeat = IniRepeat{line_number, first_line, section_name, std::move(key)};
  };
  while (position < text.size()) {
    std::size_t end = text.find_first_of("\r\n", position);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(position, end - position);
    position = end + 1;
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++position;
    ++line_number;

    const std::size_t indent = raw.find_first_not_of(BLANKS);
    if (indent == std::string_view::npos) continue;  // blank
    const std::string_view line = trim(raw, BLANKS);
    if (line.front() == '#' || line.front() == ';') continue;
    const bool nested = key_indent != NO_KEY && indent > key_indent;  // a setting of the key above

    if (line.front() == '[') {
      const std::size_t close = line.rfind(']');
      const std::string_view name =
          close == std::string_view::npos ? std::string_view() : trim(line.substr(1, close - 1), BLANKS);
      if (nested) continue;
      section = name.empty() ? nullptr : &file[std::string(name)];
      section_name = std::string(name);
      key_lines.clear();
      key_indent = NO_KEY;
      if (section == nullptr) continue;
      if (const auto [first, added] = parsed.section_lines.emplace(section_name, line_number); !added) {
        note_repeat(first->second, "");
      }
      continue;
    }
    if (section == nullptr) continue;
    const std::size_t delimiter = line.find_first_of("=:");
    if (delimiter == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, delimiter), BLANKS);
    if (key.empty()) continue;
    const std::string value(trim(line.substr(delimiter + 1), BLANKS));
    if (nested) {
      (*section)[parent_key + "." + ascii_lower(key)] = value;
      continue;
    }
    parent_key = ascii_lower(key);
    if (const auto [first, added] = key_lines.emplace(parent_key, line_number); !added) {
      note_repeat(first->second, parent_key);
    }
    (*section)[parent_key] = value;
    key_indent = indent;
  }
  return parsed;
}

IniFile parse_ini(std::string_view text) { return read_ini(text).sections; }

std::optional<SharedProfile> find_profile(std::string_view name, std::string_view credentials_text,
                                          std::string_view config_text) {
  return profile_of(name, {.credentials = parse_ini(credentials_text), .config = parse_ini(config_text)});
}

SharedFilePaths shared_file_paths() {
  const fs::path folder = home_directory() / ".aws";
  return {.credentials = path_from_environment("AWS_SHARED_CREDENTIALS_FILE", folder / "credentials"),
          .config = path_from_environment("AWS_CONFIG_FILE", folder / "config")};
}

std::string read_shared_file(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // Tested before the error code, which may also be set for a missing file; absence is a normal,
  // empty result.
  if (status.type() == fs::file_type::not_found) return {};
  if (error) throw std::runtime_error("cannot read " + path.string() + ": " + error.message());
  if (fs::is_directory(status)) throw std::runtime_error("cannot read " + path.string() + ": it is a folder");

  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string() + ": permission denied or unreadable");
  // One byte past the limit tells an oversized file from one exactly at it.
  std::string text(MAX_SHARED_FILE_BYTES + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer ends in the eof and fail states, so only the bad state signals
  // a real read error; the count below gives the true length.
  if (in.bad()) throw std::runtime_error("cannot read " + path.string() + ": read error");
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > MAX_SHARED_FILE_BYTES) {
    throw std::runtime_error(path.string() + " is larger than 1 MiB, which no AWS credentials or config file "
                             "needs; it was not read");
  }
  return text;
}

std::optional<SharedProfile> load_profile(std::string_view name, const SharedFilePaths& paths) {
  return profile_of(name, load_shared_files(paths));
}

SharedFiles load_shared_files(const SharedFilePaths& paths) {
  return {.paths = paths,
          .credentials = unambiguous_ini(paths.credentials, ProfileSections::named_alone),
          .config = unambiguous_ini(paths.config, ProfileSections::config_style)};
}

std::optional<IniSection> profile_section(const SharedFiles& files, std::string_view name) {
  if (name.empty()) return std::nullopt;
  // Stays absent until a section matches, so a profile with an empty section is told apart from
  // one that does not exist.
  std::optional<IniSection> merged;
  for (const auto& [section_name, keys] : files.config) {
    if (config_profile_name(section_name) != name) continue;
    if (!merged) merged.emplace();
    for (const auto& [key, value] : keys) (*merged)[key] = value;
  }
  if (const auto section = files.credentials.find(name); section != files.credentials.end()) {
    if (!merged) merged.emplace();
    for (const auto& [key, value] : section->second) (*merged)[key] = value;
  }
  return merged;
}

std::optional<IniSection> named_section(const SharedFiles& files, std::string_view kind, std::string_view name) {
  for (const auto& [section_name, keys] : files.config) {
    if (!section_name.starts_with(kind) || section_name.size() <= kind.size()) continue;
    if (BLANKS.find(section_name[kind.size()]) == std::string_view::npos) continue;
    std::string_view rest = trim(std::string_view(section_name).substr(kind.size()), BLANKS);
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
    if (rest == name) return keys;
  }
  return std::nullopt;
}

// The set both sorts the names and drops those found in both files. Config sections that are not
// profiles give an empty name and are skipped.
std::vector<std::string> profile_names(const SharedFiles& files) {
  std::set<std::string> names;
  for (const auto& [section_name, keys] : files.config) {
    if (const std::string_view name = config_profile_name(section_name); !name.empty()) names.emplace(name);
  }
  for (const auto& [section_name, keys] : files.credentials) names.insert(section_name);
  return {names.begin(), names.end()};
}

// An absent key and a key with an empty value look the same to the caller.
std::string value_of(const IniSection& section, std::string_view key) {
  const auto found = section.find(key);
  return found == section.end() ? std::string() : found->second;
}

}  // namespace varnmoor::credentials_store
