#include "credentials_store/credentials_store.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "credentials_store/fernet.h"
#include "models/json_read.h"
#include "util/file_io.h"
#include "util/utf8.h"

namespace varnmoor::credentials_store {

namespace {

namespace fs = std::filesystem;

constexpr unsigned kOwnerOnlyFile = 0600;
constexpr const char* kSecretKeys[] = {"aws_access_key_id", "aws_secret_access_key", "aws_session_token"};

fs::path key_file() { return app_dir() / KEY_FILE; }

// The cipher for the stored key; a missing key is generated and written 0600.
// Throws when the key file cannot be read or does not hold a valid key.
Fernet fernet() {
  const fs::path path = key_file();
  std::error_code error;
  if (!fs::exists(path, error)) {
    // Two first starts at once each make a key; only one is ever linked into
    // place, and the other uses that one, so no saved value is orphaned.
    const std::string key = Fernet::generate_key();
    if (create_file_exclusive(path, key, kOwnerOnlyFile)) return Fernet(key);
  }
  std::string key = read_file(path);
  // Tolerate a line break added by an editor; anything else must be the key itself.
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r' || key.back() == ' ')) key.pop_back();
  try {
    return Fernet(key);
  } catch (const std::invalid_argument&) {
    throw std::runtime_error("the key file " + path.string() +
                             " is damaged; delete it and save the credentials again");
  }
}

std::string protect(const Fernet& cipher, const std::string& value) {
  if (value.empty()) return {};
  return std::string(MARKER) + cipher.encrypt(value);
}

std::string read_utf8_or_empty(std::optional<std::string> bytes) {
  if (!bytes || !is_valid_utf8(*bytes)) return {};
  return std::move(*bytes);
}

std::string unprotect(const Json& stored) {
  if (!stored.is_string()) return {};
  const std::string& text = stored.get_ref<const std::string&>();
  if (text.starts_with(MARKER)) {
    try {
      return read_utf8_or_empty(fernet().decrypt(std::string_view(text).substr(MARKER.size())));
    } catch (const std::exception&) {
      return {};  // unreadable or damaged key: the value cannot be recovered
    }
  }
  if (text.starts_with(OBFUSCATION_MARKER)) {
    return read_utf8_or_empty(base64_decode(std::string_view(text).substr(OBFUSCATION_MARKER.size())));
  }
  return text;
}

// The file's JSON object, or absent when it is missing, unreadable, not JSON
// or not an object.
std::optional<Json> read_object(const fs::path& path) {
  std::error_code error;
  if (!fs::exists(path, error)) return std::nullopt;
  try {
    Json value = parse_json(read_file(path));
    if (value.is_object()) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

fs::path home_directory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir) return entry->pw_dir;
  throw std::runtime_error("cannot find the home directory: set HOME to the user's home folder");
}

fs::path app_dir() {
  const fs::path folder = home_directory() / APP_DIR_NAME;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error || !fs::is_directory(folder)) {
    throw std::runtime_error("cannot create the folder " + folder.string() + ": " +
                             (error ? error.message() : std::string("a file of that name is in the way")));
  }
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);  // best effort
  return folder;
}

bool encryption_available() { return true; }

fs::path save_credentials(const Credentials& credentials) {
  const fs::path path = app_dir() / CRED_FILE;
  const Fernet cipher = fernet();  // before writing: a bad key leaves the old file as it was
  Json map = Json::object();
  map[kSecretKeys[0]] = protect(cipher, credentials.access_key_id);
  map[kSecretKeys[1]] = protect(cipher, credentials.secret_access_key);
  map[kSecretKeys[2]] = protect(cipher, credentials.session_token);
  map["region"] = credentials.region;
  // The AWS profile chosen in the window, beside the key fields (a name, not a secret).
  if (!credentials.profile.empty()) map["profile"] = credentials.profile;
  map["protected"] = "fernet";
  write_file_atomic(path, dump_json(map), kOwnerOnlyFile);
  return path;
}

std::optional<Credentials> load_credentials() {
  const std::optional<Json> map = read_object(app_dir() / CRED_FILE);
  if (!map) return std::nullopt;
  auto value = [&](const char* key) { return map->contains(key) ? unprotect((*map)[key]) : std::string(); };
  Credentials credentials;
  credentials.access_key_id = value(kSecretKeys[0]);
  credentials.secret_access_key = value(kSecretKeys[1]);
  credentials.session_token = value(kSecretKeys[2]);
  credentials.region = json_read::text(*map, "region", credentials.region);
  credentials.profile = json_read::text(*map, "profile", "");
  return credentials;
}

bool delete_credentials() {
  const fs::path path = app_dir() / CRED_FILE;
  std::error_code error;
  const bool removed = fs::remove(path, error);
  if (error) throw std::runtime_error("cannot remove " + path.string() + ": " + error.message());
  return removed;
}

fs::path save_settings(const Json& settings) {
  const fs::path path = app_dir() / SETTINGS_FILE;
  write_file_atomic(path, dump_json(settings));
  return path;
}

Json load_settings() { return read_object(app_dir() / SETTINGS_FILE).value_or(Json::object()); }

}  // namespace varnmoor::credentials_store
