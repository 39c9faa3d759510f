// Replies that break off or cannot be read, for fault tests of both service
// clients, with the cause that the HTTP layer gives for each.
#pragma once

#include <string>
#include <vector>

#include "tests/support/scripted_server.h"

namespace testing_support {

struct FaultyReply {
  std::string name;
  Reply reply;         // the connection is closed after it
  bool headArrives;    // the failure is then the body's read error
  std::string cause;   // the transport failure's cause, or the body's read error
};

// A connection closed without a reply or in the middle of the head, a
// malformed status line, and a body cut short by its length or in a chunk;
// the replies whose head arrives have the status `status`.
std::vector<FaultyReply> faultyReplies(int status = 200);

}  // namespace testing_support
