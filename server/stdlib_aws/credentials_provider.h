// Where the transport's signing keys come from.
//
// A service client never holds keys of its own: before each request it asks
// its CredentialsProvider for the current keys and signs with them, so keys
// that are renewed while a run goes on (an assumed role, single sign-on, a
// credential process) reach every client at once. Static keys are a provider
// that always answers the same.
//
// Threads: every provider may be asked from any number of threads at once.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "models/records.h"

namespace varnmoor {

// One set of AWS signing keys; `expiration` is set for temporary keys whose
// end the issuer told us.
struct AwsKeys {
  std::string access_key_id;
  std::string secret_access_key;
  std::string session_token;
  std::optional<std::chrono::system_clock::time_point> expiration;

  bool operator==(const AwsKeys&) const = default;
};

class CredentialsProvider {
 public:
  virtual ~CredentialsProvider() = default;

  // The keys to sign the next request with. Throws (an AWSError or a standard
  // exception whose message says what to do) when none can be had.
  virtual AwsKeys keys() = 0;

  // AWS refused a request signed with `refused` as expired. True when keys()
  // now gives other keys worth one more attempt; false when these keys cannot
  // be renewed (the default).
  virtual bool renew_after_expired(const AwsKeys& refused) {
    (void)refused;
    return false;
  }

  // Whether the keys can be renewed at all (typed-in temporary keys cannot).
  virtual bool renewable() const { return false; }

  // Whether requests go unsigned (the few calls AWS takes without keys, such
  // as AssumeRoleWithWebIdentity).
  virtual bool anonymous() const { return false; }
};

// No keys: requests are sent unsigned.
class AnonymousCredentialsProvider final : public CredentialsProvider {
 public:
  AwsKeys keys() override { return {}; }
  bool anonymous() const override { return true; }
};

// Keys that never change: those typed into the window, read from the
// environment or from a profile's static keys.
class StaticCredentialsProvider final : public CredentialsProvider {
 public:
  explicit StaticCredentialsProvider(AwsKeys keys) : keys_(std::move(keys)) {}
  AwsKeys keys() override { return keys_; }

 private:
  const AwsKeys keys_;
};

// The keys of `credentials` (its region and profile play no part).
AwsKeys keys_of(const Credentials& credentials);
std::shared_ptr<CredentialsProvider> static_credentials(const Credentials& credentials);

}  // namespace varnmoor
