// Protocol-1.0 front-end reader: parsing of startup, password and query messages.
#include "gateway/frontend_reader.h"

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "protocol/wire_codes.h"
#include <strings.h>

namespace pggate {
namespace {

// Goes through unsigned char so that bytes from 0x80 up are not sign-extended; 00 00 01 28 gives
// 296.
std::uint32_t bigEndian32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         std::uint32_t{b[3]};
}

// A fixed-size name field must hold its zero byte; answers false otherwise.
bool takeName(const char* field, std::size_t size, std::string& out) {
  const void* zero = std::memchr(field, 0, size);
  if (zero == nullptr) return false;
  out.assign(field, static_cast<const char*>(zero) - field);
  return true;
}

// Budget reservations grow in steps of this, so a trickled text costs few atomics.
constexpr std::size_t budgetStep = std::size_t{1} << 20;
// A buffer much larger than what it holds is given back once a large text is gone.
constexpr std::size_t shrinkAbove = std::size_t{1} << 20;

}  // namespace

std::string budgetRefusal() {
  return "the gateway holds as much query text for its clients as it may (pggate "
         "--query-memory); this text was not run, try again later";
}

FrontendReader::FrontendReader(std::size_t maxQueryBytes, QueryBudget* budget)
    : maxQueryBytes_(maxQueryBytes), budget_(budget) {}

FrontendReader::~FrontendReader() {
  // The buffer may have held a password.
  if (!buffer_.empty()) explicit_bzero(&buffer_[0], buffer_.size());
}

void FrontendReader::feed(const char* data, std::size_t size) {
  if (size == 0) return;
  if (pos_ > 0) {
    // Drop what was taken once per feed, not once per message.
    explicit_bzero(&buffer_[0], pos_);
    buffer_.erase(0, pos_);
    pos_ = 0;
    if (buffer_.capacity() > shrinkAbove && buffer_.size() < buffer_.capacity() / 4) {
      buffer_.shrink_to_fit();
    }
  }
  buffer_.append(data, size);
}

// Only moves pos_; the bytes stay until the next feed erases them, which is why a password is
// wiped at once. scanned_ belongs to the message just taken and must start over.
void FrontendReader::consume(std::size_t count, bool wipe) {
  if (wipe) explicit_bzero(&buffer_[pos_], count);
  pos_ += count;
  scanned_ = 0;
}

FrontendMessage FrontendReader::fail(std::string text) {
  failure_ = std::move(text);
  FrontendMessage m;
  m.kind = FrontendMessage::Kind::invalid;
  m.error = failure_;
  return m;
}

FrontendMessage FrontendReader::next() {
  if (!failure_.empty()) {
    FrontendMessage m;
    m.kind = FrontendMessage::Kind::invalid;
    m.error = failure_;
    return m;
  }
  switch (phase_) {
    case ReaderPhase::startup:
      return nextStartup();
    case ReaderPhase::password:
      return nextPassword();
    case ReaderPhase::query:
      break;
  }
  return nextQuery();
}

FrontendMessage FrontendReader::nextStartup() {
  const char* p = buffer_.data() + pos_;
  if (buffered() < 4) return {};
  const std::uint32_t length = bigEndian32(p);
  if (length != pgwire::startupPacketLength) {
    return fail("invalid startup packet: length " + std::to_string(length) +
                ", a protocol 1.0 startup packet has 296 bytes");
  }
  if (buffered() < pgwire::startupPacketLength) return {};
  const std::uint32_t version = bigEndian32(p + pgwire::startupVersionOffset);
  if (version != pgwire::protocolVersion10) {
    return fail("unsupported frontend protocol " + std::to_string(version >> 16) + "." +
                std::to_string(version & 0xFFFF) + ": this server speaks protocol 1.0 only");
  }
  FrontendMessage m;
  m.kind = FrontendMessage::Kind::startup;
  if (!takeName(p + pgwire::startupDatabaseOffset, pgwire::startupDatabaseSize, m.database)) {
    return fail("invalid startup packet: the database name has no terminating zero byte");
  }
  if (!takeName(p + pgwire::startupUserOffset, pgwire::startupUserSize, m.user)) {
    return fail("invalid startup packet: the user name has no terminating zero byte");
  }
  if (m.user.empty()) return fail("invalid startup packet: no user name given");
  const char* spare = p + pgwire::startupSpareOffset;
  m.requests.assign(spare, strnlen(spare, pgwire::startupSpareSize));
  // As the servers of that protocol did: no database name means the user's own.
  if (m.database.empty()) m.database = m.user;
  consume(pgwire::startupPacketLength, false);
  return m;
}

