// What the server said during a database's last request, as the plugin
// handed it over (socketReportDiagnostic): notices, the error, the tags.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/pghost.h"

namespace pghost {
namespace detail {

struct DiagnosticLog {
  std::vector<Diagnostic> notices;
  std::optional<Diagnostic> error;  // the last error record
  std::vector<std::string> tags;
  bool outcomeUnknown = false;  // the text went out and the link broke before its answer
  std::function<void(const Diagnostic&)> noticeCallback;
  // Moves a position in the text the plugin got into the program's own text
  // (one whose `?` became $1, $2, ...); empty: positions stay. Kept by clear().
  std::function<int32_t(int32_t)> positionMap;

  // Forgets the last request's records (the callback stays).
  void clear();
  // One record of the plugin's: kind 'E', 'N' or 'C', `length` bytes.
  void add(int32_t kind, const char* bytes, int32_t length);
};

// The fields of a protocol 3.0 error body of `length` bytes; a field cut off
// by the end is left out, an unknown one skipped.
Diagnostic parseDiagnostic(const char* bytes, int32_t length);

}  // namespace detail
}  // namespace pghost
