// The error type of every failure that crosses the provider interface.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace varnmoor {

// Codes of the system's own that carry meaning across subsystems.
inline constexpr const char* CODE_CANCELLED = "Cancelled";
inline constexpr const char* CODE_VALIDATION_FAILED = "ValidationFailed";
inline constexpr const char* CANCELLED_MESSAGE = "operation cancelled by operator";

// what() is the message alone; code() is an AWS error code passed through or one
// of the system's own, possibly empty.
class AWSError : public std::runtime_error {
 public:
  explicit AWSError(const std::string& message, std::string code = {})
      : std::runtime_error(message), code_(std::move(code)) {}

  const std::string& code() const noexcept { return code_; }
  bool is_cancelled() const noexcept { return code_ == CODE_CANCELLED; }
  // "[code] message", or the message alone without a code.
  std::string display() const { return code_.empty() ? what() : "[" + code_ + "] " + what(); }

 private:
  std::string code_;
};

// How the operator sees any failure: an AWSError as display(); any other error
// as its kind name, ": " and its message.
std::string describe_failure(const std::exception& error);

// The short, stable kind name of a failure: the unqualified class name of its
// dynamic type ("AWSError", "invalid_argument", "out_of_range").
std::string failure_kind(const std::exception& error);

}  // namespace varnmoor
