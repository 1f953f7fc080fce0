/*
 * Builds and reads the messages of an NTLMv2 login. The user name is first split into domain and
 * user, the negotiate message opens the exchange, the server's answer is parsed into a Challenge,
 * and the authenticate message is computed from that challenge and the login. No state is kept
 * between these calls, so the caller carries the Challenge from one step to the next. Numbers go
 * through the little-endian read and put helpers, and input that cannot be used raises NtlmError.
 */
#include "discovery/ntlm.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <cstring>
#include <optional>

#include "discovery/text.h"
#include "util/text.h"

namespace varnmoor::ntlm {

namespace {

// The explicit length keeps the final zero byte, which is part of the signature and would be lost
// if the literal were measured as a C string.
constexpr std::string_view SIGNATURE{"NTLMSSP\0", 8};
// Made up of the signature (8), message type (4), six field descriptors of 8 bytes each (48) and
// the flags (4).
constexpr std::size_t AUTHENTICATE_HEADER = 64;  // fixed fields before the payload (no version, no MIC)
constexpr std::uint16_t AV_EOL = 0;
constexpr std::uint16_t AV_TIMESTAMP = 7;

// What we ask for: Unicode (or OEM), NTLM with extended session security, never the LM key.
constexpr std::uint32_t OFFERED = NEGOTIATE_UNICODE | NEGOTIATE_OEM | REQUEST_TARGET | NEGOTIATE_NTLM |
                                  NEGOTIATE_ALWAYS_SIGN | NEGOTIATE_EXTENDED_SESSIONSECURITY | NEGOTIATE_128 |
                                  NEGOTIATE_56;

std::uint16_t read16(std::string_view bytes, std::size_t at) {
  // The casts matter where char is signed: a byte such as 0xFF would otherwise widen to a negative
  // number and overwrite the other half. No bounds are checked here, so callers test the size
  // first.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

std::uint32_t read32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(read16(bytes, at)) | (static_cast<std::uint32_t>(read16(bytes, at + 2)) << 16);
}

void put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}

void put64(std::string& out, std::uint64_t value) {
  put32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFF));
  put32(out, static_cast<std::uint32_t>(value >> 32));
}

std::array<unsigned char, 16> hmac_md5(const unsigned char* key, std::size_t key_size, std::string_view data) {
  std::array<unsigned char, 16> out{};
  unsigned int size = 0;
  if (HMAC(EVP_md5(), key, static_cast<int>(key_size), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
           out.data(), &size) == nullptr ||
      size != out.size()) {
    throw NtlmError("HMAC-MD5 is not available from OpenSSL");
  }
  return out;
}

// The time stamp of a target information list (MsvAvTimestamp), when it holds one.
std::optional<std::uint64_t> timestamp_in(std::string_view pairs) {
  // Each pair is a 2-byte id, a 2-byte length and the value, so a 6-byte value at offset 0 puts
  // the next pair at 10. The walk stops at the end marker or at a pair that runs past the list,
  // and the caller then uses its own time.
  std::size_t at = 0;
  while (at + 4 <= pairs.size()) {
    const std::uint16_t id = read16(pairs, at);
    const std::uint16_t length = read16(pairs, at + 2);
    if (id == AV_EOL || at + 4 + length > pairs.size()) break;
    if (id == AV_TIMESTAMP && length == 8) {
      return static_cast<std::uint64_t>(read32(pairs, at + 4)) |
             (static_cast<std::uint64_t>(read32(pairs, at + 8)) << 32);
    }
    at += 4 + length;
  }
  return std::nullopt;
}

// Appends a payload field's length, maximum length and offset to the fixed part.
void field(std::string& head, std::string& payload, std::string_view bytes) {
  // The length is sent in 16 bits; a larger one would be cut off by the casts below and describe
  // the wrong bytes.
  if (bytes.size() > 0xFFFF) throw NtlmError("the host's NTLM challenge makes a login message too large to send");
  put16(head, static_cast<std::uint16_t>(bytes.size()));
  put16(head, static_cast<std::uint16_t>(bytes.size()));
  // Offsets count from the start of the message, so this must be taken before the bytes are
  // appended. The first field lands at 64, and after its 24 bytes the second lands at 88.
  put32(head, static_cast<std::uint32_t>(AUTHENTICATE_HEADER + payload.size()));
  payload += bytes;
}

}  // namespace

