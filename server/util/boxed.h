// A value kept on the heap and made on its first write.
//
// For the part of a record that most records never fill: an empty box costs
// one pointer, and reading it sees a default T. Copies are deep, so the record
// stays a plain value; two boxes compare by the values they show, an empty box
// equal to one holding a default T.
#pragma once

#include <memory>

namespace varnmoor {

template <typename T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (!other.value_) {
      value_.reset();
    } else if (value_) {
      *value_ = *other.value_;
    } else {
      value_ = std::make_unique<T>(*other.value_);
    }
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  ~Boxed() = default;

  const T& operator*() const { return value_ ? *value_ : default_value(); }
  const T* operator->() const { return &**this; }
  // The value to change, made (default) on the first call.
  T& edit() {
    if (!value_) value_ = std::make_unique<T>();
    return *value_;
  }
  // True until the first edit (or after a reset).
  bool empty() const { return !value_; }
  void reset() { value_.reset(); }

  bool operator==(const Boxed& other) const { return **this == *other; }

 private:
  static const T& default_value() {
    static const T value{};
    return value;
  }

  std::unique_ptr<T> value_;
};

}  // namespace varnmoor
