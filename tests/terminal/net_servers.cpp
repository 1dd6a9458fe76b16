/*
 * Runs throwaway telnet and SSH servers on loopback ports and takes them down again with the
 * processes they started. Each start function first writes its scripts, keys or configuration into
 * the given directory, then hands a pair of function pointers to one shared loop. That loop picks
 * a port, spawns the program and polls the kernel's socket table until the port is listening. The
 * filled server struct carries the pid from there to stop_server, which works from it alone.
 */
#include "tests/terminal/net_servers.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace nettest {

namespace fs = std::filesystem;

namespace {

// Steady clock, so a change of the wall clock can't stretch or cut the deadlines below.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A file that can't be opened reads as empty text; descendants relies on this when a process
// vanishes during its scan.
std::string read_text(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_text(const std::string& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// A program in a process group of its own, standard error into log.
pid_t spawn(const std::vector<std::string>& argv, const std::string& log) {
  pid_t pid = fork();
  // The parent leaves here, as does a failed fork with -1; only the child goes on.
  if (pid != 0) return pid;
  // The group's id is the child's own pid, so kill(-pid) reaches the program and those of its
  // children that stay in the group.
  setpgid(0, 0);
  int null = open("/dev/null", O_RDWR);
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  dup2(null, 0);
  dup2(out, 1);
  dup2(out, 2);
  // Drops every inherited descriptor, including null and out, which live on as 0 to 2. Otherwise
  // the server could hold the test's sockets or pipes open.
  close_range(3, ~0U, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  // Reached only when execv fails. _exit keeps the child from running exit handlers and flushing
  // buffers copied from the parent.
  _exit(127);
}

// Runs a program to its end (bounded); its exit status, -1 when killed at the bound.
int run(const std::vector<std::string>& argv, const std::string& log) {
  pid_t pid = spawn(argv, log);
  if (pid < 0) return -1;
  int64_t end = now_ms() + 20000;
  int st = 0;
  while (waitpid(pid, &st, WNOHANG) != pid) {
    if (now_ms() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    usleep(2000);
  }
  // A program ended by a signal also gives -1, as does a failed fork above.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A loopback port nobody listens on now; the server may still lose it to
// another process, and is then started again on another.
int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = -1;
  // The port was left zero, so bind lets the kernel choose one and getsockname tells which.
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

// Someone listens on 127.0.0.1:port (read off the kernel's table, so no
// probe connection reaches the server).
bool listening(int port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  char want[32];
  // The table shows the address as a hexadecimal word in little-endian order, then the port: 8080
  // is looked up as 0100007F:1F90.
  std::snprintf(want, sizeof want, "0100007F:%04X", port);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string sl, local, remote, state;
    f >> sl >> local >> remote >> state;
    // State 0A is LISTEN; connections on the same port have other states and don't count.
    if (local == want && state == "0A") return true;
  }
  return false;
}

// Every process whose parent chain leads to root.
std::vector<pid_t> descendants(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> all;   // pid, parent
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      std::string stat = read_text("/proc/" + std::string(e->d_name) + "/stat");
      // The command name stands in parentheses and may itself hold spaces or a ')', so the fields
      // are counted from the last one.
      size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      int ppid = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2) all.push_back({pid, ppid});
    }
    closedir(d);
  }
  std::vector<pid_t> out = {root};
  // out grows while it is walked, hence the index. With root 10 and the pairs (11, 10) and (12,
  // 11), the first round adds 11 and the second adds 12.
  for (size_t i = 0; i < out.size(); i++)
    for (auto& [pid, parent] : all)
      if (parent == out[i]) out.push_back(pid);
  out.erase(out.begin());
  return out;
}

// Starts argv until it listens on its port; another port when it could not.
bool start_listening(server* s, std::vector<std::string> (*argv_of)(const server&, int port),
                     bool (*prepare)(server*, int port), const char* what, std::string* error) {
  s->log = s->dir + "/" + what + ".log";
  for (int attempt = 0; attempt < 8; attempt++) {
    int port = free_port();
    // prepare runs again for each attempt because the configuration it writes names the port;
    // telnet passes none.
    if (port <= 0 || (prepare && !prepare(s, port))) continue;
    std::error_code ec;
    // spawn appends to the log, so it is removed first and the error text shows the last attempt
    // only.
    fs::remove(s->log, ec);
    pid_t pid = spawn(argv_of(*s, port), s->log);
    if (pid < 0) break;
    int64_t end = now_ms() + 5000;
    bool up = false, ended = false;
    while (!up && !ended && now_ms() < end) {
      up = listening(port);
      if (!up) {
        // This also reaps a server that ended early, so its pid must not be signalled or waited
        // for afterwards; ended guards that below.
        ended = waitpid(pid, nullptr, WNOHANG) == pid;
        usleep(2000);
      }
    }
    if (up) {
      s->pid = pid;
      s->port = port;
      return true;
    }
    if (!ended) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  *error = std::string(what) + " did not start: " + read_text(s->log);
  return false;
}

// socat forks for each connection, and nofork lets the script take over that process with the
// socket as its standard input and output.
std::vector<std::string> telnet_argv(const server& s, int port) {
  return {"/usr/bin/socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
          "EXEC:" + s.dir + "/telnetd.sh,nofork"};
}

// The port is ignored here since prepare_ssh has put it in the file. -D keeps sshd in the
// foreground, so the spawned pid stays the server's, and -e sends its messages to the log.
std::vector<std::string> ssh_argv(const server& s, int) {
  return {"/usr/sbin/sshd", "-D", "-e", "-f", s.dir + "/sshd_config"};
}

bool prepare_ssh(server* s, int port) {
  std::ostringstream c;
  c << "ListenAddress 127.0.0.1\nPort " << port << "\n"
    << "HostKey " << s->dir << "/host_key\n"
    << "PidFile " << s->dir << "/sshd.pid\n"
    << "AuthorizedKeysFile " << s->dir << "/authorized_keys\n"
    << "ForceCommand " << s->command << "\n"
    << (getuid() == 0 ? "PermitRootLogin yes\n" : "")
    << "StrictModes no\nUsePAM no\nPasswordAuthentication yes\nPermitEmptyPasswords no\n"
    << "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\nPrintMotd no\nPrintLastLog no\n"
    << "UseDNS no\nX11Forwarding no\nAllowTcpForwarding no\nAllowAgentForwarding no\n"
    << "MaxStartups 100\nLoginGraceTime 30\nLogLevel ERROR\n";
  return write_text(s->dir + "/sshd_config", c.str());
}

}  // namespace

std::string scratch_dir(const char* tag) {
  // The pid separates test processes running at once, the counter the calls within one; atomic, so
  // threads get different numbers too.
  static std::atomic<int> counter{0};
  std::string d = "/tmp/tvx-" + std::string(tag) + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  std::error_code ec;
  fs::remove_all(d, ec);
  fs::create_directories(d);
  return d;
}

std::string write_script(const std::string& dir, const std::string& name, const std::string& body) {
  std::string p = dir + "/" + name;
  write_text(p, "#!/bin/sh\n" + body);
  chmod(p.c_str(), 0755);
  return p;
}

std::string make_key(const std::string& path) {
  std::error_code ec;
  // ssh-keygen asks before overwriting a key, and its standard input is /dev/null here, so old
  // files go first.
  fs::remove(path, ec);
  fs::remove(path + ".pub", ec);
  if (run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "tvx-test", "-f", path},
          path + ".log") != 0)
    return "";
  std::string pub = read_text(path + ".pub");
  while (!pub.empty() && (pub.back() == '\n' || pub.back() == '\r')) pub.pop_back();
  // "type base64 comment" -> "type base64"
  size_t sp = pub.find(' ', pub.find(' ') + 1);
  return sp == std::string::npos ? pub : pub.substr(0, sp);
}

