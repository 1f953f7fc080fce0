// The per-user store: saved AWS credentials (secret values encrypted with a
// Fernet key kept beside them) and the window's settings.
//
// Files live in ~/.varnmoor (0700): credentials.json and fernet.key (0600 from
// creation) and settings.json. Every write replaces the whole file (temporary
// file, then rename), except the key: it is created once, exclusively, and
// never replaced, so processes starting together all end up with one key.
// Meant for one thread (the window's); no state besides the files. No secret
// value ever appears in an exception message.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/records.h"
#include "util/json.h"

namespace varnmoor::credentials_store {

inline constexpr std::string_view APP_DIR_NAME = ".varnmoor";
inline constexpr std::string_view CRED_FILE = "credentials.json";
inline constexpr std::string_view SETTINGS_FILE = "settings.json";
inline constexpr std::string_view KEY_FILE = "fernet.key";

// Prefix of a value stored as a Fernet token of its UTF-8 bytes.
inline constexpr std::string_view MARKER = "enc:v1:";
// Prefix of a value stored as standard base64 (read, never written).
inline constexpr std::string_view OBFUSCATION_MARKER = "obf:v1:";

// The user's home folder: HOME, else the password database's entry. Throws
// std::runtime_error when neither names one.
std::filesystem::path home_directory();

// The home directory joined with APP_DIR_NAME, created (with parents) when
// missing and checked by secure_app_dir's rules. Throws std::runtime_error
// when the folder cannot be created or is not the user's.
std::filesystem::path app_dir();

// Checks the folder and the credentials and key files as OpenSSH checks
// ~/.ssh, following symbolic links to what they name: each must belong to the
// user (else std::runtime_error saying whose it is and what to do, before
// anything in it is read), the files must be regular files, and none may be
// open to group or others: a folder's mode becomes 0700 and a file's 0600,
// and one sentence per mode tightened is returned for the caller to show.
// Every operation below makes the same checks (tightening silently), so a
// folder that is not the user's is never read or written.
std::vector<std::string> secure_app_dir();

// Always true: encryption is built in.
bool encryption_available();

// Writes credentials.json (0600) with the three secret values encrypted, the
// region in clear, the AWS profile's name in clear when one is chosen
// ("profile"), and "protected": "fernet". Creates the key on first use; when
// the key file is damaged, throws and leaves the old file untouched. Returns
// the file's path.
std::filesystem::path save_credentials(const Credentials& credentials);

// The saved credentials, or absent when there is no file or it is unreadable,
// not JSON or not a JSON object. Values that cannot be decrypted read as empty.
std::optional<Credentials> load_credentials();

// Removes credentials.json: true when there was one, false otherwise. The key
// and the settings stay.
bool delete_credentials();

// Writes `settings` (a JSON object) to settings.json; returns its path.
std::filesystem::path save_settings(const Json& settings);

// The saved settings object; an empty object when missing or damaged.
Json load_settings();

}  // namespace varnmoor::credentials_store
