#include "bbs_servers.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "config/door_config.h"
#include "tests/game/program_run.h"

namespace bbstest {

namespace {

constexpr int kStartBoundMs = 5000;  // a server is listening within a few milliseconds

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

using gametest::read_all;

// Reads the file back, so a write that failed or came out short is reported here and not later as
// a server that will not start.
bool write_text(const fs::path& p, const std::string& text) {
  gametest::write_all(p, text);
  return read_all(p) == text;
}

// A program in a process group of its own (its children stay in it, so one
// signal reaches them all), its output into `log`.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& log) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The group's id becomes the child's pid, which is why stop_group can reach the whole group with
  // the negated pid.
  setpgid(0, 0);
  int null = open("/dev/null", O_RDWR);
  // Appending lets several runs share a log: both ssh-keygen calls of bbs_start write to
  // keygen.log, and its text goes into the error message.
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  dup2(null, 0);
  dup2(out, 1);
  dup2(out, 2);
  // A server that kept the test's sockets would hold a caller's connection open after the test had
  // closed it.
  for (int fd = 3; fd < 1024; fd++) close(fd);
  // The sessions must not inherit the test's headless settings or scripts.
  unsetenv("TVX_SCRIPT");
  unsetenv("TVX_SCRIPT_POS");
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // execv does not search PATH, so argv[0] has to be a full path. When it cannot be executed the
  // child exits with 127.
  execv(args[0], args.data());
  _exit(127);
}

// Waits for a child; -1 when it is still running at the bound (it is killed then).
int run(const std::vector<std::string>& argv, const fs::path& log, int bound_ms = 10000) {
  pid_t pid = spawn(argv, log);
  if (pid < 0) return -1;
  int64_t end = now_ms() + bound_ms;
  int st = 0;
  // Polls every 2 ms so the bound can be kept. Besides the timeout, a failed fork and a child
  // ended by a signal also give -1, so a caller need only compare with 0.
  while (waitpid(pid, &st, WNOHANG) != pid) {
    if (now_ms() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    usleep(2000);
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Starts a server until its log says it listens; another port when the
// chosen one was taken meanwhile.
bool start_server(const std::string& what, const fs::path& log, const char* listening,
                  bool (*prepare)(bbs_host*, int port), bbs_host* h, pid_t* pid_out, int* port_out,
                  std::vector<std::string> (*argv_of)(const bbs_host&)) {
  for (int attempt = 0; attempt < 8; attempt++) {
    int port = free_port();
    // prepare stores the port in *h and writes the server's files; argv_of reads *h afterwards, so
    // this order has to stay.
    if (port <= 0 || !prepare(h, port)) continue;
    std::error_code ec;
    // A log left by an earlier attempt could already hold the listening text and make a server
    // look up that is not.
    fs::remove(log, ec);
    pid_t pid = spawn(argv_of(*h), log);
    if (pid < 0) break;
    int64_t end = now_ms() + kStartBoundMs;
    bool up = false, ended = false;
    while (!up && !ended && now_ms() < end) {
      // The log is read instead of trying a connection, because a connection would open a session
      // on the BBS.
      up = read_all(log).find(listening) != std::string::npos;
      if (!up) {
        // This also reaps a server that ended, for instance because its port was taken. stop_group
        // is then skipped below, as the pid may belong to someone else by now.
        ended = waitpid(pid, nullptr, WNOHANG) == pid;
        usleep(2000);
      }
    }
    if (up) {
      *pid_out = pid;
      *port_out = port;
      return true;
    }
    if (!ended) stop_group(&pid);
  }
  h->error = what + " did not start: " + read_all(log);
  return false;
}

// Single quotes suffice for the BBS directories, since bbs_start refuses those containing a quote,
// a blank or a backslash.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

fs::path script_path() { return fs::path(TVX_SOURCE_DIR) / "tests/system/bbs/bbs.sh"; }

std::string login_command(const bbs_host& h) {
  // A login command given in the options replaces the BBS script for telnet and SSH alike.
  if (!h.options.login.empty()) return h.options.login;
  return "/bin/sh " + script_path().string() + " " + (h.dir / "bbs.conf").string();
}

bool prepare_telnet(bbs_host* h, int) {
  // telnetd splits its login command at blanks; socat's EXEC runs a program
  // without a shell: a launcher keeps the quoting in one place.
  fs::path launcher = h->dir / "telnetd.sh";
  bool ok = write_text(launcher, "#!/bin/sh\nexec /usr/sbin/telnetd -h -E \"" + login_command(*h) + "\"\n");
  // socat executes the launcher directly, so the file needs its execute permission.
  chmod(launcher.c_str(), 0755);
  return ok;
}

std::vector<std::string> telnet_argv(const bbs_host& h) {
  // The doubled -d raises socat's logging to the level that includes the "listening on" line
  // start_server waits for. fork serves each connection in a child; nofork hands the socket itself
  // to the launcher, with no copying process in between.
  return {"/usr/bin/socat", "-d", "-d",
          "TCP-LISTEN:" + std::to_string(h.telnet_port) + ",bind=127.0.0.1,reuseaddr,fork",
          "EXEC:" + (h.dir / "telnetd.sh").string() + ",nofork"};
}

bool prepare_ssh(bbs_host* h, int port) {
  std::ostringstream c;
  c << "ListenAddress 127.0.0.1\n"
    << "Port " << port << "\n"
    << "HostKey " << (h->dir / "ssh_host_key").string() << "\n"
    << "PidFile " << (h->dir / "sshd.pid").string() << "\n"
    << "AuthorizedKeysFile " << (h->dir / "authorized_keys").string() << "\n"
    << (h->options.sftp ? "Subsystem sftp internal-sftp\nForceCommand internal-sftp\n"
                          : "ForceCommand " + login_command(*h) + "\n")
    << "PermitRootLogin yes\n"
    << "StrictModes no\nUsePAM no\nKbdInteractiveAuthentication no\n"
    << "PasswordAuthentication " << (h->options.offer_password ? "yes" : "no") << "\n"
    << "PubkeyAuthentication yes\nPrintMotd no\nPrintLastLog no\nUseDNS no\n"
    << "X11Forwarding no\nAllowTcpForwarding no\nAllowAgentForwarding no\nPermitTunnel no\n"
    << "MaxStartups 100\nLoginGraceTime 30\n";
  return write_text(h->dir / "sshd_config", c.str());
}

std::vector<std::string> ssh_argv(const bbs_host& h) {
  // -D keeps sshd in the foreground, so the spawned pid stays the server's own; -e sends its log
  // to standard error and so into the file that is watched.
  return {"/usr/sbin/sshd", "-D", "-e", "-f", (h.dir / "sshd_config").string()};
}

bool new_host_key(bbs_host* h) {
  fs::path key = h->dir / "ssh_host_key";
  std::error_code ec;
  // ssh-keygen asks before overwriting a key, and with standard input on /dev/null it would get no
  // answer.
  fs::remove(key, ec);
  fs::remove(key.string() + ".pub", ec);
  if (run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "tvx-test-host", "-f", key.string()},
          h->dir / "keygen.log") != 0)
    return false;
  std::string pub = read_all(key.string() + ".pub");
  // The public file holds type, key and a comment. Only the first two are kept, the form
  // known_hosts_line needs after the host.
  std::istringstream words(pub);
  std::string type, blob;
  words >> type >> blob;
  h->host_key = type + " " + blob;
  return !blob.empty();
}

bool start_sshd(bbs_host* h) {
  // Run as root, sshd wants its privilege-separation directory, which the
  // system's service would create at boot.
  if (geteuid() == 0) mkdir("/run/sshd", 0755);
  // The lambda captures nothing, so it converts to the plain function pointer start_server takes.
  auto prepare = [](bbs_host* hh, int port) {
    hh->ssh_port = port;
    return prepare_ssh(hh, port);
  };
  return start_server("sshd", h->dir / "sshd.log", "Server listening on", prepare, h, &h->ssh_pid, &h->ssh_port,
                      ssh_argv);
}

pid_t pid_in(const fs::path& file) {
  std::istringstream in(read_all(file));
  long pid = 0;
  in >> pid;
  // A missing or empty file leaves 0 and gives -1. Refusing everything below 2 keeps kill() from
  // being aimed at process 1 or at a whole group.
  return pid > 1 ? static_cast<pid_t>(pid) : -1;
}

// Looks at nodes 1 to 32; a session on a higher number would go unnoticed by bbs_stop and
// wait_nodes_idle.
std::vector<int> busy_nodes(const bbs_host& h) {
  std::vector<int> out;
  for (int n = 1; n <= 32; n++)
    if (node_busy(h, n)) out.push_back(n);
  return out;
}

}  // namespace

// A loopback port nobody listens on right now. Another process may take it
// before the server binds it: the server then fails to start and the caller
// tries another port.
int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  // The port stays 0 in the zeroed address, which asks the kernel to choose one; getsockname then
  // tells which. The socket never listens, so closing it frees the port at once.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

void stop_group(pid_t* pid) {
  // Negating these would hit the wrong target: -1 becomes process 1, and 0 means the test's own
  // group. Since *pid is set to -1 at the end, stopping twice does nothing.
  if (*pid <= 0) return;
  kill(-*pid, SIGTERM);
  // The leader gets three seconds to end after SIGTERM. Only the leader is this process's child,
  // so only it is waited for.
  int64_t end = now_ms() + 3000;
  while (waitpid(*pid, nullptr, WNOHANG) != *pid) {
    if (now_ms() > end) {
      kill(-*pid, SIGKILL);
      waitpid(*pid, nullptr, 0);
      break;
    }
    usleep(2000);
  }
  // The group's other members (telnetd per connection) go as well.
  kill(-*pid, SIGKILL);
  *pid = -1;
}

bool bbs_start(const fs::path& dir, const bbs_options& o, bbs_host* h) {
  *h = bbs_host{};
  h->options = o;
  h->dir = fs::absolute(dir);
  h->door_dir = h->dir / "door";
  h->nodes_dir = h->dir / "nodes";
  for (const fs::path& p : {h->dir, h->door_dir, h->nodes_dir}) {
    if (p.string().find_first_of(" '\"\\") != std::string::npos) {
      h->error = "the BBS directory must be a plain path: " + p.string();
      return false;
    }
  }
  std::error_code ec;
  fs::remove_all(h->dir, ec);
  fs::create_directories(h->door_dir);
  fs::create_directories(h->nodes_dir);
  if (!config::write_door_config((h->door_dir / config::DOOR_CONFIG_NAME).string(),
                                 config::door_defaults(config::DOOR_SERVICE))) {
    h->error = "cannot write the door's settings";
    return false;
  }
  std::ostringstream conf;
  conf << "DOOR_DIR=" << quoted(h->door_dir) << "\n"
       << "TVXDOOR=" << quoted(fs::path(TVX_BIN_DIR) / "tvxdoor") << "\n"
       << "NODES=" << quoted(h->nodes_dir) << "\n"
       << "DROP=" << (o.drop == "DOOR.SYS" ? "DOOR.SYS" : "DOOR32.SYS") << "\n"
       << "MINUTES=" << o.minutes << "\n"
       << "FILES='" << o.files << "'\n";
  write_text(h->dir / "bbs.conf", conf.str());

  if (o.telnet) {
    auto prepare = [](bbs_host* hh, int port) {
      hh->telnet_port = port;
      return prepare_telnet(hh, port);
    };
    if (!start_server("socat/telnetd", h->dir / "telnet.log", "listening on", prepare, h, &h->telnet_pid,
                      &h->telnet_port, telnet_argv)) {
      bbs_stop(h);
      return false;
    }
  }
  if (o.ssh) {
    const passwd* pw = getpwuid(geteuid());
    h->ssh_user = pw ? pw->pw_name : "";
    h->ssh_key = h->dir / "caller_key";
    if (h->ssh_user.empty() || !new_host_key(h) ||
        run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "tvx-test-caller", "-f",
             h->ssh_key.string()},
            h->dir / "keygen.log") != 0) {
      h->error = "ssh-keygen failed: " + read_all(h->dir / "keygen.log");
      bbs_stop(h);
      return false;
    }
    fs::copy_file(h->ssh_key.string() + ".pub", h->dir / "authorized_keys", fs::copy_options::overwrite_existing);
    if (!start_sshd(h)) {
      bbs_stop(h);
      return false;
    }
  }
  return true;
}

