// Load generator for the chat relay: connects N clients, lets K of them send, reads on every
// client all the time, checks that each line reached every client once and in order, samples
// latency with Poisson-timed probes, and prints one "RESULT key=value ..." line. In its soak
// mode (soak_run.cpp) hostile clients cycle beside the chatting ones (churn.h), and the relay's
// threads, descriptors and memory must come back to where they were before the storm.
//
// One thread and one epoll set, so that the generator costs little CPU next to the relay it
// measures; its own CPU share is reported so that a saturated generator is visible.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "churn.h"
#include "delivery_check.h"
#include "descriptor_limit.h"
#include "latency_stats.h"
#include "line_format.h"
#include "listen_check.h"
#include "loadgen_options.h"
#include "loadgen_run.h"
#include "proc_stats.h"
#include "soak_checks.h"
namespace loadgen {

constexpr uint64_t kTimerKey = ~uint64_t{0};
constexpr size_t kChunkBytes = 64 * 1024;

uint64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

double seconds(uint64_t ns) { return static_cast<double>(ns) / 1e9; }

char readBuffer[256 * 1024];

void watch(Run& run, size_t index, uint32_t events, int op) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = index;
  epoll_ctl(run.epoll, op, run.clients[index].fd, &event);
}

void closeClient(Run& run, size_t index, const char* why) {
  Client& client = run.clients[index];
  if (client.state == ClientState::closed) return;
  if (client.state == ClientState::connecting || client.state == ClientState::naming) --run.pending;
  if (client.state == ClientState::joined) --run.joined;
  if (run.connectFailure.empty()) {
    run.connectFailure = "client " + std::to_string(index) + ": " + why;
  }
  client.state = ClientState::closed;
  ++run.closed;
  epoll_ctl(run.epoll, EPOLL_CTL_DEL, client.fd, nullptr);
  close(client.fd);
}

