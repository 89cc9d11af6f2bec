#include "loadgen_options.h"

#include <algorithm>
#include <charconv>
#include <string_view>

// A macro, so that the usage text can show it.
#define DEFAULT_MIX "close:3,reset:3,half:3,endless:1,silent:3"

const char* const kLoadgenUsage =
    "usage: loadgen --clients N [--senders K] (--phase full:M[:P] | --phase rate:R:S[:P])...\n"
    "               [--proto quorv|ncat] [--timeout S] [--pid PID] [--connect-window W]\n"
    "               [--line-bytes B]\n"
    "       loadgen --idle --checkpoints N1,N2,... [--proto quorv|ncat] [--timeout S] [--pid PID]\n"
    "               [--connect-window W]\n"
    "       loadgen --soak S --clients K --rate R [--hostile H] [--churn C] [--mix MIX]\n"
    "               [--stuck G] [--stuck-hold S] [--hold S] [--max-gap S] [--recover S]\n"
    "               [--storms N] [--rss-slack KIB] [--leak-slack KIB] [--pid PID]\n"
    "               [--helper-pid PID] [--timeout S]\n"
    "               [--line-bytes B]\n"
    "       The relay listens on port 8000 of 127.0.0.1.\n"
    "       MIX: close:W,reset:W,half:W,endless:W,silent:W (default " DEFAULT_MIX ")\n";

namespace {

template <typename T>
bool parseNumber(std::string_view text, T& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size();
}

Status parseList(std::string_view text, std::vector<size_t>& values) {
  values.clear();
  while (!text.empty()) {
    size_t comma = text.find(',');
    size_t value = 0;
    if (!parseNumber(text.substr(0, comma), value) || value == 0) {
      return Status::failure("bad checkpoint list");
    }
    values.push_back(value);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  std::sort(values.begin(), values.end());
  return Status::success();
}

// "full:M[:P]" or "rate:R:S[:P]".
Status parsePhase(std::string_view phaseText, Phase& phase) {
  std::string_view text = phaseText;
  std::vector<std::string_view> fields;
  while (true) {
    size_t colon = text.find(':');
    fields.push_back(text.substr(0, colon));
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  bool ok = false;
  if (fields[0] == "full" && (fields.size() == 2 || fields.size() == 3)) {
    ok = parseNumber(fields[1], phase.lines) &&
         (fields.size() == 2 || parseNumber(fields[2], phase.probeRate));
  } else if (fields[0] == "rate" && (fields.size() == 3 || fields.size() == 4)) {
    ok = parseNumber(fields[1], phase.rate) && parseNumber(fields[2], phase.duration) &&
         (fields.size() == 3 || parseNumber(fields[3], phase.probeRate)) && phase.rate > 0;
  }
  return ok ? Status::success() : Status::failure("bad phase " + std::string(phaseText));
}

}  // namespace

Status parseLoadgenOptions(int argc, char** argv, LoadgenOptions& options) {
  double soakRate = 0;
  bool mixGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view name = argv[i];
    if (name == "--idle") {
      options.idle = true;
      continue;
    }
    if (i + 1 >= argc) return Status::failure("missing value after " + std::string(name));
    std::string_view value = argv[++i];
    bool ok = true;
    if (name == "--clients")
      ok = parseNumber(value, options.clients);
    else if (name == "--senders")
      ok = parseNumber(value, options.senders);
    else if (name == "--rate")
      ok = parseNumber(value, soakRate);
    else if (name == "--timeout")
      ok = parseNumber(value, options.timeout);
    else if (name == "--pid")
      ok = parseNumber(value, options.pid);
    else if (name == "--connect-window")
      ok = parseNumber(value, options.connectWindow);
    else if (name == "--line-bytes")
      ok = parseNumber(value, options.lineBytes);
    else if (name == "--soak")
      ok = parseNumber(value, options.soak) && options.soak > 0;
    else if (name == "--hostile")
      ok = parseNumber(value, options.churn.maxOpen);
    else if (name == "--churn")
      ok = parseNumber(value, options.churn.rate);
    else if (name == "--stuck")
      ok = parseNumber(value, options.churn.stuckGroup);
    else if (name == "--hold")
      ok = parseNumber(value, options.churn.holdSeconds) && options.churn.holdSeconds > 0;
    else if (name == "--stuck-hold")
      ok = parseNumber(value, options.churn.stuckHoldSeconds) && options.churn.stuckHoldSeconds > 0;
    else if (name == "--max-gap")
      ok = parseNumber(value, options.maxGap);
    else if (name == "--recover")
      ok = parseNumber(value, options.recover);
    else if (name == "--rss-slack")
      ok = parseNumber(value, options.rssSlackKiB);
    else if (name == "--leak-slack")
      ok = parseNumber(value, options.leakSlackKiB) && options.leakSlackKiB >= 0;
    else if (name == "--storms")
      ok = parseNumber(value, options.storms) && options.storms > 0;
    else if (name == "--helper-pid")
      ok = parseNumber(value, options.helperPid);
    else if (name == "--mix") {
      Status status = parseHostileMix(value, options.churn.mix);
      if (!status.ok()) return status;
      mixGiven = true;
    } else if (name == "--phase") {
      Phase phase;
      Status status = parsePhase(value, phase);
      if (!status.ok()) return status;
      options.phases.push_back(phase);
    } else if (name == "--checkpoints") {
      Status status = parseList(value, options.checkpoints);
      if (!status.ok()) return status;
    } else if (name == "--proto") {
      if (value == "quorv")
        options.protocol = Protocol::quorv;
      else if (value == "ncat")
        options.protocol = Protocol::ncat;
      else
        ok = false;
    } else {
      return Status::failure("unknown option " + std::string(name));
    }
    if (!ok) return Status::failure("bad value for " + std::string(name));
  }
  if (options.idle) {
    if (options.checkpoints.empty()) options.checkpoints.push_back(options.clients);
    options.clients = options.checkpoints.back();
    return Status::success();
  }
  if (options.soak > 0) {
    // Every client chats, at a fixed rate, for as long as the storm lasts.
    if (soakRate <= 0 || !options.phases.empty()) {
      return Status::failure("--soak takes --rate and no --phase");
    }
    if (!mixGiven) (void)parseHostileMix(DEFAULT_MIX, options.churn.mix);
    options.churn.port = options.port;
    if (options.senders == 0) options.senders = options.clients;
    // One phase per storm, each checked on its own.
    const double stormSeconds = options.soak / static_cast<double>(options.storms);
    for (size_t storm = 0; storm < options.storms; ++storm) {
      options.phases.push_back(Phase{0, soakRate, stormSeconds, 0});
    }
  }
  if (options.soak == 0 && options.storms != 1) return Status::failure("--storms goes with --soak");
  if (options.soak == 0 && soakRate > 0) return Status::failure("--rate goes with --soak");
  if (options.phases.empty()) return Status::failure("nothing to send: give a --phase");
  bool probes = false;
  for (const Phase& phase : options.phases) {
    probes = probes || phase.probeRate > 0;
    if (phase.rate == 0 && options.senders > 0 && phase.lines == 0) {
      return Status::failure("full speed needs a line count");
    }
  }
  if (options.senders == 0 && !probes) {
    return Status::failure("nothing to send: give --senders or probes");
  }
  if (options.clients < options.senders || options.clients < 2) {
    return Status::failure("--clients must be at least 2 and at least --senders");
  }
  if (options.connectWindow == 0 || options.lineBytes < 32) {
    return Status::failure("--connect-window must be positive and --line-bytes at least 32");
  }
  return Status::success();
}
