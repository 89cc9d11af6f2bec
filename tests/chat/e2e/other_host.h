// Another host on the test's private network: a network namespace of its own (ip netns),
// joined to the test's namespace by a veth pair, with one IPv4 address at each end. Programs
// started with command() run on that host. The destructor deletes the namespace and the pair.
#pragma once

#include <string>
#include <vector>

#include "status.h"

class OtherHost {
 public:
  OtherHost() = default;
  OtherHost(const OtherHost&) = delete;
  OtherHost& operator=(const OtherHost&) = delete;
  ~OtherHost();

  // `name` and the process id name the namespace and, with suffixes, the two veth ends (at
  // most 15 characters). `local` and `remote`
  // are addresses with their prefix, e.g. "10.77.1.1/24" here and "10.77.1.2/24" there.
  Status create(const std::string& name, const std::string& local, const std::string& remote);

  // `argv` run inside the other host.
  std::vector<std::string> command(const std::vector<std::string>& argv) const;

 private:
  std::string name_;
  bool created_ = false;
};
