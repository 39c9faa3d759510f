/*
 * Builds a table of broken HTTP/1.1 replies, each paired with the error text expected for it.
 * Entries marked false fail before a readable head arrives, and those marked true fail in the
 * body.
 */
#include "tests/support/faulty_replies.h"

namespace testing_support {

std::vector<FaultyReply> faultyReplies(int status) {
  const std::string statusLine = "HTTP/1.1 " + std::to_string(status) + " Fault\r\n";
  // Closing is what turns a short reply into an error; on an open connection the client would wait
  // for the rest.
  auto closing = [](std::string bytes) { return Reply{.bytes = std::move(bytes), .closeAfter = true}; };
  // The body `{"abc` has 5 bytes: short of a Content-Length of 20, and short of a chunk of
  // hexadecimal 10, which is 16.
  return {
      {"closes without a reply", closing(""), false, "server closed the connection without a reply"},
      {"closes in the middle of the head", closing(statusLine + "Content-Type: appli"), false,
       "server closed the connection in the middle of the reply's head"},
      {"sends a malformed status line", closing("HTTP/1.1 OK\r\nContent-Length: 0\r\n\r\n"), false,
       "malformed HTTP reply: the status line is not valid"},
      {"closes in the middle of the body", closing(statusLine + "Content-Length: 20\r\n\r\n{\"abc"), true,
       "reply body cut short: the connection closed after 5 of 20 bytes"},
      {"cuts a chunked body short", closing(statusLine + "Transfer-Encoding: chunked\r\n\r\n10\r\n{\"abc"), true,
       "reply body cut short: the connection closed before the last chunk"},
  };
}

}  // namespace testing_support
