// A build without a QR encoder: the console shows the addresses alone.
#include "console_banner.h"

std::string qrCodeText(std::string_view) { return {}; }
