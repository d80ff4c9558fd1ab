// Limits of one login that both protocol paths keep, and the failure texts
// they give alike.
#pragma once

namespace plugin {

// A server that asks for the password again and again is not going to accept
// it: a login answers this many password requests and gives up on the next.
constexpr int maxPasswordRequests = 3;
// The text names maxPasswordRequests; the assertion keeps the two together.
inline constexpr char passwordLoopText[] =
    "The server asked for the password more than 3 times in one login; gave up (the password was "
    "sent 3 times)";
static_assert(maxPasswordRequests == 3, "passwordLoopText spells the count out");

// The server's authentication request, or a part of it, could not be read.
inline constexpr char requestText[] = "Error getting authentication request";
inline constexpr char expectedRequestText[] = "Expected authentication request";
inline constexpr char requestTypeText[] = "Error getting authentication request type";
inline constexpr char saltText[] = "Error getting password salt";

}  // namespace plugin
