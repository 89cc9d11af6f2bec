#include "source_port.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "protocol.h"
#include "source_binding.h"
#include "state_file.h"
#include "update_source.h"

namespace {

constexpr int kPickTries = 8;
// A kept file holds a few digits; anything much longer is not one of ours.
constexpr size_t kLongestSavedText = 64;

// The chat's own ports: a server or quorv-web may run on this computer too.
constexpr uint16_t kOwnPorts[] = {kChatPort, kDefaultUpdatePort, kDiscoveryPort, kAnswerPort};

struct PortSpan {
  uint16_t first, last;
};
// Where services that people run on their own computers commonly listen (over TCP: a UDP
// service is not in the way of a TCP port), from the ports their programs use by default. The
// spans take in the ports that development servers count up to when theirs is taken.
constexpr PortSpan kServicePorts[] = {
    {1080, 1080},   // SOCKS proxies
    {1194, 1194},   // OpenVPN
    {1433, 1434},   // Microsoft SQL Server
    {1521, 1521},   // Oracle Database
    {1723, 1723},   // PPTP
    {1883, 1883},   // MQTT brokers
    {2049, 2049},   // NFS
    {2375, 2380},   // Docker's API, etcd
    {3000, 3010},   // Node.js, React, Rails and Grafana development servers
    {3128, 3128},   // Squid
    {3306, 3306},   // MySQL, MariaDB
    {3389, 3389},   // Remote Desktop
    {3478, 3478},   // STUN and TURN
    {4000, 4000},   // Jekyll, Phoenix
    {4200, 4200},   // Angular's development server
    {4369, 4369},   // Erlang's port mapper (RabbitMQ, CouchDB)
    {4443, 4443},   // HTTPS, another port
    {5000, 5010},   // Flask, ASP.NET, Docker's registry, AirPlay (macOS), UPnP
    {5060, 5061},   // SIP
    {5173, 5174},   // Vite
    {5222, 5222},   // XMPP
    {5355, 5355},   // LLMNR (Windows)
    {5432, 5433},   // PostgreSQL
    {5500, 5500},   // Live Server (an editor's preview)
    {5601, 5601},   // Kibana
    {5672, 5672},   // AMQP (RabbitMQ)
    {5900, 5910},   // VNC
    {5984, 5986},   // CouchDB, WinRM (Windows remote management)
    {6000, 6010},   // X11 displays
    {6379, 6380},   // Redis
    {6443, 6443},   // Kubernetes' API
    {6660, 6669},   // IRC
    {6881, 6889},   // BitTorrent
    {7000, 7001},   // Cassandra, AirPlay (macOS)
    {7474, 7474},   // Neo4j
    {8000, 8099},   // HTTP development servers and proxies (8000, 8008, 8080, 8081, 8088, ...)
    {8123, 8123},   // Home Assistant
    {8200, 8200},   // Vault
    {8443, 8443},   // HTTPS, another port
    {8500, 8500},   // Consul
    {8888, 8888},   // Jupyter
    {8983, 8983},   // Solr
    {9000, 9100},   // PHP-FPM, MinIO, SonarQube, Prometheus and Cockpit (9090), its exporter (9100)
    {9200, 9300},   // Elasticsearch, OpenSearch
    {9418, 9418},   // git's own protocol
    {9443, 9443},   // HTTPS, another port
    {9999, 10000},  // Webmin
    {11211, 11211},  // memcached
    {15672, 15672},  // RabbitMQ's management page
    {25565, 25565},  // Minecraft servers
    {27017, 27019},  // MongoDB
};

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The port kept in the file at `path`. A file that can't be read, or holds no port of ours, is
// as good as none; `missing` says when there is none at all.
std::optional<uint16_t> readKept(const std::string& path, bool& missing) {
  std::string text;
  const Status read = readSmallFile(path, kLongestSavedText, text);
  missing = read.is(FailureKind::endOfStream);
  return read.ok() ? parseSavedPort(text) : std::nullopt;
}

}  // namespace

bool isSourcePortChoice(uint16_t port) {
  if (port < kLowestSourcePort || port > kHighestSourcePort) return false;
  if (std::find(std::begin(kOwnPorts), std::end(kOwnPorts), port) != std::end(kOwnPorts)) {
    return false;
  }
  return std::none_of(
      std::begin(kServicePorts), std::end(kServicePorts),
      [port](const PortSpan& span) { return port >= span.first && port <= span.last; });
}

namespace {

// Every port to choose from, in order.
const std::vector<uint16_t>& choices() {
  static const std::vector<uint16_t> ports = [] {
    std::vector<uint16_t> all;
    for (uint32_t n = kLowestSourcePort; n <= kHighestSourcePort; ++n) {
      const auto port = static_cast<uint16_t>(n);
      if (isSourcePortChoice(port)) all.push_back(port);
    }
    return all;
  }();
  return ports;
}

}  // namespace

uint32_t sourcePortChoices() { return static_cast<uint32_t>(choices().size()); }

std::string savedPortText(uint16_t port) { return std::to_string(port) + "\n"; }

std::optional<uint16_t> parseSavedPort(std::string_view text) {
  while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 65535) {
    return std::nullopt;
  }
  const auto port = static_cast<uint16_t>(value);
  if (!isSourcePortChoice(port)) return std::nullopt;
  return port;
}

uint16_t pickSourcePort(const RandomBelow& random, const PortFree& free) {
  // The n-th port to choose from, for n drawn at random: each as likely.
  const uint32_t count = sourcePortChoices();
  uint16_t port = 0;
  for (int tries = 0; tries < kPickTries; ++tries) {
    port = choices()[random(count) % count];
    if (free(port)) break;
  }
  return port;
}

SourcePortChoice chooseSourcePort(const std::string& path, const std::string& noPath, bool newName,
                                  const RandomBelow& random, const PortFree& free) {
  SourcePortChoice choice;
  if (path.empty()) {
    choice.port = pickSourcePort(random, free);
    choice.news = newName ? PortNews::asked : PortNews::first;
    choice.keepFailure = noPath;
    return choice;
  }
  bool missing = false;
  if (!newName) {
    if (const std::optional<uint16_t> kept = readKept(path, missing)) {
      choice.port = *kept;
      return choice;
    }
  }
  choice.port = pickSourcePort(random, free);
  choice.news = newName ? PortNews::asked : PortNews::first;
  Status kept;
  if (missing) {
    // Made only if still missing: two first runs at once keep one port, not each its own
    // while the last one's file wins.
    bool created = false;
    kept = createFileAtomically(path, savedPortText(choice.port), created);
    if (kept.ok() && !created) {
      bool gone = false;
      if (const std::optional<uint16_t> theirs = readKept(path, gone)) {
        choice.port = *theirs;  // a new name still: the other run's, from now on the user's
        return choice;
      }
      kept = writeFileAtomically(path, savedPortText(choice.port));
    }
  } else {
    // A damaged file, one that is no file of the user's own, or --new-name: replaced.
    kept = writeFileAtomically(path, savedPortText(choice.port));
  }
  if (!kept.ok()) choice.keepFailure = kept.error;
  return choice;
}

SourcePortChoice chooseOwnSourcePort(bool newName) {
  std::string path;
  const Status found = userStateFile(kSourcePortFile, path);
  return chooseSourcePort(
      found.ok() ? path : std::string(), found.error, newName,
      [](uint32_t below) { return randombytes_uniform(below); }, sourcePortFree);
}
