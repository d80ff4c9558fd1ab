// A loopback server that plays protocol-1.0 byte scripts to the plugin: it
// takes the startup packet, authenticates (trust or cleartext password),
// answers each query with the next scripted reply and every empty query with
// its 'I' answer, and records what the client sent.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pghost {
namespace testing {

// One scripted answer: the query it expects (empty: any) and the bytes sent back.
// stayQuiet answers nothing more, empty queries included (a server that hangs).
struct Step {
  std::string expectQuery;
  std::string reply;
  enum class After { keepGoing, close, stayQuiet } after = After::keepGoing;
};

struct PeerOptions {
  std::optional<std::string> password;   // none: trust
  std::string authError;                 // sent as 'E' instead of accepting, when set
  // When set: of the replies and empty-query answers after the login, only this
  // many bytes go out, then the peer closes (a link cut at that byte).
  std::optional<size_t> cutAfterBytes;
};

class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::vector<Step> steps, PeerOptions options = {});
  ~ScriptedPeer();
  int port() const { return port_; }
  // Waits until the client went away (or the peer gave up) and the thread ended.
  void join();

  // What the client sent; read after join().
  std::string database, user, password;
  std::string spare;                    // the startup packet's spare field: the client's wishes
  std::vector<std::string> queries;     // every non-empty query text, in order
  std::vector<std::string> mismatches;  // queries that differed from the script
  bool sawTerminate = false;
  bool sawEndOfInput = false;
  int emptyQueries = 0;

 private:
  void serve();
  int listenFd_ = -1;
  int port_ = 0;
  std::vector<Step> steps_;
  PeerOptions options_;
  std::thread thread_;
};

// Protocol-1.0 message builders (integers in network byte order).
struct ColumnDescription {
  std::string name;
  int32_t oid;
  int16_t size;
};
std::string portal(const std::string& name = "blank");
std::string rowDescription(const std::vector<ColumnDescription>& fields);
std::string textRow(const std::vector<std::optional<std::string>>& values);
std::string completion(const std::string& tag);
std::string errorMessage(const std::string& text);
std::string noticeMessage(const std::string& text);

}  // namespace testing
}  // namespace pghost
