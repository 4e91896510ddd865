// clang before 15 lacks the builtin that libstdc++'s std::source_location is
// made of, so <source_location> comes up empty there. The frame only needs
// the file and the line of the call site, which older clang gives through
// __builtin_FILE and __builtin_LINE, evaluated at the caller as the standard
// class is. Included ahead of every source of the instrumented build.
#ifndef FELDKORB_FUZZ_SOURCE_LOCATION_COMPAT_H_
#define FELDKORB_FUZZ_SOURCE_LOCATION_COMPAT_H_

#include <version>

#if defined(__clang__) && !defined(__cpp_lib_source_location)
#include <cstdint>

namespace std {

struct source_location {
  static constexpr source_location current(const char* file = __builtin_FILE(),
                                           const char* function = __builtin_FUNCTION(),
                                           uint_least32_t line = __builtin_LINE(),
                                           uint_least32_t column = __builtin_COLUMN()) noexcept {
    source_location location;
    location.file_ = file;
    location.function_ = function;
    location.line_ = line;
    location.column_ = column;
    return location;
  }
  constexpr source_location() noexcept = default;
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }
  constexpr uint_least32_t line() const noexcept { return line_; }
  constexpr uint_least32_t column() const noexcept { return column_; }

 private:
  const char* file_ = "";
  const char* function_ = "";
  uint_least32_t line_ = 0;
  uint_least32_t column_ = 0;
};

}  // namespace std

#endif

#endif  // FELDKORB_FUZZ_SOURCE_LOCATION_COMPAT_H_