FrontendMessage FrontendReader::nextPassword() {
  const char* p = buffer_.data() + pos_;
  if (buffered() < 4) return {};
  const std::uint32_t length = bigEndian32(p);
  if (length < 5) {
    return fail("invalid password packet: length " + std::to_string(length));
  }
  if (length > maxPasswordPacketLength) {
    return fail("invalid password packet: length " + std::to_string(length) + ", at most " +
                std::to_string(maxPasswordPacketLength) + " accepted");
  }
  if (buffered() < length) return {};
  const char* text = p + 4;
  const std::size_t textSize = length - 4;  // includes the terminating zero byte
  const void* zero = std::memchr(text, 0, textSize);
  if (zero != text + textSize - 1) {
    return fail("invalid password packet: the password must end with its only zero byte");
  }
  FrontendMessage m;
  m.kind = FrontendMessage::Kind::password;
  m.text.assign(text, textSize - 1);
  consume(length, true);
  return m;
}

bool FrontendReader::reserve(std::size_t pending) {
  if (budget_ == nullptr || pending <= uncountedQueryBytes) return true;
  const std::size_t steps = (pending + budgetStep - 1) / budgetStep;
  return lease_.growTo(budget_, steps * budgetStep);
}

// Returns the text's budget share before dropping the rest, so a slow sender does not hold it. The
// text is then searched from its start again, since its end may already be buffered.
FrontendMessage FrontendReader::startDiscard(std::string why) {
  lease_.reset();
  consume(1, false);  // the 'Q'
  discarding_ = true;
  discarded_ = 0;
  refusal_ = std::move(why);
  return discardQuery();
}

FrontendMessage FrontendReader::discardQuery() {
  const char* p = buffer_.data() + pos_;
  const std::size_t available = buffered();
  const void* zero = std::memchr(p, 0, available);
  if (zero == nullptr) {
    consume(available, false);
    discarded_ += available;
    if (discarded_ > queryDiscardLimit) {
      return fail(refusal_ + ", and no end of it came within " + std::to_string(queryDiscardLimit) +
                  " bytes");
    }
    return {};
  }
  consume(static_cast<std::size_t>(static_cast<const char*>(zero) - p) + 1, false);
  discarding_ = false;
  FrontendMessage m;
  m.kind = FrontendMessage::Kind::refused;
  m.error.swap(refusal_);
  return m;
}

FrontendMessage FrontendReader::nextQuery() {
  if (discarding_) return discardQuery();
  if (buffered() == 0) return {};
  const char* p = buffer_.data() + pos_;
  const char type = p[0];
  if (type == pgwire::msgTerminate) {
    consume(1, false);
    FrontendMessage m;
    m.kind = FrontendMessage::Kind::terminate;
    return m;
  }
  if (type != pgwire::msgQuery) {
    const auto byte = static_cast<unsigned char>(type);
    char name[32];
    if (byte >= 0x20 && byte < 0x7F) {
      std::snprintf(name, sizeof name, "'%c' (0x%02X)", type, byte);
    } else {
      std::snprintf(name, sizeof name, "0x%02X", byte);
    }
    return fail(std::string("unsupported frontend message type ") + name);
  }
  // Search only the bytes not searched before, and no further than the bound.
  const std::size_t available = buffered() - 1;
  const std::size_t limit = available < maxQueryBytes_ + 1 ? available : maxQueryBytes_ + 1;
  const char* text = p + 1;
  const void* zero = scanned_ < limit ? std::memchr(text + scanned_, 0, limit - scanned_) : nullptr;
  if (zero == nullptr) {
    if (available > maxQueryBytes_) {
      return startDiscard("query text longer than " + std::to_string(maxQueryBytes_) +
                          " bytes (pggate --max-query-bytes); it was not run");
    }
    scanned_ = limit;
    if (!reserve(available)) return startDiscard(budgetRefusal());
    return {};
  }
  const std::size_t textSize = static_cast<const char*>(zero) - text;
  if (!reserve(textSize)) return startDiscard(budgetRefusal());
  FrontendMessage m;
  m.kind = FrontendMessage::Kind::query;
  m.text.assign(text, textSize);
  m.lease = std::move(lease_);
  consume(1 + textSize + 1, false);
  return m;
}

}  // namespace pggate
