/*
 * Checks Fernet encryption and the base64 functions beneath it, first against vector files and
 * then on keys and tokens made on the spot. The vector tests take key, time and IV from JSON, with
 * parse_time turning the written time into seconds, so their results do not depend on the clock.
 * Later tests cover round trips, tampering, malformed keys and strict base64. The last one runs a
 * Python script that opens a token made here and returns one of its own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "credentials_store/fernet.h"
#include "util/file_io.h"
#include "util/json.h"

namespace varnmoor {
namespace {

namespace fs = std::filesystem;

// The folder comes from a macro that must expand to a path at compile time; the JSON files are
// read only when a test asks for them.
const fs::path VECTORS = fs::path(VARNMOOR_SHARED_TESTDATA) / "fernet";

Json load_vectors(const char* name) { return parse_json(read_file(VECTORS / name)); }

// "1985-10-26T01:20:00-07:00" as seconds since the epoch.
std::uint64_t parse_time(const std::string& text) {
  // The sign is read as a character of its own, so it also applies to the minutes and survives an
  // hour of 00. All nine fields are required: a time ending in "Z" stops after seven, fails the
  // test and yields 0.
  std::tm tm{};
  int offset_hours = 0, offset_minutes = 0;
  char sign = '+';
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d%c%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &sign, &offset_hours, &offset_minutes) != 9) {
    ADD_FAILURE() << "unreadable time " << text;
    return 0;
  }
  // std::tm counts years from 1900 and months from 0, so 1985 becomes 85 and October becomes 9.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  const long offset = (offset_hours * 3600L + offset_minutes * 60L) * (sign == '-' ? -1 : 1);
  // timegm reads the fields as UTC whatever the machine's time zone, and subtracting the offset
  // corrects them: 01:20 at -07:00 has an offset of -25200 seconds, giving 08:20 UTC, or
  // 499162800.
  return static_cast<std::uint64_t>(timegm(&tm) - offset);
}

TEST(FernetVectors, GenerateGivesThePublishedTokens) {
  for (const auto& c : load_vectors("generate.json")) {
    Fernet::Iv iv{};
    for (std::size_t k = 0; k < iv.size(); ++k) iv[k] = c["iv"][k].get<std::uint8_t>();
    const Fernet fernet(c["secret"].get<std::string>());
    // With time and IV given, the token is fully determined and can be compared whole; encrypt
    // gives a different token on each call.
    EXPECT_EQ(fernet.encrypt_at(c["src"].get<std::string>(), parse_time(c["now"]), iv), c["token"].get<std::string>());
  }
}

TEST(FernetVectors, VerifyTokensDecryptWithAndWithoutAgeLimit) {
  for (const auto& c : load_vectors("verify.json")) {
    const Fernet fernet(c["secret"].get<std::string>());
    const std::string token = c["token"];
    // Age is measured against the vector's own time, not today's. The second call passes no limit,
    // so the same token must open however old it is.
    EXPECT_EQ(fernet.decrypt(token, c["ttl_sec"].get<std::uint64_t>(), parse_time(c["now"])), c["src"]);
    EXPECT_EQ(fernet.decrypt(token), c["src"]);
  }
}

TEST(FernetVectors, InvalidTokensAreRefused) {
  // Counts the cases refused for reasons other than time, so an empty or shortened vector file
  // cannot pass unnoticed.
  int without_age_limit = 0;
  for (const auto& c : load_vectors("invalid.json")) {
    const std::string desc = c["desc"];
    SCOPED_TRACE(desc);
    const Fernet fernet(c["secret"].get<std::string>());
    const std::string token = c["token"];
    // With the age limit every case fails.
    EXPECT_FALSE(fernet.decrypt(token, c["ttl_sec"].get<std::uint64_t>(), parse_time(c["now"])));
    // Without it, only the two time cases are acceptable tokens.
    const bool time_case = desc.find("TTL") != std::string::npos || desc.find("TS") != std::string::npos;
    if (!time_case) {
      EXPECT_FALSE(fernet.decrypt(token));
      ++without_age_limit;
    } else {
      // These tokens are properly signed and fail on their time alone, so they must open once no
      // limit is given.
      EXPECT_TRUE(fernet.decrypt(token));
    }
  }
  EXPECT_EQ(without_age_limit, 6);
}

TEST(Fernet, RoundTripsAnyBytesWithAFreshTokenEachTime) {
  const Fernet fernet(Fernet::generate_key());
  // The lengths sit around the 16-byte cipher block: 16 bytes still gain a full block of padding,
  // making 32, and 33 grow to 48. The zero bytes show that text is not cut at a NUL.
  for (const std::string& plaintext : {std::string(), std::string("x"), std::string(16, 'a'), std::string(33, '\0'),
                                      std::string("p\xC3\xA4ssw\xC3\xB6rd \xE2\x82\xAC")}) {
    const std::string first = fernet.encrypt(plaintext);
    EXPECT_NE(first, fernet.encrypt(plaintext));
    EXPECT_EQ(fernet.decrypt(first), plaintext);
  }
}

TEST(Fernet, RefusesTokensOfAnotherKeyAndTamperedTokens) {
  const Fernet fernet(Fernet::generate_key());
  const Fernet other(Fernet::generate_key());
  const std::string token = fernet.encrypt("secret value");
  EXPECT_FALSE(other.decrypt(token));
  // The 12-byte text gives a token of 73 bytes, or 100 characters. Cutting four removes one whole
  // base64 group, so the rest still decodes and the refusal must come from the token check.
  EXPECT_FALSE(fernet.decrypt(token.substr(0, token.size() - 4)));
  EXPECT_FALSE(fernet.decrypt(""));
  auto raw = *base64url_decode(token);
  // One byte from each part of the token: version at 0, timestamp at 5, IV at 20, ciphertext at
  // 30, and the last byte of the signature.
  for (std::size_t at : {std::size_t(0), std::size_t(5), std::size_t(20), std::size_t(30), raw.size() - 1}) {
    std::string tampered = raw;
    tampered[at] ^= 0x01;
    EXPECT_FALSE(fernet.decrypt(base64url_encode(tampered))) << "flipped byte " << at;
  }
}

TEST(Fernet, KeysMustBeThirtyTwoBytesOfUrlSafeBase64) {
  const std::string key = Fernet::generate_key();
  EXPECT_EQ(key.size(), 44u);
  EXPECT_NE(key, Fernet::generate_key());
  // In turn: nothing, 40 characters that decode to only 30 bytes, text after the padding, and the
  // right length with a character outside the alphabet.
  for (const std::string& bad : {std::string(), key.substr(0, 40), key + "AAAA", std::string(43, 'A') + "*"}) {
    EXPECT_THROW(Fernet{bad}, std::invalid_argument) << bad;
  }
}

TEST(Base64, StandardAndUrlSafeFormsAreStrict) {
  // The bits of fb ff split into 62, 63 and 60. The first two are the values on which the
  // alphabets differ, "+/" against "-_".
  EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8=");
  EXPECT_EQ(base64_decode("+/8="), "\xfb\xff");
  EXPECT_EQ(base64url_decode("-_8="), "\xfb\xff");
  EXPECT_EQ(base64_decode("aGVsbG8gd29ybGQ="), "hello world");
  EXPECT_EQ(base64_decode(""), "");
  // Refused are the other alphabet, missing, misplaced or excessive padding, foreign characters
  // and, in "aGVsbG9=", leftover bits that are not zero: "9" is 111101, where "hello" ends in "8",
  // 111100.
  for (const char* bad : {"-_8=", "aGVsbG8", "aGVs=G8=", "a===", "!!!!", "aGVsbG9="}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
}

// Our tokens must open with Python's `cryptography` Fernet and theirs with ours.
TEST(FernetInterop, TokensTravelBothWaysWithPythonCryptography) {
  char folder_template[] = "/tmp/varnmoor-fernet-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const fs::path folder = folder_template;
  const std::string key = Fernet::generate_key();
  const Fernet fernet(key);
  const std::string message = "s3cr\xC3\xA9t/+=";
  write_file_atomic(folder / "key", key);
  write_file_atomic(folder / "ours", fernet.encrypt(message));
  write_file_atomic(folder / "check.py",
                    "import sys, pathlib\n"
                    "from cryptography.fernet import Fernet\n"
                    "d = pathlib.Path(sys.argv[1])\n"
                    "f = Fernet((d / 'key').read_bytes())\n"
                    "(d / 'decrypted').write_bytes(f.decrypt((d / 'ours').read_bytes()))\n"
                    "(d / 'theirs').write_bytes(f.encrypt('from python \\u00e9'.encode()))\n");
  // popen captures standard output only, so errors are redirected into it; otherwise a Python
  // traceback would be missing from the failure message.
  const std::string command = "python3 " + (folder / "check.py").string() + " " + folder.string() + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // Called after reading to the end of the output, so the script is never cut off while writing. A
  // status of 0 means it decrypted our token and wrote both result files.
  const int status = ::pclose(pipe);
  ASSERT_EQ(status, 0) << "python3 with the cryptography package is needed (scripts/install-deps): " << output;
  EXPECT_EQ(read_file(folder / "decrypted"), message);
  EXPECT_EQ(fernet.decrypt(read_file(folder / "theirs")), "from python \xC3\xA9");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace varnmoor
