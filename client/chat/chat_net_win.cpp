// Stand-in until the Winsock layer lands: every operation fails.
#include "chat_net.h"

namespace {
// Every failing call below returns this same message.
Status notYet() { return Status::failure("no network support in this build"); }
}  // namespace

Status chatNetStartup() { return notYet(); }

// Delegates to move assignment, which moves only the address, because no socket is ever held.
ChatConnection::ChatConnection(ChatConnection&& other) noexcept { *this = std::move(other); }
ChatConnection& ChatConnection::operator=(ChatConnection&& other) noexcept {
  address_ = std::move(other.address_);
  return *this;
}
ChatConnection::~ChatConnection() = default;
Status ChatConnection::connect(const std::string&, uint16_t, std::chrono::milliseconds) {
  return notYet();
}
bool ChatConnection::isOpen() const { return false; }
// kNoWaitable means a caller's wait never watches this connection.
Waitable ChatConnection::waitable() const { return kNoWaitable; }
IoResult ChatConnection::receive(char*, size_t) { return {IoOutcome::failed, 0, notYet()}; }
IoResult ChatConnection::send(std::string_view) { return {IoOutcome::failed, 0, notYet()}; }
// Both waits return false at once, the same answer as a time-out.
bool ChatConnection::sendWait(std::chrono::milliseconds) { return false; }
bool ChatConnection::waitReadable(std::chrono::milliseconds) { return false; }
Status ChatConnection::shutdownSend() { return notYet(); }
void ChatConnection::close() {}

DiscoverySocket::~DiscoverySocket() = default;
// portTaken is still cleared, so a caller reading it after the failure sees false, not a stale
// value.
Status DiscoverySocket::open(uint16_t, bool& portTaken) {
  portTaken = false;
  return notYet();
}
bool DiscoverySocket::isOpen() const { return false; }
Waitable DiscoverySocket::waitable() const { return kNoWaitable; }
Status DiscoverySocket::sendTo(const std::string&, uint16_t, std::string_view) { return notYet(); }
// Reports that nothing is queued, so a discovery loop hears no answers.
bool DiscoverySocket::receive(ReceivedDatagram&) { return false; }
bool DiscoverySocket::waitReadable(std::chrono::milliseconds) { return false; }
void DiscoverySocket::close() {}

Status broadcastAddresses(std::vector<std::string>& out) {
  // Cleared before failing, so callers never see entries left from an earlier call.
  out.clear();
  return notYet();
}
