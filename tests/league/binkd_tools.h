// The loopback and mailer-directory pieces that the league's binkd tests
// and the league turn benchmark share: free addresses and ports, a
// listener's check, the packets in a directory, and each BBS's binkd.cfg
// and league setting. No test framework here.
#pragma once
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/league_config.h"
#include "league/exchange.h"

namespace leaguetest {

const char* const BINKD = "/usr/sbin/binkd";

inline bool can_bind(const char* ip, int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip, &a.sin_addr);
  bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

inline bool can_connect(const char* ip, int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip, &a.sin_addr);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

inline std::vector<std::string> files_in(const std::string& dir, const char* suffix = ".TVP") {
  std::vector<std::string> r;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && strcasecmp(n.c_str() + n.size() - 4, suffix) == 0) r.push_back(n);
    }
    closedir(d);
  }
  std::sort(r.begin(), r.end());
  return r;
}

// One BBS tree of the three: its binkd listens on ip:port, its door's
// files are in dir(), binkd's own beside them under root.
struct bbs {
  std::string name, addr, ip, root;  // root ends without "/"
  int port = 0;
  pid_t pid = -1;
  bool bso = false;  // hands its packets over by flow file, else by filebox
  std::string dir() const { return root + "/bbs/"; }
  std::string cfg() const { return root + "/binkd.cfg"; }
};

inline std::string box_of(const bbs& k) {
  league::ftn_addr a;
  league::parse_addr(k.addr, &a);
  return league::box_name(a);
}

inline std::string password(int member) { return "s3cret-" + std::to_string(member); }

// BBS i's binkd.cfg (b[0] is the hub; binkd's exec runs BINDIR/tvxdoor /i
// on each packet received), its fileboxes made.
inline std::string binkd_cfg(const bbs b[3], int i, const std::string& bin_dir, int loglevel) {
  const bbs& x = b[i];
  std::string c = "domain fidonet " + x.root + "/out 21\naddress " + x.addr + "@fidonet\nsysname \"" + x.name +
                  "\"\nsysop \"Sysop\"\nlocation \"Loopback\"\nnodeinfo 115200,TCP,BINKP\niport " +
                  std::to_string(x.port) + "\nbindaddr " + x.ip + "\ninbound " + x.root + "/in\ninbound-nonsecure " +
                  x.root + "/insec\ntemp-inbound " + x.root + "/tmp\nlog " + x.root + "/binkd.log\nloglevel " +
                  std::to_string(loglevel) + "\nconlog 0\npid-file " + x.root + "/binkd.pid\ntry 0\nexec \"cd " +
                  x.dir() + " && " + bin_dir + "/tvxdoor /i\" *.tvp *.TVP\n";
  auto node = [&](int k, int pw) {
    std::string box = x.root + "/box/" + box_of(b[k]);
    mkdir(box.c_str(), 0770);
    return "node " + b[k].addr + "@fidonet " + b[k].ip + ":" + std::to_string(b[k].port) + " " + password(pw) +
           (x.bso ? std::string("\n") : " - " + box + "\n");
  };
  if (i == 0) return c + node(1, 1) + node(2, 2);
  return c + node(0, i);
}

// BBS i's league setting, beside its door's files.
inline config::league_config league_setting(const bbs b[3], int i) {
  const bbs& x = b[i];
  config::league_config lc;
  lc.name = "Loopback League";
  lc.id = 7;
  lc.hub = b[0].addr;
  lc.address = x.addr;
  lc.inbound = x.root + "/in";
  lc.unsecure = x.root + "/insec";
  if (x.bso) lc.outbound = x.root + "/out";
  else lc.filebox = x.root + "/box";
  if (i == 0) lc.members = {b[1].addr, b[2].addr};
  return lc;
}

}  // namespace leaguetest
