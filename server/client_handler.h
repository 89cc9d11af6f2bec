// One client, from its name to its leave: the task run for each accepted connection.
#pragma once

#include "connection.h"

// Owns `conn` (heap-allocated by the accept loop) and frees it when the client has left.
void handleClient(Connection* conn);
