// The OpenSSH known-hosts rule that libssh does not apply: a key on a line
// marked "@revoked" must never be accepted, for any host the line's patterns
// match. libssh skips such lines, so a revoked key was trusted on first use and
// recorded as trusted.
//
// Pure functions of the file's text, linear in it; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace varnmoor::known_hosts {

// The name a host is recorded under: "host" on port 22, "[host]:port" otherwise.
std::string entry_name(std::string_view host, int port);

// True when a comma-separated host pattern list (OpenSSH's: "*" and "?"
// wildcards, "!" negating, letter case ignored) or a hashed entry
// ("|1|" base64 salt "|" base64 HMAC-SHA1 of the name) matches `name`.
bool host_matches(std::string_view patterns, std::string_view name);

// True when `text` (a known-hosts file) holds an "@revoked" line whose host
// patterns match `name` and whose key is `key_base64` (the key's blob in
// base64, as in the file).
bool is_revoked(std::string_view text, std::string_view name, std::string_view key_base64);

}  // namespace varnmoor::known_hosts
