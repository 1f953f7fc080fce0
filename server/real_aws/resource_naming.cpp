#include "real_aws/resource_naming.h"

#include <filesystem>
#include <string_view>

#include "stdlib_aws/digest.h"

namespace varnmoor {

namespace {

constexpr std::string_view IMPORT_SUFFIX = " migrated from on-premises";

// The server's folder under the prefix stays short enough that any file name
// this system can hold (255 bytes, each escaped to at most three) still fits.
constexpr std::size_t FOLDER_MAX_BYTES = 200;
constexpr std::size_t FILE_MAX_BYTES = MAX_OBJECT_KEY_BYTES - std::string_view(IMAGE_KEY_PREFIX).size() - 1 -
                                       FOLDER_MAX_BYTES;
// Ends a folder cut short, before the uid's digest: a plain folder never holds
// it, since its every "_" begins an escape of two hex digits.
constexpr std::string_view SHORTENED_MARK = "_-";

bool ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// `text` with every byte but ASCII letters, digits and those in `kept` written
// as "_" and two upper-case hex digits.
std::string escaped(std::string_view text, std::string_view kept) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (ascii_alnum(c) || (c != 0 && kept.find(ch) != std::string_view::npos)) {
      out += ch;
    } else {
      out += '_';
      out += HEX[c >> 4];
      out += HEX[c & 0xF];
    }
  }
  return out;
}

// `text` cut to at most `bytes`, never inside an escape.
std::string_view cut(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  if (end >= 1 && text[end - 1] == '_') {
    end -= 1;
  } else if (end >= 2 && text[end - 2] == '_') {
    end -= 2;
  }
  return text.substr(0, end);
}

std::string server_folder(const SourceServer& server) {
  // The IP address escapes "-" too, so the folder's last "-" is the one between them.
  const std::string folder = escaped(server.hostname, ".-") + "-" + escaped(server.ip_address, ".");
  if (folder.size() <= FOLDER_MAX_BYTES) return folder;
  const std::string digest = wire::sha256_hex(server.uid());
  return std::string(cut(folder, FOLDER_MAX_BYTES - SHORTENED_MARK.size() - digest.size())) +
         std::string(SHORTENED_MARK) + digest;
}

}  // namespace

std::string image_object_key(const SourceServer& server) {
  // The file name only has to be safe: the folder tells the servers apart.
  const std::string file = escaped(std::filesystem::path(server.image_path).filename().string(), "._-");
  return IMAGE_KEY_PREFIX + server_folder(server) + "/" + std::string(cut(file, FILE_MAX_BYTES));
}

std::string import_description(const std::string& hostname) { return hostname + std::string(IMPORT_SUFFIX); }

std::string host_of_import_description(const std::string& description) {
  // A description that is the suffix alone has no host and gives an empty string, like foreign
  // text.
  if (description.size() <= IMPORT_SUFFIX.size() || !description.ends_with(IMPORT_SUFFIX)) return {};
  return description.substr(0, description.size() - IMPORT_SUFFIX.size());
}

}  // namespace varnmoor
