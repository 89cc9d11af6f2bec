// Both bench programs hold a descriptor per client, thousands of them: each raises its soft
// limit on open files to the hard limit first, as the server does.
#pragma once

// A failure leaves the limit as it was.
void raiseDescriptorLimit();
