// When a client of the web load generator has joined the room: it has heard its own name and
// then the announcement of its own join, read either as a raw TCP client reads them from the
// server or as the chat page reads them from the gateway (web/page_message.h).
//
// The page's JSON is read only as far as that needs: the server's names hold no character that
// JSON escapes.
#pragma once

#include <string>
#include <string_view>

class JoinWatch {
 public:
  // One line from the server, without its line feed. True when it completes the join.
  bool onServerLine(std::string_view line);
  // One message of the page's WebSocket. True when it completes the join.
  bool onPageMessage(std::string_view message);

  bool joined() const { return joined_; }
  const std::string& name() const { return name_; }

 private:
  bool onJoinText(std::string_view text);

  std::string name_;
  bool joined_ = false;
};
