// A silent install and what it leaves: the files, the Add/Remove entry, the services running as
// LocalService, the Start-menu entries, a server that names clients and answers discovery, the
// web page answering its health check, and the commands that Wine cannot carry out (firewall
// rules, recovery actions, the log folder's access rights) exactly as asked for; then a silent
// uninstall that leaves nothing.
#include <gtest/gtest.h>

#include "file_bytes.h"
#include "installed_fixture.h"
#include "udp_socket.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kUninstallKey =
    R"(HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QUORV)";
const std::string kServiceKey = R"(HKLM\SYSTEM\CurrentControlSet\Services\quorv-server)";
const std::string kWebServiceKey = R"(HKLM\SYSTEM\CurrentControlSet\Services\quorv-web)";
const std::string kStartMenu = "ProgramData/Microsoft/Windows/Start Menu/Programs/QUORV";

// What install.log must record, line by line, each with its exit status ("-> 0"). Wine's netsh
// and `sc failure` accept these and do nothing, so this is as far as Wine can check them.
const char* const kAskedFor[] = {
    R"x("C:\windows\system32\sc.exe" create quorv-server binPath= "\"C:\Program Files\QUORV\quorv-service.exe\"" start= auto obj= "NT AUTHORITY\LocalService" DisplayName= "QUORV chat server" -> 0)x",
    R"x("C:\windows\system32\sc.exe" failure quorv-server reset= 86400 actions= restart/5000/restart/10000/restart/60000 -> 0)x",
    R"x("C:\windows\system32\icacls.exe" "C:\ProgramData\QUORV" /setowner *S-1-5-32-544 /L -> 0)x",
    R"x("C:\windows\system32\icacls.exe" "C:\ProgramData\QUORV" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX /L -> 0)x",
    R"x("C:\windows\system32\icacls.exe" "C:\ProgramData\QUORV\logs" /setowner *S-1-5-32-544 /T /C -> 0)x",
    R"x("C:\windows\system32\icacls.exe" "C:\ProgramData\QUORV\logs" /reset /T /C -> 0)x",
    R"x("C:\windows\system32\icacls.exe" "C:\ProgramData\QUORV\logs" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F *S-1-5-19:(OI)(CI)M *S-1-5-32-545:(OI)(CI)RX -> 0)x",
    R"x("C:\windows\system32\netsh.exe" advfirewall firewall add rule name="QUORV chat server (TCP 8000)" dir=in action=allow program="C:\Program Files\QUORV\server.exe" protocol=TCP localport=8000 remoteip=localsubnet profile=private,domain -> 0)x",
    R"x("C:\windows\system32\netsh.exe" advfirewall firewall add rule name="QUORV discovery (UDP 9000)" dir=in action=allow program="C:\Program Files\QUORV\server.exe" protocol=UDP localport=9000 remoteip=localsubnet profile=private,domain -> 0)x",
    R"x("C:\windows\system32\netsh.exe" advfirewall firewall add rule name="QUORV chat client discovery answers (UDP 9001)" dir=in action=allow program="C:\Program Files\QUORV\quorv-chat.exe" protocol=UDP localport=9001 remoteip=localsubnet profile=private,domain -> 0)x",
    R"x("C:\windows\system32\sc.exe" create quorv-web binPath= "\"C:\Program Files\QUORV\quorv-service.exe\"" start= auto obj= "NT AUTHORITY\LocalService" DisplayName= "QUORV web page" -> 0)x",
    R"x("C:\windows\system32\sc.exe" failure quorv-web reset= 86400 actions= restart/5000/restart/10000/restart/60000 -> 0)x",
    R"x("C:\windows\system32\netsh.exe" advfirewall firewall add rule name="QUORV web page (TCP 8080)" dir=in action=allow program="C:\Program Files\QUORV\quorv-web.exe" protocol=TCP localport=8080 remoteip=localsubnet profile=private,domain -> 0)x",
};

using SilentInstall = Installed;

