// The admission counts: clients against --max-clients, logins in progress
// against their own budget in total and per address, and the places handed
// back when a connection ends or waits on its client again.
#include "gateway/admission.h"

#include <gtest/gtest.h>

namespace {

using pggate::Admission;
using pggate::AdmissionTicket;
using pggate::Admit;

constexpr pggate::AdmissionLimits limits{2, 3, 2};
constexpr std::uint32_t a = 0x7F000001, b = 0x7F000002, c = 0x7F000003;

TEST(Admission, LoginsHaveABudgetApartFromTheClients) {
  Admission admission;
  EXPECT_EQ(admission.admit(a, limits), Admit::login);
  EXPECT_EQ(admission.admit(a, limits), Admit::login);
  EXPECT_EQ(admission.admit(a, limits), Admit::tooManyLoginsFromAddress);
  EXPECT_EQ(admission.admit(b, limits), Admit::login);
  EXPECT_EQ(admission.admit(c, limits), Admit::tooManyLogins);
  EXPECT_EQ(admission.logins(), 3);
  // Logins that become clients free their login places, up to the client limit.
  EXPECT_TRUE(admission.enterAsClient(a, limits.maxClients));
  EXPECT_TRUE(admission.enterAsClient(b, limits.maxClients));
  EXPECT_FALSE(admission.enterAsClient(a, limits.maxClients));
  EXPECT_EQ(admission.clients(), 2);
  EXPECT_EQ(admission.logins(), 1);
  // The clients are full now: a newcomer is told so at once.
  EXPECT_EQ(admission.admit(c, limits), Admit::tooManyClients);
  admission.leave(a, true);
  EXPECT_EQ(admission.admit(c, limits), Admit::login);
}

TEST(Admission, TicketsGiveTheirPlaceBack) {
  Admission admission;
  {
    ASSERT_EQ(admission.admit(a, limits), Admit::login);
    AdmissionTicket ticket(admission, a, limits.maxClients);
    ASSERT_TRUE(ticket.enterAsClient());
    EXPECT_EQ(admission.clients(), 1);
    // Waiting on the client's password: a login's place again.
    ticket.backToLogin();
    EXPECT_EQ(admission.clients(), 0);
    EXPECT_EQ(admission.logins(), 1);
    ASSERT_TRUE(ticket.enterAsClient());
  }
  EXPECT_EQ(admission.clients(), 0);
  EXPECT_EQ(admission.logins(), 0);
  {
    ASSERT_EQ(admission.admit(a, limits), Admit::login);
    AdmissionTicket ticket(admission, a, limits.maxClients);   // never logs in
  }
  EXPECT_EQ(admission.logins(), 0);
  EXPECT_EQ(admission.admit(a, limits), Admit::login);
  EXPECT_EQ(admission.admit(a, limits), Admit::login) << "the address's count went back too";
}

TEST(Admission, RefusalTextsSayWhichLimit) {
  EXPECT_EQ(pggate::admissionRefusal(Admit::tooManyClients, limits, "127.0.0.9"),
            "too many clients: this gateway serves at most 2 at once");
  EXPECT_NE(
      pggate::admissionRefusal(Admit::tooManyLogins, limits, "127.0.0.9").find("--max-logins"),
      std::string::npos);
  EXPECT_NE(pggate::admissionRefusal(Admit::tooManyLoginsFromAddress, limits, "127.0.0.9")
                .find("from 127.0.0.9"),
            std::string::npos);
}

}  // namespace
