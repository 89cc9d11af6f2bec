// The floor: the least that relaying with one blocking send per recipient per line can cost on
// this machine. One thread, epoll for reading, no-delay sockets, the chat server's wire format
// (so the load generator treats both alike), and nothing else: no threads, no lock, no
// console output. Usage: floor_relay [PORT], 8000 by default.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "descriptor_limit.h"

namespace {

struct Member {
  std::string name;
  std::string carry;
  size_t slot = 0;  // place in `order`
};

int epollFd = -1;
std::unordered_map<int, Member> members;
std::vector<int> order;  // fan-out order

void removeMember(int fd);

// One send per recipient; a recipient that cannot take the line is dropped.
void fanOut(std::string_view line, int sender, std::string_view selfLine) {
  std::vector<int> failed;
  for (int fd : order) {
    std::string_view bytes = fd == sender ? selfLine : line;
    if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
      failed.push_back(fd);
    }
  }
  for (int fd : failed) removeMember(fd);
}

void removeMember(int fd) {
  auto found = members.find(fd);
  if (found == members.end()) return;
  std::string leave = "[SYSTEM]" + found->second.name + " left the chat\n\n";
  size_t slot = found->second.slot;
  order[slot] = order.back();
  members[order[slot]].slot = slot;
  order.pop_back();
  members.erase(found);
  epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  fanOut(leave, -1, {});
}

void addMember(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Member& member = members[fd];
  // Not "u" + std::to_string(fd): GCC 12 at -O3 warns falsely there (-Wrestrict, GCC bug 105329).
  std::string name = "u";
  name += std::to_string(fd);
  member.name = std::move(name);
  member.slot = order.size();
  order.push_back(fd);
  std::string announce = "[USERNAME]" + member.name + "\n";
  send(fd, announce.data(), announce.size(), MSG_NOSIGNAL);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
  fanOut("[SYSTEM]" + member.name + " joined QUORV server\n\n", -1, {});
}

void relayLine(int sender, std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  if (text.empty()) return;
  const std::string& name = members[sender].name;
  std::string line;
  line.reserve(name.size() + text.size() + 2);
  line.append(name).append("|").append(text).append("\n");
  std::string self;
  self.reserve(text.size() + 7);
  self.append("[SELF]").append(text).append("\n");
  fanOut(line, sender, self);
}

void readMember(int fd) {
  char buffer[4096];
  ssize_t got = recv(fd, buffer, sizeof buffer, 0);
  if (got <= 0) {
    if (got < 0 && errno == EINTR) return;
    return removeMember(fd);
  }
  std::string_view data(buffer, static_cast<size_t>(got));
  while (!data.empty()) {
    size_t end = data.find('\n');
    if (end == std::string_view::npos) {
      members[fd].carry.append(data);
      return;
    }
    std::string& carry = members[fd].carry;
    if (carry.empty()) {
      relayLine(fd, data.substr(0, end));
    } else {
      std::string line = std::move(carry.append(data.substr(0, end)));
      carry.clear();
      relayLine(fd, line);
    }
    if (members.find(fd) == members.end()) return;
    data.remove_prefix(end + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int port = argc > 1 ? std::atoi(argv[1]) : 8000;
  std::signal(SIGPIPE, SIG_IGN);
  raiseDescriptorLimit();
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, SOMAXCONN) != 0) {
    std::fprintf(stderr, "floor_relay: cannot listen on port %d: %s\n", port, std::strerror(errno));
    return 2;
  }
  epollFd = epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener;
  epoll_ctl(epollFd, EPOLL_CTL_ADD, listener, &event);
  epoll_event events[256];
  while (true) {
    int count = epoll_wait(epollFd, events, 256, -1);
    for (int i = 0; i < count; ++i) {
      int fd = events[i].data.fd;
      if (fd != listener) {
        if (members.count(fd) != 0) readMember(fd);
        continue;
      }
      while (true) {
        int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) break;
        addMember(client);
      }
    }
  }
}
