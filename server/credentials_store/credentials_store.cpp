#include "credentials_store/credentials_store.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "credentials_store/fernet.h"
#include "models/json_read.h"
#include "util/base64.h"
#include "util/file_io.h"
#include "util/utf8.h"
#include "util/text.h"

namespace varnmoor::credentials_store {

namespace {

namespace fs = std::filesystem;

constexpr unsigned OWNER_ONLY_FILE = 0600;
constexpr const char* SECRET_KEYS[] = {"aws_access_key_id", "aws_secret_access_key", "aws_session_token"};

std::string mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string user_name(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  const std::string number = "uid " + std::to_string(uid);
  return entry != nullptr && entry->pw_name != nullptr ? std::string(entry->pw_name) + " (" + number + ")" : number;
}

// `path` as the operator should read it: with the place a symbolic link leads to.
std::string shown_path(const fs::path& path) {
  std::error_code error;
  if (!fs::is_symlink(path, error)) return path.string();
  return path.string() + " (a link to " + fs::canonical(path, error).string() + ")";
}

// The rules of secure_app_dir for one folder or file; a missing file passes.
// A sentence is added to `tightened` for a mode made tighter.
void check_item(const fs::path& path, bool folder, std::vector<std::string>* tightened) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT && !folder) return;
    throw std::runtime_error("cannot check " + path.string() + ": " + std::strerror(errno));
  }
  const uid_t me = ::geteuid();
  if (info.st_uid != me) {
    throw std::runtime_error(
        shown_path(path) + " belongs to " + user_name(info.st_uid) + ", not to you (" + user_name(me) +
        "), so the saved credentials could have been planted by someone else; nothing was read from it. Remove it, "
        "or if it is truly yours, make it yours: chown " + std::string(folder ? "-R " : "") + std::to_string(me) +
        " " + path.string());
  }
  if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) {
    throw std::runtime_error(shown_path(path) + " is not a " + (folder ? "folder" : "regular file") +
                             "; remove it, and the store makes a new one when it is needed");
  }
  const mode_t wanted = folder ? 0700 : 0600;
  if ((info.st_mode & 077) == 0) return;
  const mode_t private_mode = info.st_mode & wanted;
  if (::chmod(path.c_str(), private_mode) != 0) {
    throw std::runtime_error(shown_path(path) + " is open to group or others (mode " + mode_text(info.st_mode) +
                             ") and cannot be made private: " + std::strerror(errno) + "; run chmod " +
                             mode_text(wanted) + " " + path.string());
  }
  if (tightened != nullptr) {
    tightened->push_back(shown_path(path) + " was open to group or others (mode " + mode_text(info.st_mode) +
                         "); it is now " + mode_text(private_mode) + ", the owner's alone.");
  }
}

fs::path checked_folder(std::vector<std::string>* tightened) {
  const fs::path folder = home_directory() / APP_DIR_NAME;
  std::error_code error;
  fs::create_directories(folder.parent_path(), error);
  if (!error && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) error.assign(errno, std::generic_category());
  if (error || !fs::is_directory(folder)) {
    throw std::runtime_error("cannot create the folder " + folder.string() + ": " +
                             (error ? error.message() : std::string("a file of that name is in the way")));
  }
  check_item(folder, /*folder=*/true, tightened);
  return folder;
}

// The secret file's path, once it has passed the checks.
fs::path checked_file(std::string_view name) {
  const fs::path path = app_dir() / name;
  check_item(path, /*folder=*/false, nullptr);
  return path;
}

// The cipher for the stored key; a missing key is generated and written 0600.
// Throws when the key file cannot be read or does not hold a valid key.
Fernet fernet() {
  const fs::path path = checked_file(KEY_FILE);
  std::error_code error;
  if (!fs::exists(path, error)) {
    // Two first starts at once each make a key; only one is ever linked into
    // place, and the other uses that one, so no saved value is orphaned.
    const std::string key = Fernet::generate_key();
    if (create_file_exclusive(path, key, OWNER_ONLY_FILE)) return Fernet(key);
  }
  // Tolerate a line break added by an editor; anything else must be the key itself.
  const std::string key(trim_end(read_file(path), "\n\r "));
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

fs::path app_dir() { return checked_folder(nullptr); }

std::vector<std::string> secure_app_dir() {
  std::vector<std::string> tightened;
  const fs::path folder = checked_folder(&tightened);
  for (const std::string_view name : {CRED_FILE, KEY_FILE}) check_item(folder / name, /*folder=*/false, &tightened);
  return tightened;
}

bool encryption_available() { return true; }

fs::path save_credentials(const Credentials& credentials) {
  const fs::path path = checked_file(CRED_FILE);
  const Fernet cipher = fernet();  // before writing: a bad key leaves the old file as it was
  Json map = Json::object();
  map[SECRET_KEYS[0]] = protect(cipher, credentials.access_key_id);
  map[SECRET_KEYS[1]] = protect(cipher, credentials.secret_access_key);
  map[SECRET_KEYS[2]] = protect(cipher, credentials.session_token);
  map["region"] = credentials.region;
  // The AWS profile chosen in the window, beside the key fields (a name, not a secret).
  if (!credentials.profile.empty()) map["profile"] = credentials.profile;
  map["protected"] = "fernet";
  write_file_atomic(path, dump_json(map), OWNER_ONLY_FILE);
  return path;
}

std::optional<Credentials> load_credentials() {
  const fs::path path = checked_file(CRED_FILE);
  checked_file(KEY_FILE);  // its refusal is told here, not read as a value that cannot be decrypted
  const std::optional<Json> map = read_object(path);
  if (!map) return std::nullopt;
  auto value = [&](const char* key) { return map->contains(key) ? unprotect((*map)[key]) : std::string(); };
  Credentials credentials;
  credentials.access_key_id = value(SECRET_KEYS[0]);
  credentials.secret_access_key = value(SECRET_KEYS[1]);
  credentials.session_token = value(SECRET_KEYS[2]);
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
