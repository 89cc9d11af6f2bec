#include "discovery.h"

void handleDiscovery() {}
