// Reaching a BBS over the network: the address forms, a TCP connection
// with a bounded time-out, telnet (through the shared codec) or SSH
// (through libssh, with the known-hosts check and key or password login),
// and the keeper: a process of its own that owns the network session for
// the whole visit and gives the programs a plain 8-bit line ("fd:N") that
// survives their replacing each other. The end of the network session is a
// hang-up on that line; closing the line everywhere ends the session.
#pragma once
#include <sys/types.h>

#include <string>

namespace terminal {

enum conn_kind { CONN_TELNET, CONN_SSH };
constexpr int CONN_KINDS = 2;
struct conn_address {
  conn_kind kind = CONN_TELNET;
  std::string user, host;   // user: given, else for SSH $USER (the account's name without it)
  int port = 23;
};

// "telnet://host:port", "ssh://user@host:port", "host[:port]" (telnet),
// "[v6 address]:port", or with an explicit scheme word:
// parse_address("ssh", "user@host:port"). false with a sentence in *error.
bool parse_address(const std::string& text, conn_address* out, std::string* error);
bool parse_address(const std::string& scheme, const std::string& rest, conn_address* out, std::string* error);

struct conn_prompts {                                 // the caller's answers, asked in the window
  std::string (*ask_secret)(const char* prompt);      // password; empty = cancel. never logged
  bool (*ask_yes_no)(const char* question);           // e.g. trust a new host key
  void (*tell)(const char* message);                  // e.g. "host key changed" warning
};

// Connects (bounded time-out: 15 s, or TVX_CONNECT_TIMEOUT_MS), negotiates
// or logs in, then forks the keeper and returns the descriptor (a
// SOCK_STREAM socketpair end, not close-on-exec) of the plain 8-bit line to
// it, which programs open as "fd:N". -1 with *error a clear sentence
// ("Unknown host x", "Connection refused by x:23", "Connection to x timed
// out", "Host key of x has changed ...").
//
// SSH reads the user's keys, known_hosts and config from $HOME/.ssh (the
// account's home without HOME); a new host key is recorded there once the
// caller trusts it.
int conn_open(const conn_address& a, const conn_prompts& p, std::string* error);

// The keeper started by the last successful conn_open (tests watch it end).
pid_t conn_last_keeper();

}  // namespace terminal