bool start_telnetd(const std::string& dir, const std::string& command, server* s, std::string* error) {
  *s = server{};
  s->dir = dir;
  s->command = command;
  // Written before the start because socat runs it for each connection; exec leaves no shell
  // between socat and telnetd.
  write_script(dir, "telnetd.sh", "exec /usr/sbin/telnetd -h -E " + command + "\n");
  return start_listening(s, telnet_argv, nullptr, "telnetd", error);
}

bool start_sshd(const std::string& dir, const std::string& command, server* s, std::string* error) {
  *s = server{};
  s->dir = dir;
  // host_key holds the public key's text, while client_key below holds the path of the private key
  // file.
  s->host_key = make_key(dir + "/host_key");
  std::string client = make_key(dir + "/client_key");
  if (s->host_key.empty() || client.empty()) {
    *error = "ssh-keygen failed";
    return false;
  }
  s->client_key = dir + "/client_key";
  write_text(dir + "/authorized_keys", client + "\n");
  s->command = command;
  return start_listening(s, ssh_argv, prepare_ssh, "sshd", error);
}

void stop_server(server* s) {
  // Also makes a second stop harmless, as pid is -1 by then; kill(-1) would signal every process
  // it may reach.
  if (s->pid <= 1) return;
  // Collected before the kill: once a parent dies its children get another parent and the chain is
  // lost. The list catches those that moved to a group of their own.
  std::vector<pid_t> under = descendants(s->pid);
  kill(-s->pid, SIGKILL);
  for (pid_t p : under) kill(p, SIGKILL);
  waitpid(s->pid, nullptr, 0);
  s->pid = -1;
}

std::string caller_home(const std::string& dir, const server* ssh_with_key) {
  std::string home = dir + "/home";
  fs::create_directories(home + "/.ssh");
  chmod((home + "/.ssh").c_str(), 0700);
  if (ssh_with_key) {
    std::error_code ec;
    fs::copy_file(ssh_with_key->client_key, home + "/.ssh/id_ed25519", fs::copy_options::overwrite_existing, ec);
    fs::copy_file(ssh_with_key->client_key + ".pub", home + "/.ssh/id_ed25519.pub",
                  fs::copy_options::overwrite_existing, ec);
    // The ssh client refuses a private key that others can read.
    chmod((home + "/.ssh/id_ed25519").c_str(), 0600);
  }
  return home;
}

}  // namespace nettest