namespace detail {

std::array<unsigned char, 16> md4(std::string_view bytes) {
  const auto rotl = [](std::uint32_t v, int s) { return (v << s) | (v >> (32 - s)); };
  std::string message(bytes);
  // Padding is one 0x80 byte, zeros up to 56 modulo 64, then the length in bits as 8 bytes. Three
  // bytes fill one 64-byte block; 56 bytes no longer leave room for the length and take two.
  message += '\x80';
  while (message.size() % 64 != 56) message += '\0';
  put64(message, static_cast<std::uint64_t>(bytes.size()) * 8);
  std::uint32_t state[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  for (std::size_t block = 0; block < message.size(); block += 64) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = read32(message, block + 4 * static_cast<std::size_t>(i));
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    const auto f = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); };
    const auto g = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (x & z) | (y & z); };
    const auto h = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; };
    static constexpr int R1[4] = {3, 7, 11, 19}, R2[4] = {3, 5, 9, 13}, R3[4] = {3, 9, 11, 15};
    static constexpr int K2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    static constexpr int K3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    // Each round updates a, d, c, b in turn, each from the other three in the
    // order the algorithm names them ([abcd], [dabc], [cdab], [bcda]).
    const auto round = [&](auto func, std::uint32_t constant, const int* order, const int* shifts) {
      for (int i = 0; i < 16; ++i) {
        std::uint32_t* regs[4] = {&a, &d, &c, &b};
        std::uint32_t& t = *regs[i % 4];
        std::uint32_t& u = *regs[(i + 3) % 4];
        std::uint32_t& v = *regs[(i + 2) % 4];
        std::uint32_t& w = *regs[(i + 1) % 4];
        t = rotl(t + func(u, v, w) + x[order[i]] + constant, shifts[i % 4]);
      }
    };
    static constexpr int K1[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    round(f, 0, K1, R1);
    round(g, 0x5A827999, K2, R2);
    round(h, 0x6ED9EBA1, K3, R3);
    // Adding each block's result to the running state chains the blocks, so the digest depends on
    // all of them and on their order.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
  }
  std::array<unsigned char, 16> digest{};
  for (int i = 0; i < 4; ++i) {
    // Digest words are written lowest byte first: 0x67452301 becomes 01 23 45 67.
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<unsigned char>(state[i] >> (8 * k));
  }
  return digest;
}

std::string utf16le(std::string_view utf8) {
  // The loop below reads continuation bytes without checking them, so it relies on this call
  // returning well-formed UTF-8.
  const std::string text = discovery_text::decode_utf8_lenient(utf8);
  std::string out;
  out.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Keeps the payload bits of the lead byte; each continuation byte then adds six. E2 82 AC
    // gives 0x20AC, which is written as AC 20.
    std::uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += static_cast<std::size_t>(length);
    if (code >= 0x10000) {
      // Code points above 0xFFFF need a surrogate pair. For 0x1F600 the remainder is 0xF600, whose
      // upper bits give 0xD83D and lower ten bits 0xDE00.
      code -= 0x10000;
      put16(out, static_cast<std::uint16_t>(0xD800 + (code >> 10)));
      put16(out, static_cast<std::uint16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      put16(out, static_cast<std::uint16_t>(code));
    }
  }
  return out;
}

std::array<unsigned char, 16> ntowf_v2(const Login& login) {
  const std::array<unsigned char, 16> nt_hash = md4(utf16le(login.password));
  // Only the user name is upper-cased; the domain goes in as given. The server computes the same
  // key, so a change of case or encoding here makes the login fail.
  return hmac_md5(nt_hash.data(), nt_hash.size(), utf16le(ascii_upper(login.user) + login.domain));
}

}  // namespace detail

Login login_for(std::string_view username, std::string password) {
  Login login;
  login.password = std::move(password);
  // Splits at the first backslash: "CORP\admin" gives domain CORP and user admin. A name without
  // one, such as "admin@corp", stays whole as the user.
  if (const auto slash = username.find('\\'); slash != std::string_view::npos) {
    login.domain = std::string(username.substr(0, slash));
    login.user = std::string(username.substr(slash + 1));
  } else {
    login.user = std::string(username);
  }
  return login;
}

std::string negotiate_message() {
  std::string out(SIGNATURE);
  put32(out, 1);
  put32(out, OFFERED);
  put64(out, 0);  // no domain name
  put64(out, 0);  // no workstation name
  return out;
}

