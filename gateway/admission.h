// Who may come in: logged-in clients against --max-clients, and connections
// still in startup or login against a budget of their own, in total and per
// source address, so that sockets that never log in cannot lock anyone out.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pggate {

struct AdmissionLimits {
  int maxClients;
  int maxLogins;
  int maxLoginsPerAddress;
};

enum class Admit { login, tooManyClients, tooManyLogins, tooManyLoginsFromAddress };

// The refusal text a client gets for each answer but login.
std::string admissionRefusal(Admit answer, const AdmissionLimits& limits,
                             const std::string& address);

class Admission {
 public:
  // A new connection from `address` (IPv4, host order): login when it may
  // start logging in (it is counted then), else why not.
  [[nodiscard]] Admit admit(std::uint32_t address, const AdmissionLimits& limits);
  // A login that is about to reach the server takes a client's place: false
  // when the clients are full (the login stays counted until leave).
  [[nodiscard]] bool enterAsClient(std::uint32_t address, int maxClients);
  // A client's place given back while its login waits on the client again
  // (for a password): the connection counts as a login until it enters again.
  void backToLogin(std::uint32_t address);
  // The connection ended, as a client or still in its login.
  void leave(std::uint32_t address, bool wasClient);

  int clients() const;
  int logins() const;

 private:
  mutable std::mutex lock_;
  int clients_ = 0;
  int logins_ = 0;
  std::unordered_map<std::uint32_t, int> loginsFrom_;
};

// One connection's place: a login until enterAsClient, released when destroyed.
// A client's place is held while the gateway works on the connection's behalf
// (its server connection and queries); while the gateway waits on a client
// that has not logged in, the connection holds a login's place only, so
// clients that never finish a login cannot lock out those that do.
class AdmissionTicket {
 public:
  AdmissionTicket(Admission& admission, std::uint32_t address, int maxClients)
      : admission_(admission), address_(address), maxClients_(maxClients) {}
  ~AdmissionTicket() { admission_.leave(address_, client_); }
  AdmissionTicket(const AdmissionTicket&) = delete;
  AdmissionTicket& operator=(const AdmissionTicket&) = delete;

  [[nodiscard]] bool enterAsClient() {
    client_ = client_ || admission_.enterAsClient(address_, maxClients_);
    return client_;
  }
  void backToLogin() {
    if (client_) admission_.backToLogin(address_);
    client_ = false;
  }
  int maxClients() const { return maxClients_; }

 private:
  Admission& admission_;
  std::uint32_t address_;
  int maxClients_;
  bool client_ = false;
};

}  // namespace pggate
