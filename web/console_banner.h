// What quorv-web prints when it starts: a banner line, the addresses a person on the LAN can
// open, and a QR code of the first for a phone's camera.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces.h"

// "http://<address>:<port>/" for each IPv4 address of each interface that is up and not
// loopback, in the system's order, then "http://<hostName>:<port>/" when the host has a name.
// With `listen` set (--listen) only that address is served: just its URL, unless it is a
// wildcard address.
std::vector<std::string> lanUrls(const std::vector<NetworkInterface>& interfaces,
                                 std::string_view hostName, uint16_t port, std::string_view listen);

// `text` as a QR code drawn with block characters, two rows of modules per line, dark modules
// black on a white background whatever the terminal's colours, each line ending with a line
// feed. Empty when this build has no QR encoder or the text does not fit in one.
std::string qrCodeText(std::string_view text);
