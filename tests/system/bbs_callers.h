// Scripted callers for the test BBS, below the caller's own programs: a
// minimal telnet client on a loopback socket (binary both ways, the server's
// echo, go-ahead suppressed, every other option refused) and OpenSSH's ssh
// client with the test key, driven through a socket pair. Both give the plain
// bytes of the session; the link's frames can be spoken over them. Every
// wait has a bound.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bbs_servers.h"

namespace bbstest {

struct raw_caller {
  int fd = -1;           // the socket (telnet) or our end of the socket pair to ssh
  bool telnet = false;
  pid_t ssh = -1;        // the ssh client, when this is an SSH call
  std::string seen;      // every byte of the session received, telnet commands taken out
  std::string wire;      // every byte as it came off the socket
  bool closed = false;   // the other end closed the session
  int tn_state = 0;      // telnet receiver: data, IAC, command + option, sub-negotiation
  uint8_t tn_cmd = 0;
  bool binary_in = false, binary_out = false;  // agreed by the server
  bool tn_will[256] = {}, tn_do[256] = {};     // options answered: each once, so no answer starts a loop

  raw_caller() = default;
  raw_caller(const raw_caller&) = delete;
  raw_caller& operator=(const raw_caller&) = delete;
  ~raw_caller();

  // The telnet server of `h`; true when connected.
  bool dial_telnet(const bbs_host& h);
  // The SSH server of `h` as h.ssh_user with h.ssh_key, checking the host
  // key against `known_hosts` (a file; StrictHostKeyChecking yes).
  bool dial_ssh(const bbs_host& h, const fs::path& known_hosts);

  // Reads what arrives within `ms`; false when nothing did.
  bool read_some(int ms);
  // Reads until `want` appears in `seen` after `from`; its position, or npos at the bound.
  size_t expect(const std::string& want, int ms = 10000, size_t from = 0);
  // Reads until the session ends; false at the bound.
  bool wait_closed(int ms = 10000);
  void send(const std::string& bytes);  // 0xFF doubled on telnet
  void hang_up();                       // closes our end (and ends ssh)

  // ---- the link, once the door has answered "  <" with "." ----
  size_t pos = 0;  // how far `seen` has been taken as link characters
  int link_byte(int ms = 10000);
  bool request(uint8_t code, const std::vector<uint8_t>& data = {});
  std::vector<uint8_t> reply(uint8_t* code_out = nullptr);
};

// Logs in through the menu: waits for the name prompt, gives `name`, waits
// for the menu. False when a step did not come within the bound.
bool log_in(raw_caller* c, const std::string& name);
// From the menu into the door: "D", then the door's greeting.
bool open_door(raw_caller* c);

extern const char* const kGreetingEnd;  // the greeting's last line, CR LF included
extern const char* const kMenuPrompt;

}  // namespace bbstest
