/*
 * Turns an exception into text for the operator, using its dynamic type where it is not an
 * AWSError.
 */
#include "provider/aws_error.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace varnmoor {

std::string failure_kind(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  // __cxa_demangle allocates with malloc, hence std::free; if it fails, the mangled name is used.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = (status == 0 && demangled) ? demangled.get() : mangled;
  if (const auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
  return name;
}

std::string describe_failure(const std::exception& error) {
  if (const auto* aws = dynamic_cast<const AWSError*>(&error)) return aws->display();
  return failure_kind(error) + ": " + error.what();
}

}  // namespace varnmoor
