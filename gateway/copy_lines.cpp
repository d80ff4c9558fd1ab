// COPY's text lines on protocol 1.0: the client's data taken apart from its
// framing, and the server's rows checked for a line that would end them early.
#include "gateway/copy_lines.h"

namespace pggate {
namespace {

// An empty query as a 1.0 client writes it: 'Q', one blank, a zero byte.
constexpr std::string_view emptyQueryMessage("Q \0", 3);

enum class Look { ordinary, needMore, end, emptyQuery, abort };

// How many leading bytes of s match the start of what.
std::size_t matching(std::string_view s, std::string_view what) {
  std::size_t n = 0;
  while (n < s.size() && n < what.size() && s[n] == what[n]) ++n;
  return n;
}

// Whether s, at a line start, is one of the framing's lines or may still be.
Look lookAt(std::string_view s, std::string_view what, Look whole) {
  const std::size_t n = matching(s, what);
  if (n == what.size()) return whole;
  return n == s.size() ? Look::needMore : Look::ordinary;
}

Look lookAtLineStart(std::string_view s) {
  switch (s[0]) {
    case '\\':
      return lookAt(s, copyEndLine, Look::end);
    case 'Q':
      return lookAt(s, emptyQueryMessage, Look::emptyQuery);
    case '\0':
      return Look::abort;
    default:
      return Look::ordinary;
  }
}

CopyInStep abortStep(std::string_view s) {
  CopyInStep step;
  const std::size_t lineEnd = s.find('\n');
  if (lineEnd == std::string_view::npos) {
    step.kind =
        s.size() > maxCopyAbortLine ? CopyInStep::Kind::invalid : CopyInStep::Kind::needMore;
    return step;
  }
  step.kind = CopyInStep::Kind::abort;
  step.consumed = lineEnd + 1;
  std::string_view reason = s.substr(1, lineEnd - 1);
  reason = reason.substr(0, reason.find('\0'));
  step.reason = reason.empty() ? "the client gave the COPY up" : std::string(reason);
  return step;
}

}  // namespace

CopyInStep CopyInFramer::next(std::string_view input) {
  std::size_t at = 0;
  while (at < input.size()) {
    if (!atLineStart_) {
      const std::size_t lineEnd = input.find('\n', at);
      if (lineEnd == std::string_view::npos) {
        at = input.size();
        break;
      }
      at = lineEnd + 1;
      atLineStart_ = true;
      continue;
    }
    const Look look = lookAtLineStart(input.substr(at));
    if (look == Look::ordinary) {
      atLineStart_ = false;
      continue;
    }
    if (at > 0) break;  // the data before it goes first
    CopyInStep step;
    switch (look) {
      case Look::needMore:
        return step;
      case Look::end:
        step.kind = CopyInStep::Kind::end;
        step.consumed = copyEndLine.size();
        return step;
      case Look::emptyQuery:
        step.kind = CopyInStep::Kind::emptyQuery;
        step.consumed = emptyQueryMessage.size();
        return step;
      default:
        return abortStep(input);
    }
  }
  CopyInStep step;
  if (at > 0) {
    step.kind = CopyInStep::Kind::data;
    step.consumed = at;
  }
  return step;
}

bool CopyOutLines::holdsEndLine(std::string_view bytes) {
  // The end line without its line end: a line holding just these two bytes.
  constexpr std::string_view marker = copyEndLine.substr(0, 2);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t lineEnd = bytes.find('\n', at);
    const std::size_t end = lineEnd == std::string_view::npos ? bytes.size() : lineEnd;
    for (std::size_t i = at; i < end && candidate_; ++i) {
      if (seen_ < marker.size() && bytes[i] == marker[seen_]) ++seen_;
      else candidate_ = false;
    }
    if (lineEnd == std::string_view::npos) return false;
    if (candidate_ && seen_ == marker.size()) return true;
    candidate_ = true;
    seen_ = 0;
    at = lineEnd + 1;
  }
  return false;
}

}  // namespace pggate
