// The AWS command line's shared files, ~/.aws/credentials and ~/.aws/config:
// INI text with one section per profile, read the way the AWS tools read them.
//
// In the credentials file a section is named after its profile ("[dev]"); in
// the config file it is "[profile dev]", and "[default]" for the default
// profile. Where both files set the same key of a profile, the credentials
// file wins. Keys are compared without letter case. Files are read whole but
// never beyond MAX_SHARED_FILE_BYTES, in one pass. No value read here ever
// appears in an error message.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnmoor::credentials_store {

inline constexpr std::size_t MAX_SHARED_FILE_BYTES = std::size_t{1} << 20;

// Keys in lower case -> values, of one section.
using IniSection = std::map<std::string, std::string, std::less<>>;
// Section name (the text between the brackets, trimmed) -> its keys.
using IniFile = std::map<std::string, IniSection, std::less<>>;

// A line that repeats what an INI file may hold once: a section header, or a
// key of one section (nested settings aside).
struct IniRepeat {
  std::size_t line = 0;        // counted from 1
  std::size_t first_line = 0;  // where it first appeared
  std::string section;
  std::string key;             // empty for a repeated section
};

struct ParsedIni {
  IniFile sections;
  std::map<std::string, std::size_t, std::less<>> section_lines;  // where each section first appeared
  std::optional<IniRepeat> repeat;                                 // the first one
};

// Parses INI text. Lines are "[section]", "key = value" (or "key: value"),
// blank, or comments starting with '#' or ';'. A line indented deeper than
// the key above it belongs to that key's nested settings (as in "s3 =" with
// indented lines below) and is kept as "key.nested" ("s3.max_bandwidth"), so
// it never replaces a key of the section itself. A repeated section adds to
// the first and a repeated key replaces the earlier value; the first repeat is
// reported, for the readers of real files to refuse. Lines before any
// section, lines without '=' or ':', and keys under a damaged section header
// are ignored. A leading UTF-8 byte order mark and CR LF line ends are accepted.
ParsedIni read_ini(std::string_view text);
// read_ini's sections alone, repeats merged.
IniFile parse_ini(std::string_view text);

struct SharedProfile {
  std::string name;
  std::string access_key_id;
  std::string secret_access_key;
  std::string session_token;
  std::string region;
};

// Profile `name` from the texts of the two files, parse_ini's way; absent
// when neither file has a section for it (a section without any of the keys
// still counts).
std::optional<SharedProfile> find_profile(std::string_view name, std::string_view credentials_text,
                                          std::string_view config_text);

struct SharedFilePaths {
  std::filesystem::path credentials;
  std::filesystem::path config;
};

// ~/.aws/credentials and ~/.aws/config, or the files named by the
// AWS_SHARED_CREDENTIALS_FILE and AWS_CONFIG_FILE environment variables.
SharedFilePaths shared_file_paths();

// A shared file's text: empty when the file does not exist. Throws
// std::runtime_error naming the file when it cannot be read or is larger than
// MAX_SHARED_FILE_BYTES.
std::string read_shared_file(const std::filesystem::path& path);

// find_profile on the two files at `paths`, refusing a file as
// load_shared_files does.
std::optional<SharedProfile> load_profile(std::string_view name, const SharedFilePaths& paths);

// Both files parsed, for readers that need more than a profile's static keys
// (roles, single sign-on, services, transfer settings).
struct SharedFiles {
  SharedFilePaths paths;
  IniFile credentials;
  IniFile config;
};

// Reads and parses the two files. Throws std::runtime_error for
// read_shared_file's failures, and, as the AWS command line does ("Unable to
// parse config file: PATH"), for a file that repeats a section or a key of
// one section, or that holds two sections of one profile ("[default]" and
// "[profile default]"): which one the operator meant cannot be told.
SharedFiles load_shared_files(const SharedFilePaths& paths);

// Every key of profile `name`: the config file's section, then the
// credentials file's, which wins where both set a key. Absent when neither
// file has a section for it.
std::optional<IniSection> profile_section(const SharedFiles& files, std::string_view name);

// The config file's "[{kind} {name}]" section, such as "[sso-session corp]"
// or "[services local]"; absent when there is none.
std::optional<IniSection> named_section(const SharedFiles& files, std::string_view kind, std::string_view name);

// The names of every profile in either file, sorted, each once.
std::vector<std::string> profile_names(const SharedFiles& files);

// A key's value in a section, or "" when it is not there.
std::string value_of(const IniSection& section, std::string_view key);

}  // namespace varnmoor::credentials_store
