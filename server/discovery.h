// The LAN discovery responder: answers "DISCOVER" datagrams on UDP port 9000 with the address
// the server advertises, sent to port 9001 of the requester.
#pragma once

// Runs for the life of the process; main starts it on a thread of its own.
void handleDiscovery();