Challenge parse_challenge(std::string_view message) {
  // The 32 bytes cover the signature, the type, the flags at 20 and the server challenge at 24 to
  // 31, so the fixed reads that follow stay inside the message.
  if (message.size() < 32 || message.substr(0, 8) != SIGNATURE || read32(message, 8) != 2) {
    throw NtlmError("the host's NTLM challenge is not an NTLM challenge message");
  }
  Challenge challenge;
  challenge.flags = read32(message, 20);
  std::memcpy(challenge.server_challenge.data(), message.data() + 24, 8);
  if (message.size() >= 48) {  // target information fields present
    const std::uint16_t length = read16(message, 40);
    const std::uint32_t offset = read32(message, 44);
    if (length > 0) {
      // Testing the offset first keeps the subtraction from wrapping. In a 100-byte message,
      // offset 90 with length 20 is refused because only 10 bytes remain.
      if (offset > message.size() || length > message.size() - offset) {
        throw NtlmError("the host's NTLM challenge points outside itself");
      }
      challenge.target_info = std::string(message.substr(offset, length));
    }
  }
  return challenge;
}

std::string authenticate_message(const Challenge& challenge, const Login& login,
                                 const std::array<unsigned char, 8>& client_challenge, std::uint64_t now_filetime) {
  // Without target information from the server, ours holds only the end marker.
  std::string pairs = challenge.target_info;
  if (pairs.empty()) put32(pairs, 0);

  std::string blob;  // the NTLMv2 client challenge structure ("temp")
  blob += '\x01';
  blob += '\x01';
  put16(blob, 0);
  put32(blob, 0);
  // The server's own time stamp is preferred when it sent one, so the response does not depend on
  // the two clocks agreeing.
  put64(blob, timestamp_in(pairs).value_or(now_filetime));
  blob.append(reinterpret_cast<const char*>(client_challenge.data()), client_challenge.size());
  put32(blob, 0);
  blob += pairs;
  put32(blob, 0);

  const std::array<unsigned char, 16> key = detail::ntowf_v2(login);
  const std::string server(reinterpret_cast<const char*>(challenge.server_challenge.data()), 8);
  // The proof covers the server challenge followed by the finished blob. The response carries the
  // proof and the same blob, from which the server can repeat the calculation, so the blob must
  // not change after this point.
  const std::array<unsigned char, 16> proof = hmac_md5(key.data(), key.size(), server + blob);
  const std::string nt_response = std::string(reinterpret_cast<const char*>(proof.data()), proof.size()) + blob;
  const std::string lm_response(24, '\0');  // no LM response, as NTLMv2 clients send when they have NT

  const bool unicode = (challenge.flags & NEGOTIATE_UNICODE) != 0;
  // The server's flags choose the encoding of the names on the wire only; the key above is derived
  // from UTF-16LE either way.
  const auto wire_text = [unicode](const std::string& text) { return unicode ? detail::utf16le(text) : text; };
  const std::uint32_t flags = (unicode ? NEGOTIATE_UNICODE : NEGOTIATE_OEM) | NEGOTIATE_NTLM | NEGOTIATE_ALWAYS_SIGN |
                              NEGOTIATE_EXTENDED_SESSIONSECURITY | NEGOTIATE_128 | NEGOTIATE_56 |
                              (challenge.flags & (REQUEST_TARGET | NEGOTIATE_TARGET_INFO));

  std::string head(SIGNATURE);
  put32(head, 3);
  std::string payload;
  // The order of these calls fixes which descriptor is which, so empty fields must still be
  // written.
  field(head, payload, lm_response);
  field(head, payload, nt_response);
  field(head, payload, wire_text(login.domain));
  field(head, payload, wire_text(login.user));
  field(head, payload, {});  // no workstation name
  field(head, payload, {});  // no session key
  // The flags bring the fixed part to exactly 64 bytes. Adding anything to it without changing
  // AUTHENTICATE_HEADER would make every payload offset wrong.
  put32(head, flags);
  return head + payload;
}

std::uint64_t filetime_now() {
  constexpr std::uint64_t UNIX_EPOCH_IN_FILETIME = 116444736000000000ULL;
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // FILETIME counts 100-nanosecond steps from 1601, hence the division by 100; one second after
  // the Unix epoch adds 10,000,000.
  return UNIX_EPOCH_IN_FILETIME +
         static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100);
}

}  // namespace varnmoor::ntlm