void bbs_set_dice_seed(const bbs_host& h, int seed) {
  // A later assignment wins when the BBS reads its settings.
  std::ofstream conf(h.dir / "bbs.conf", std::ios::app);
  conf << "DICE_SEED=" << seed << "\n";
  std::ofstream(h.door_dir / "TVXDICE.TST");  // the sysop's leave for test dice
}

// Gives the running SSH server a new identity. Since the port is kept where possible, a
// known_hosts line made earlier still matches the address but no longer the key.
bool bbs_new_host_key(bbs_host* h) {
  stop_group(&h->ssh_pid);
  if (!new_host_key(h)) return false;
  // The same port again: the listener is gone, and nobody else binds a
  // port in the short moment in between as a rule; when one does, another port.
  int port = h->ssh_port;
  fs::path log = h->dir / "sshd.log";
  std::error_code ec;
  fs::remove(log, ec);
  pid_t pid = spawn(ssh_argv(*h), log);
  int64_t end = now_ms() + kStartBoundMs;
  while (now_ms() < end) {
    if (read_all(log).find("Server listening on") != std::string::npos) {
      h->ssh_pid = pid;
      h->ssh_port = port;
      return true;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    usleep(2000);
  }
  // A result of 0 means the server still runs but did not report in time. One already reaped in
  // the loop gives -1 here and must not be signalled.
  if (waitpid(pid, nullptr, WNOHANG) == 0) stop_group(&pid);
  return start_sshd(h);
}

// Goes from mild to hard: stop the servers, cut the sessions still marked busy, give them five
// seconds to clear their marks, then kill the door, the script and the server of each node left.
void bbs_stop(bbs_host* h) {
  stop_group(&h->telnet_pid);
  stop_group(&h->ssh_pid);
  // An empty path means bbs_start never got as far as setting up a BBS, so there are no nodes to
  // look at.
  if (h->nodes_dir.empty()) return;
  // With telnetd gone its callers' lines hang up; an SSH session lives in a
  // process of its own: cut it the same way.
  for (int n : busy_nodes(*h)) cut_line(*h, n);
  if (wait_nodes_idle(*h, 5000)) return;
  for (int n : busy_nodes(*h)) {
    for (const char* f : {"door.pid", "bbs.pid", "server.pid"}) {
      pid_t pid = pid_in(node_dir(*h, n) / f);
      if (pid > 0) kill(pid, SIGKILL);
    }
  }
}

std::string known_hosts_line(const bbs_host& h) {
  // OpenSSH writes a host on a port other than 22 in this bracketed form.
  return "[127.0.0.1]:" + std::to_string(h.ssh_port) + " " + h.host_key + "\n";
}

fs::path node_dir(const bbs_host& h, int node) { return h.nodes_dir / ("node" + std::to_string(node)); }

bool node_busy(const bbs_host& h, int node) {
  std::error_code ec;
  return fs::exists(h.nodes_dir / ("node" + std::to_string(node) + ".busy"), ec);
}

bool wait_nodes_idle(const bbs_host& h, int ms) {
  int64_t end = now_ms() + ms;
  for (;;) {
    // The nodes are looked at before the time, so even a bound of 0 gives one honest answer.
    if (busy_nodes(h).empty()) return true;
    if (now_ms() > end) return false;
    usleep(5000);
  }
}

bool wait_door_running(const bbs_host& h, int node, int ms) {
  int64_t end = now_ms() + ms;
  std::error_code ec;
  while (!fs::exists(node_dir(h, node) / "door.pid", ec)) {
    if (now_ms() > end) return false;
    usleep(5000);
  }
  return true;
}

bool cut_line(const bbs_host& h, int node) {
  pid_t server = pid_in(node_dir(h, node) / "server.pid");
  // The pid file may outlast its session, and the number may then belong to another process; the
  // busy mark is what shows that the session is still there.
  if (server <= 0 || !node_busy(h, node)) return false;
  // SIGKILL gives the server no chance to say goodbye, so to the session it looks like a line that
  // dropped.
  return kill(server, SIGKILL) == 0;
}

std::string door_log(const bbs_host& h, int node) { return read_all(node_dir(h, node) / "door.log"); }

std::string door_statuses(const bbs_host& h, int node) { return read_all(node_dir(h, node) / "door.status"); }

}  // namespace bbstest
