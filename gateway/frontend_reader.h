// Protocol-1.0 front-end reader: client bytes in, startup packet, password or query out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "gateway/protocol_limits.h"
#include "gateway/query_budget.h"

namespace pggate {

// What the client is expected to send next; the session sets it.
enum class ReaderPhase { startup, password, query };

// One item taken from the client's bytes.
struct FrontendMessage {
  enum class Kind {
    needMore,   // not enough bytes yet; feed more and ask again
    startup,    // database and user are set
    password,   // text holds the password (the caller wipes it after use)
    query,      // text holds the SQL text
    terminate,  // the client said goodbye ('X')
    refused,    // a query text was not taken (too long, no budget); error says why and
                // the client may go on
    invalid     // error holds a text for the client; the reader stays failed
  };
  Kind kind = Kind::needMore;
  std::string database;
  std::string user;
  std::string requests;  // Startup: the spare field's words, up to its first zero byte
  std::string text;
  std::string error;
  BudgetLease lease;  // the query text's share of the shared budget
};

// The text a client gets for a query refused for want of room in the shared budget.
std::string budgetRefusal();

// Reads protocol 1.0 as a server sees it. No I/O: the caller feeds whatever it
// received, in any chunking, and takes messages out with next(). Every length
// is checked against a bound before bytes are kept for it, so a client can make
// the reader hold at most about maxQueryBytes plus one fed chunk. A pending
// query text past uncountedQueryBytes is counted against `budget` (when given);
// a text over the bound or without room in the budget is read on to its zero
// byte, dropped, and answered with Refused.
class FrontendReader {
 public:
  explicit FrontendReader(std::size_t maxQueryBytes = defaultMaxQueryBytes,
                          QueryBudget* budget = nullptr);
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
  // Those bytes themselves, for a COPY's data (which are no messages), and
  // the taking of count of them (at most buffered()).
  std::string_view unread() const { return std::string_view(buffer_).substr(pos_); }
  void skip(std::size_t count) { consume(count, false); }

 private:
  FrontendMessage nextStartup();
  FrontendMessage nextPassword();
  FrontendMessage nextQuery();
  FrontendMessage fail(std::string text);
  FrontendMessage startDiscard(std::string why);
  FrontendMessage discardQuery();
  bool reserve(std::size_t pending);
  void consume(std::size_t count, bool wipe);

  std::string buffer_;
  std::size_t pos_ = 0;      // first byte not yet taken
  std::size_t scanned_ = 0;  // bytes of a pending query text already searched for its zero byte
  std::size_t maxQueryBytes_;
  ReaderPhase phase_ = ReaderPhase::startup;
  std::string failure_;  // set once the client sent something not accepted
  QueryBudget* budget_;
  BudgetLease lease_;        // the pending text's share of the budget
  bool discarding_ = false;  // dropping a refused text up to its zero byte
  std::size_t discarded_ = 0;
  std::string refusal_;  // why the text being dropped was refused
};

}  // namespace pggate
