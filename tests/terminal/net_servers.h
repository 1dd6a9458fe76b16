// Real network servers for the connection tests, started on free loopback
// ports and stopped by the tests: Debian's telnet server (inetutils telnetd,
// one per connection under socat) and OpenSSH's sshd (a test configuration,
// a host key made for the run, one authorised caller key), each running a
// given command instead of a login. Every wait is bounded; stop_server ends
// the server and every process it started.
#pragma once
#include <sys/types.h>

#include <string>

namespace nettest {

struct server {
  pid_t pid = -1;          // the listener (socat or sshd), leader of its process group
  int port = 0;
  std::string dir;         // the scratch directory it was started in
  std::string log;         // its standard error
  std::string host_key;    // sshd: the public host key line "ssh-ed25519 AAAA..."
  std::string client_key;  // sshd: the authorised caller's private key file
  std::string command;     // what runs instead of a login
};

// A new empty scratch directory (/tmp/tvx-<tag>-<pid>-<n>).
std::string scratch_dir(const char* tag);
// Writes an executable /bin/sh script; returns its path.
std::string write_script(const std::string& dir, const std::string& name, const std::string& body);

// telnetd for each connection to 127.0.0.1:port, running `command` (a
// program path, no arguments) on its pseudo-terminal instead of login.
bool start_telnetd(const std::string& dir, const std::string& command, server* s, std::string* error);

// sshd on 127.0.0.1:port for the current user, key login with s->client_key
// (password login is offered too, and fails: tests never create an account
// with a password), ForceCommand `command`.
bool start_sshd(const std::string& dir, const std::string& command, server* s, std::string* error);

// A key pair made now: returns the public key line, the private key in path.
std::string make_key(const std::string& path);

// Ends the server and every process under it; bounded; safe to call twice.
void stop_server(server* s);

// Makes dir/home (and dir/home/.ssh, with the caller key of ssh when given)
// for a test to use as HOME; returns its path.
std::string caller_home(const std::string& dir, const server* ssh_with_key);

struct server_guard {
  server* s;
  ~server_guard() { stop_server(s); }
};

}  // namespace nettest
