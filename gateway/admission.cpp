// The admission counts: clients, logins in progress, and logins per source address.
#include "gateway/admission.h"

namespace pggate {

// The empty text comes back only for Admit::login; the other answers name the limit that was hit
// and, where there is one, the option that sets it.
std::string admissionRefusal(Admit answer, const AdmissionLimits& limits,
                             const std::string& address) {
  switch (answer) {
    case Admit::tooManyClients:
      return "too many clients: this gateway serves at most " + std::to_string(limits.maxClients) +
             " at once";
    case Admit::tooManyLogins:
      return "too many logins in progress: this gateway takes at most " +
             std::to_string(limits.maxLogins) + " at once (--max-logins); try again";
    case Admit::tooManyLoginsFromAddress:
      return "too many logins in progress from " + address + ": at most " +
             std::to_string(limits.maxLoginsPerAddress) +
             " at once from one address (--max-logins-per-address); try again";
    case Admit::login:
      break;
  }
  return {};
}

// Testing and counting share one lock, so two connections cannot both take the last place. A
// refusal changes no count, so a refused connection must not go through leave. With
// maxLoginsPerAddress at 2, an address holding 2 logins is refused its third.
Admit Admission::admit(std::uint32_t address, const AdmissionLimits& limits) {
  std::lock_guard<std::mutex> hold(lock_);
  if (clients_ >= limits.maxClients) return Admit::tooManyClients;
  if (logins_ >= limits.maxLogins) return Admit::tooManyLogins;
  auto it = loginsFrom_.find(address);
  if (it != loginsFrom_.end() && it->second >= limits.maxLoginsPerAddress) {
    return Admit::tooManyLoginsFromAddress;
  }
  ++loginsFrom_[address];
  ++logins_;
  return Admit::login;
}

bool Admission::enterAsClient(std::uint32_t address, int maxClients) {
  std::lock_guard<std::mutex> hold(lock_);
  if (clients_ >= maxClients) return false;
  ++clients_;
  --logins_;
  auto it = loginsFrom_.find(address);
  // Erasing at zero keeps the map down to addresses with a login in progress.
  if (it != loginsFrom_.end() && --it->second <= 0) loginsFrom_.erase(it);
  return true;
}

// No limit is tested here, so logins_ can pass maxLogins; admit compares with >= and keeps
// refusing until it drops.
void Admission::backToLogin(std::uint32_t address) {
  std::lock_guard<std::mutex> hold(lock_);
  --clients_;
  ++logins_;
  ++loginsFrom_[address];
}

void Admission::leave(std::uint32_t address, bool wasClient) {
  std::lock_guard<std::mutex> hold(lock_);
  // A client's login counts already came off in enterAsClient, so wasClient must match the
  // connection's present state.
  if (wasClient) {
    --clients_;
    return;
  }
  --logins_;
  auto it = loginsFrom_.find(address);
  if (it != loginsFrom_.end() && --it->second <= 0) loginsFrom_.erase(it);
}

int Admission::clients() const {
  std::lock_guard<std::mutex> hold(lock_);
  return clients_;
}

int Admission::logins() const {
  std::lock_guard<std::mutex> hold(lock_);
  return logins_;
}

}  // namespace pggate
