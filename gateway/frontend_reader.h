// Protocol-1.0 front-end reader: client bytes in, startup packet, password or query out.
#pragma once

#include <cstddef>
#include <string>

#include "gateway/protocol_limits.h"

namespace pggate {

// What the client is expected to send next; the session sets it.
enum class ReaderPhase { Startup, Password, Query };

// One item taken from the client's bytes.
struct FrontendMessage {
  enum class Kind {
    NeedMore,   // not enough bytes yet; feed more and ask again
    Startup,    // database and user are set
    Password,   // text holds the password (the caller wipes it after use)
    Query,      // text holds the SQL text
    Terminate,  // the client said goodbye ('X')
    Invalid     // error holds a text for the client; the reader stays failed
  };
  Kind kind = Kind::NeedMore;
  std::string database;
  std::string user;
  std::string text;
  std::string error;
};

// Reads protocol 1.0 as a server sees it. No I/O: the caller feeds whatever it
// received, in any chunking, and takes messages out with next(). Every length
// is checked against a bound before bytes are kept for it, so a client can make
// the reader hold at most about maxQueryBytes plus one fed chunk.
class FrontendReader {
 public:
  explicit FrontendReader(std::size_t maxQueryBytes = kMaxQueryBytes);
  ~FrontendReader();
  FrontendReader(const FrontendReader&) = delete;
  FrontendReader& operator=(const FrontendReader&) = delete;

  void setPhase(ReaderPhase phase) { phase_ = phase; }
  ReaderPhase phase() const { return phase_; }

  // Appends received bytes.
  void feed(const char* data, std::size_t size);

  // Takes the next complete item for the current phase. After an Invalid answer
  // every later call answers the same Invalid.
  FrontendMessage next();

  // Bytes received and not yet taken.
  std::size_t buffered() const { return buffer_.size() - pos_; }

 private:
  FrontendMessage nextStartup();
  FrontendMessage nextPassword();
  FrontendMessage nextQuery();
  FrontendMessage fail(std::string text);
  void consume(std::size_t count, bool wipe);

  std::string buffer_;
  std::size_t pos_ = 0;       // first byte not yet taken
  std::size_t scanned_ = 0;   // bytes of a pending query text already searched for its zero byte
  std::size_t maxQueryBytes_;
  ReaderPhase phase_ = ReaderPhase::Startup;
  std::string failure_;       // set once the client sent something not accepted
};

}  // namespace pggate
