#pragma once
// 64-bit FNV-1a over raw bytes: the displays' cheap test of whether what they show has changed, so
// that an unchanged picture is neither analysed again nor repainted.
#include <cstddef>
#include <cstdint>

namespace corvane::ui {

class Fnv1a {
 public:
  static constexpr std::uint64_t kOffsetBasis = 14695981039346656037ull;
  static constexpr std::uint64_t kPrime = 1099511628211ull;

  /** Folds `bytes` bytes from `data` into the hash. */
  void add(const void* data, std::size_t bytes) noexcept {
    const auto* byte = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) hash_ = (hash_ ^ byte[i]) * kPrime;
  }

  /** Folds the object representation of a trivially copyable value into the hash. */
  template <typename T>
  void addValue(const T& value) noexcept {
    add(&value, sizeof value);
  }

  [[nodiscard]] std::uint64_t value() const noexcept { return hash_; }

 private:
  std::uint64_t hash_ = kOffsetBasis;
};

}  // namespace corvane::ui