Status startConnection(Run& run, size_t index) {
  Client& client = run.clients[index];
  client.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (client.fd < 0) return Status::failure(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  setsockopt(client.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(run.options.port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int result = connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (result != 0 && errno != EINPROGRESS) {
    std::string text = std::string("connect: ") + std::strerror(errno);
    close(client.fd);
    return Status::failure(text);
  }
  client.state = ClientState::connecting;
  ++run.pending;
  watch(run, index, EPOLLOUT, EPOLL_CTL_ADD);
  return Status::success();
}

void markJoined(Run& run, Client& client) {
  client.state = ClientState::joined;
  --run.pending;
  ++run.joined;
  run.peakJoined = std::max(run.peakJoined, run.joined);
  run.lastJoinNs = nowNs();
}

// A line that is not bench traffic: announcements tell when a client has joined.
void handleControlLine(Run& run, Client& client, std::string_view line) {
  if (client.state != ClientState::naming) return;
  if (run.options.protocol == Protocol::ncat) {
    if (line.find("is connected as") != std::string_view::npos) markJoined(run, client);
    return;
  }
  constexpr std::string_view kName = "[USERNAME]";
  constexpr std::string_view kSystem = "[SYSTEM]";
  if (client.name.empty() && line.substr(0, kName.size()) == kName) {
    client.name = std::string(line.substr(kName.size()));
    return;
  }
  if (!client.name.empty() && line.substr(0, kSystem.size()) == kSystem &&
      line.substr(kSystem.size(), client.name.size()) == client.name &&
      line.substr(kSystem.size() + client.name.size()) == " joined QUORV server") {
    markJoined(run, client);
  }
}

// Every payload in the line counts as one delivery. A relay that cuts lines apart and prefixes
// each piece (ncat does, when a read ends inside a line) can merge the head of one line with
// another; such a piece still arrived, but it is counted as damaged and breaks the order check.
void handleLine(Run& run, size_t index, std::string_view line, uint64_t receivedNs) {
  if (run.storm) noteLine(run.gaps, index, receivedNs);
  // Also after the storm: a partial line relayed when its hostile client closed comes late.
  if (run.options.soak > 0 && line.find(kHostileText) != std::string_view::npos &&
      run.hostileRelayed++ == 0) {
    std::fprintf(stderr, "loadgen: hostile bytes relayed to client %zu: %.*s\n", index,
                 static_cast<int>(std::min<size_t>(line.size(), 200)), line.data());
  }
  size_t at = findPayload(line, 0);
  if (at == std::string_view::npos) {
    handleControlLine(run, run.clients[index], line);
    return;
  }
  if (!run.traffic) return;
  while (at != std::string_view::npos) {
    size_t next = findPayload(line, at + 1);
    std::string_view payload =
        line.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
    ++run.delivered;
    run.lastDeliveryNs = receivedNs;
    BenchLine bench;
    bool whole = parsePayload(payload, bench) && next == std::string_view::npos;
    if (!whole) {
      if (run.damaged++ == 0) {
        std::fprintf(stderr, "loadgen: damaged line at client %zu: %.*s\n", index,
                     static_cast<int>(std::min<size_t>(line.size(), 200)), line.data());
      }
      if (!parsePayload(payload, bench)) {
        at = next;
        continue;
      }
    }
    recordDelivery(run.check, index, bench.sender, bench.seq);
    if ((bench.probe || run.stampAll) && bench.sender < run.senders.size() &&
        run.senders[bench.sender].client != index && receivedNs >= bench.stampNs) {
      run.latencies.push_back(receivedNs - bench.stampNs);
    }
    at = next;
  }
}

void readClient(Run& run, size_t index) {
  Client& client = run.clients[index];
  ssize_t got = recv(client.fd, readBuffer, sizeof readBuffer, 0);
  if (got == 0) return closeClient(run, index, "closed by the relay");
  if (got < 0) {
    if (errno == EAGAIN || errno == EINTR) return;
    return closeClient(run, index, std::strerror(errno));
  }
  uint64_t receivedNs = nowNs();
  run.lastByteNs = receivedNs;
  std::string_view data(readBuffer, static_cast<size_t>(got));
  if (!client.carry.empty()) {
    size_t end = data.find('\n');
    if (end == std::string_view::npos) {
      client.carry.append(data);
      return;
    }
    client.carry.append(data.substr(0, end));
    std::string line = std::move(client.carry);
    client.carry.clear();
    handleLine(run, index, line, receivedNs);
    data.remove_prefix(end + 1);
  }
  while (!data.empty()) {
    size_t end = data.find('\n');
    if (end == std::string_view::npos) {
      client.carry.assign(data);
      break;
    }
    handleLine(run, index, data.substr(0, end), receivedNs);
    if (client.state == ClientState::closed) return;
    data.remove_prefix(end + 1);
  }
}

void flushClient(Run& run, size_t index) {
  Client& client = run.clients[index];
  while (client.outPos < client.out.size()) {
    ssize_t put = send(client.fd, client.out.data() + client.outPos,
                       client.out.size() - client.outPos, MSG_NOSIGNAL);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return closeClient(run, index, std::strerror(errno));
      break;
    }
    client.outPos += static_cast<size_t>(put);
  }
  if (client.outPos == client.out.size()) {
    client.out.clear();
    client.outPos = 0;
  }
  bool wantWrite = !client.out.empty();
  if (wantWrite != client.wantWrite) {
    client.wantWrite = wantWrite;
    watch(run, index, EPOLLIN | (wantWrite ? EPOLLOUT : 0u), EPOLL_CTL_MOD);
  }
}

void queueLine(Run& run, size_t senderIndex, uint64_t stampNs) {
  Sender& sender = run.senders[senderIndex];
  BenchLine line{static_cast<uint32_t>(senderIndex), sender.sent++, stampNs, sender.probe};
  appendBenchLine(run.clients[sender.client].out, line, run.options.lineBytes);
}

// Full speed: keep a chunk of lines ready for the socket whenever it has room.
void refillFullSpeed(Run& run, size_t senderIndex) {
  Sender& sender = run.senders[senderIndex];
  Client& client = run.clients[sender.client];
  if (client.state != ClientState::joined) return;
  uint64_t stamp = nowNs();
  while (sender.sent < sender.target && client.out.size() - client.outPos < kChunkBytes) {
    queueLine(run, senderIndex, stamp);
  }
  flushClient(run, sender.client);
}

void handleEvent(Run& run, const epoll_event& event) {
  size_t index = event.data.u64;
  Client& client = run.clients[index];
  if (client.state == ClientState::closed) return;
  if (client.state == ClientState::connecting) {
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(client.fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) return closeClient(run, index, std::strerror(error));
    client.state = ClientState::naming;
    watch(run, index, EPOLLIN, EPOLL_CTL_MOD);
    return;
  }
  if (event.events & (EPOLLIN | EPOLLERR | EPOLLHUP)) readClient(run, index);
  if (client.state != ClientState::closed && (event.events & EPOLLOUT)) {
    flushClient(run, index);
  }
}

void poll(Run& run, int timeoutMs) {
  epoll_event events[512];
  int count = epoll_wait(run.epoll, events, 512, timeoutMs);
  for (int i = 0; i < count; ++i) {
    if (events[i].data.u64 == kTimerKey) {
      uint64_t expirations = 0;
      ssize_t got = read(run.timer, &expirations, sizeof expirations);
      (void)got;
      continue;
    }
    if (events[i].data.u64 & kHostileKeyBit) {
      churnEvent(run.churn, events[i].data.u64 & ~kHostileKeyBit, events[i].events, nowNs());
      continue;
    }
    handleEvent(run, events[i]);
  }
}

// Connects clients until `target` have joined. Stops early, with a reason, when the relay
// refuses or drops connections or stops making progress.
Status connectClients(Run& run, size_t target, uint64_t& doneNs) {
  run.lastJoinNs = nowNs();
  uint64_t stallNs = static_cast<uint64_t>(run.options.timeout * 1e9);
  while (run.joined < target) {
    while (run.started < target && run.pending < run.options.connectWindow && run.closed == 0) {
      Status status = startConnection(run, run.started);
      if (!status.ok()) return status;
      ++run.started;
    }
    if (run.closed != 0 && run.pending == 0) {
      return Status::failure("connections lost (" + run.connectFailure + ")");
    }
    if (nowNs() - run.lastJoinNs > stallNs) {
      return Status::failure("no client joined for " + std::to_string(run.options.timeout) + " s");
    }
    poll(run, 50);
  }
  doneNs = run.lastJoinNs;
  if (run.closed != 0) return Status::failure("connections lost (" + run.connectFailure + ")");
  return Status::success();
}

// Reads until nothing has arrived for `quietMs`, so that join announcements still on their way
// do not count as traffic or as memory of idle clients.
void settle(Run& run, int quietMs) {
  uint64_t limit = nowNs() + static_cast<uint64_t>(run.options.timeout * 1e9);
  run.lastByteNs = nowNs();
  while (nowNs() - run.lastByteNs < static_cast<uint64_t>(quietMs) * 1'000'000u &&
         nowNs() < limit) {
    poll(run, quietMs / 4);
  }
}

void armTimer(Run& run, uint64_t atNs) {
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(atNs / 1'000'000'000u);
  when.it_value.tv_nsec = static_cast<long>(atNs % 1'000'000'000u);
  timerfd_settime(run.timer, TFD_TIMER_ABSTIME, &when, nullptr);
}

uint64_t expectedFor(const Run& run) {
  std::vector<uint64_t> sent;
  for (const Sender& sender : run.senders) sent.push_back(sender.sent);
  return expectedDeliveries(run.clients.size(), sent, run.options.protocol == Protocol::quorv);
}

// Sends one phase's traffic and waits for all of it to arrive. Returns false on time-out.
bool runTraffic(Run& run, const Phase& phase) {
  const LoadgenOptions& o = run.options;
  bool probes =
      std::any_of(o.phases.begin(), o.phases.end(), [](const Phase& p) { return p.probeRate > 0; });
  // Sequence numbers start again in every phase: the previous one was delivered whole.
  run.senders.clear();
  for (size_t k = 0; k < o.senders; ++k) {
    run.senders.push_back(Sender{k, 0, phase.rate == 0 ? phase.lines : 0, 0, false});
  }
  // The prober is a client of its own where there is one to spare, else it shares the last.
  if (probes) {
    run.senders.push_back(Sender{std::min(o.senders, run.clients.size() - 1), 0, 0, 0, true});
  }
  initDeliveryCheck(run.check, run.clients.size(), run.senders.size());
  run.latencies.clear();
  run.latencies.reserve(1 << 20);
  run.delivered = 0;
  run.damaged = 0;
  run.traffic = true;

  // At a fixed rate every sender is a Poisson process, so every line is sent at a random moment
  // and is a latency sample; at full speed only the prober's lines are.
  std::exponential_distribution<double> probeGap(phase.probeRate > 0 ? phase.probeRate : 1);
  bool fullSpeed = phase.rate == 0;
  std::exponential_distribution<double> senderGap(
      fullSpeed ? 1 : phase.rate / static_cast<double>(std::max<size_t>(o.senders, 1)));
  run.stampAll = !fullSpeed;
  uint64_t start = nowNs();
  run.firstSendNs = start;
  run.lastDeliveryNs = start;
  uint64_t sendEnd = start + static_cast<uint64_t>(phase.duration * 1e9);
  for (size_t s = 0; s < run.senders.size(); ++s) {
    Sender& sender = run.senders[s];
    if (sender.probe) {
      sender.nextNs = phase.probeRate > 0
                          ? start + static_cast<uint64_t>(probeGap(run.random) * 1e9)
                          : ~uint64_t{0};
    } else if (!fullSpeed) {
      sender.nextNs = start + static_cast<uint64_t>(senderGap(run.random) * 1e9);
    } else {
      refillFullSpeed(run, s);
    }
  }
  uint64_t deadline = start + static_cast<uint64_t>(o.timeout * 1e9) +
                      (fullSpeed ? 0 : static_cast<uint64_t>(phase.duration * 1e9));
  while (true) {
    uint64_t now = nowNs();
    bool bulkSending = false;
    for (size_t s = 0; s < run.senders.size(); ++s) {
      Sender& sender = run.senders[s];
      if (!fullSpeed || sender.probe || sender.sent == sender.target) continue;
      bulkSending = true;
      if (!run.clients[sender.client].wantWrite) refillFullSpeed(run, s);
    }
    // Timed senders run for the duration; beside full-speed senders, the probe runs while
    // they do.
    bool timedSending = fullSpeed ? bulkSending : now < sendEnd;
    uint64_t nextDue = ~uint64_t{0};
    for (size_t s = 0; timedSending && s < run.senders.size(); ++s) {
      Sender& sender = run.senders[s];
      if (fullSpeed && !sender.probe) continue;
      if (sender.nextNs == ~uint64_t{0}) continue;
      if (now >= sender.nextNs && run.clients[sender.client].state == ClientState::joined) {
        queueLine(run, s, now);
        flushClient(run, sender.client);
        // From the due time, not from now: a late wake-up must not thin out the process.
        sender.nextNs += static_cast<uint64_t>(
            (sender.probe ? probeGap(run.random) : senderGap(run.random)) * 1e9);
      }
      nextDue = std::min(nextDue, sender.nextNs);
    }
    nextDue = std::min(nextDue, stormTick(run, now, sendEnd));
    if (!bulkSending && !timedSending && run.delivered >= expectedFor(run)) return true;
    if (now >= deadline) return false;
    if (run.closed != 0) return false;
    if (nextDue != ~uint64_t{0}) armTimer(run, nextDue);
    poll(run, 100);
  }
}

double cpuOfThisProcess() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int idleRun(Run& run, std::string& result) {
  int exitCode = 0;
  int64_t baseKiB = run.options.pid ? residentKiB(run.options.pid) : -1;
  result += " rss_base_kib=" + std::to_string(baseKiB);
  uint64_t start = nowNs();
  for (size_t checkpoint : run.options.checkpoints) {
    uint64_t doneNs = 0;
    Status status = connectClients(run, checkpoint, doneNs);
    if (!status.ok()) {
      std::fprintf(stderr, "loadgen: stopped at %zu joined clients: %s\n", run.joined,
                   status.error.c_str());
      result += " stopped_at=" + std::to_string(run.joined);
      exitCode = 4;
      break;
    }
    settle(run, 300);
    int64_t kib = run.options.pid ? residentKiB(run.options.pid) : -1;
    result += " connect_ms@" + std::to_string(checkpoint) + "=" +
              std::to_string(static_cast<int64_t>(seconds(doneNs - start) * 1000));
    result += " rss_kib@" + std::to_string(checkpoint) + "=" + std::to_string(kib);
    if (kib >= 0 && baseKiB >= 0) {
      double perClient = static_cast<double>(kib - baseKiB) / static_cast<double>(checkpoint);
      char text[64];
      std::snprintf(text, sizeof text, " kib_per_client@%zu=%.1f", checkpoint, perClient);
      result += text;
    }
  }
  // Whoever is still connected after a quiet second is held.
  uint64_t holdEnd = nowNs() + 1'000'000'000u;
  while (nowNs() < holdEnd) poll(run, 100);
  result += " held=" + std::to_string(run.joined) + " peak=" + std::to_string(run.peakJoined);
  return exitCode;
}

// Runs one phase and appends its figures, each key prefixed with "p<index>_". Returns the
// phase's exit status: 0, 1 for a failed delivery check, 3 for a time-out.
int reportPhase(Run& run, size_t index, std::string& result) {
  const Phase& phase = run.options.phases[index];
  double cpuBefore = cpuOfThisProcess();
  double serverCpuBefore = run.options.pid ? cpuSeconds(run.options.pid) : -1;
  bool finished = runTraffic(run, phase);
  double cpuUsed = cpuOfThisProcess() - cpuBefore;
  double serverCpu = run.options.pid ? cpuSeconds(run.options.pid) - serverCpuBefore : -1;
  uint64_t expected = expectedFor(run);
  uint64_t endNs = finished ? run.lastDeliveryNs : nowNs();
  double wall = seconds(endNs - run.firstSendNs);
  LatencySummary latency = summarizeLatency(run.latencies);

  std::vector<uint64_t> sent;
  std::vector<size_t> senderClient;
  for (const Sender& sender : run.senders) {
    sent.push_back(sender.sent);
    senderClient.push_back(sender.client);
  }
  Status verdict =
      verifyDeliveries(run.check, sent, senderClient, run.options.protocol == Protocol::quorv);
  const char* status = "ok";
  int exitCode = 0;
  if (!finished) {
    std::fprintf(stderr, "loadgen: phase %zu: TIMEOUT: %llu of %llu lines arrived%s%s\n", index,
                 static_cast<unsigned long long>(run.delivered),
                 static_cast<unsigned long long>(expected), run.closed ? "; connection lost: " : "",
                 run.connectFailure.c_str());
    std::fprintf(stderr, "loadgen: what is missing: %s\n", verdict.error.c_str());
    status = "timeout";
    exitCode = 3;
  } else if (run.damaged != 0) {
    std::fprintf(stderr, "loadgen: phase %zu: %llu lines arrived damaged\n", index,
                 static_cast<unsigned long long>(run.damaged));
    status = "damaged";
    exitCode = 1;
  } else if (!verdict.ok()) {
    std::fprintf(stderr, "loadgen: phase %zu: DELIVERY CHECK FAILED: %s\n", index,
                 verdict.error.c_str());
    status = "bad_delivery";
    exitCode = 1;
  }
  char text[640];
  std::snprintf(text, sizeof text,
                " p%zu_status=%s p%zu_delivered=%llu p%zu_expected=%llu p%zu_damaged=%llu"
                " p%zu_seconds=%.3f p%zu_deliveries_per_s=%.0f p%zu_lat_samples=%zu"
                " p%zu_p50_us=%.1f p%zu_p99_us=%.1f p%zu_max_us=%.1f p%zu_loadgen_cpu_pct=%.0f"
                " p%zu_server_cpu_s=%.3f",
                index, status, index, static_cast<unsigned long long>(run.delivered), index,
                static_cast<unsigned long long>(expected), index,
                static_cast<unsigned long long>(run.damaged), index, wall, index,
                wall > 0 ? static_cast<double>(run.delivered) / wall : 0.0, index, latency.samples,
                index, latency.p50Us, index, latency.p99Us, index, latency.maxUs, index,
                wall > 0 ? 100.0 * cpuUsed / wall : 0.0, index, serverCpu);
  result += text;
  return exitCode;
}

int trafficRun(Run& run, std::string& result) {
  uint64_t start = nowNs();
  uint64_t doneNs = 0;
  Status status = connectClients(run, run.clients.size(), doneNs);
  if (!status.ok()) {
    std::fprintf(stderr, "loadgen: connecting failed after %zu joined: %s\n", run.joined,
                 status.error.c_str());
    result = " status=connect_failed joined=" + std::to_string(run.joined) + result;
    return 2;
  }
  result += " connect_ms=" + std::to_string(static_cast<int64_t>(seconds(doneNs - start) * 1000));
  int exitCode = 0;
  for (size_t index = 0; index < run.options.phases.size(); ++index) {
    settle(run, 200);
    int phaseExit = reportPhase(run, index, result);
    if (phaseExit != 0 && exitCode == 0) exitCode = phaseExit;
    if (phaseExit == 3) break;  // lines still in flight would spoil the next phase
  }
  result = (exitCode == 0   ? " status=ok"
            : exitCode == 3 ? " status=timeout"
                            : " status=failed") +
           result;
  return exitCode;
}

}  // namespace loadgen

int main(int argc, char** argv) {
  using namespace loadgen;
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::printf("%s", kLoadgenUsage);
    return 0;
  }
  Run run;
  Status parsed = parseLoadgenOptions(argc, argv, run.options);
  if (!parsed.ok()) {
    std::fprintf(stderr, "loadgen: %s\n%s", parsed.error.c_str(), kLoadgenUsage);
    return 2;
  }
  raiseDescriptorLimit();
  run.random.seed(run.options.seed);
  run.clients.resize(run.options.clients);
  run.epoll = epoll_create1(EPOLL_CLOEXEC);
  run.timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (run.epoll < 0 || run.timer < 0) {
    std::fprintf(stderr, "loadgen: epoll or timer: %s\n", std::strerror(errno));
    return 2;
  }
  epoll_event timerEvent{};
  timerEvent.events = EPOLLIN;
  timerEvent.data.u64 = kTimerKey;
  epoll_ctl(run.epoll, EPOLL_CTL_ADD, run.timer, &timerEvent);

  // The relay under test was just started: wait for its listener, not for a refused connect.
  uint64_t waitEnd = nowNs() + static_cast<uint64_t>(run.options.timeout * 1e9);
  while (!isListening(run.options.port)) {
    if (nowNs() > waitEnd) {
      std::fprintf(stderr, "loadgen: nothing listens on port %u\n", run.options.port);
      std::printf("RESULT status=no_listener\n");
      return 2;
    }
    usleep(10'000);
  }

  std::string result = " clients=" + std::to_string(run.options.clients);
  int exitCode = run.options.idle       ? idleRun(run, result)
                 : run.options.soak > 0 ? soakRun(run, result)
                                        : trafficRun(run, result);
  if (run.options.idle) result = (exitCode == 0 ? " status=ok" : " status=stopped") + result;
  std::printf("RESULT%s\n", result.c_str());
  return exitCode;
}