TEST_F(SilentInstall, RunsTheServicesAndUninstallLeavesNothing) {
  ASSERT_EQ(install(QUORV_SETUP_EXE), 0);

  for (const char* file : {"server.exe", "quorv-service.exe", "quorv-chat.exe", "quorv-updater.exe",
                           "quorv-web.exe", "uninstall.exe", "README.md", "LICENSE.txt"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix.drive(kInstallDir) / file)) << file;
  }
  const std::string entry = regQuery(kUninstallKey);
  EXPECT_NE(entry.find("DisplayVersion    REG_SZ    " QUORV_VERSION), std::string::npos) << entry;
  EXPECT_NE(
      entry.find(R"(QuietUninstallString    REG_SZ    "C:\Program Files\QUORV\uninstall.exe" /S)"),
      std::string::npos)
      << entry;
  for (const char* link : {"QUORV Chat.lnk", "QUORV server log.lnk", "Uninstall.lnk"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix.drive(kStartMenu) / link)) << link;
  }
  const std::string browserLink =
      readFile(prefix.drive(kStartMenu) / "QUORV chat in the browser.url");
  EXPECT_NE(browserLink.find("[InternetShortcut]"), std::string::npos) << browserLink;
  EXPECT_NE(browserLink.find("URL=http://localhost:8080/\r\n"), std::string::npos) << browserLink;

  // Wine's sc has no `qc`: the account is read where `sc qc` reads it.
  ASSERT_TRUE(prefix.waitForServiceState("RUNNING", 30s));
  EXPECT_NE(regQuery(kServiceKey).find(R"(ObjectName    REG_SZ    NT AUTHORITY\LocalService)"),
            std::string::npos);

  std::string name;
  ASSERT_TRUE(clientIsNamed(&name));
  // The web page, its own service run by the same host, healthy while the server runs.
  ASSERT_TRUE(prefix.waitForServiceState("RUNNING", 30s, "quorv-web"));
  EXPECT_NE(regQuery(kWebServiceKey).find(R"(ObjectName    REG_SZ    NT AUTHORITY\LocalService)"),
            std::string::npos);
  EXPECT_EQ(webGet("/healthz"), std::make_pair(200, std::string("ok\n")));

  UdpSocket answers;
  ASSERT_TRUE(answers.bind("127.0.0.1", 9001).ok());
  UdpSocket asker;
  ASSERT_TRUE(asker.bind("127.0.0.1", 0).ok());
  ASSERT_TRUE(asker.sendTo("127.0.0.1", 9000, "DISCOVER").ok());
  std::optional<Datagram> answer = answers.receive(10s);
  ASSERT_TRUE(answer.has_value()) << "no answer to DISCOVER";
  EXPECT_EQ(answer->payload, "127.0.0.1");

  // The server's console lines in the log, each after a time stamp.
  EXPECT_TRUE(
      pollUntil([&] { return logLines("[SYSTEM]" + name + " joined QUORV server") == 1; }, 10s))
      << log();
  EXPECT_EQ(logLines("Z QUORV server running on port 8000"), 1) << log();

  const std::string asked = readFile(prefix.drive(kInstallDir) / "install.log");
  for (const char* line : kAskedFor) {
    EXPECT_NE(asked.find(std::string(line) + "\r\n"), std::string::npos) << line << "\nin:\n"
                                                                         << asked;
  }

  // The Add/Remove entry goes last: only then is everything else gone too.
  ASSERT_TRUE(uninstall());
  EXPECT_FALSE(fs::exists(prefix.drive(kInstallDir))) << "left behind in Program Files\\QUORV";
  EXPECT_FALSE(fs::exists(prefix.drive("ProgramData/QUORV")));
  EXPECT_FALSE(fs::exists(prefix.drive(kStartMenu)));
  EXPECT_EQ(regQuery(kServiceKey), "");
  EXPECT_EQ(regQuery(kWebServiceKey), "");
  EXPECT_EQ(prefix.serviceState(), "");
  EXPECT_EQ(prefix.serviceState(nullptr, "quorv-web"), "");
  EXPECT_TRUE(prefix.processes("\\server.exe").empty());
  EXPECT_TRUE(prefix.processes("\\quorv-web.exe").empty());
}

}  // namespace
