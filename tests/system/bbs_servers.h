// A test BBS built from real servers on loopback ports: Debian's telnet
// server (inetutils telnetd, one per connection under socat) and OpenSSH's
// sshd, both with their login replaced by tests/system/bbs/bbs.sh. The script
// asks the caller's name, takes the first free node, shows a menu and runs
// tvxdoor on standard input and output with a drop file for its node. The
// door's directory (settings, master file) is shared by every node. The
// servers and every caller's session still running are stopped by bbs_stop
// (and by the guard's destructor), so a failing test leaves nothing behind.
// Only key login succeeds over SSH: a password login would need a system
// account with a password, which tests must not create.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace bbstest {

namespace fs = std::filesystem;

struct bbs_options {
  bool telnet = true, ssh = true;
  std::string drop = "DOOR32.SYS";  // the drop file the door is given: DOOR32.SYS or DOOR.SYS
  int minutes = 60;                 // each caller's time left
  // Tests of the connection itself: this program runs instead of the BBS
  // script (no nodes then), and sshd offers password login too (it always
  // fails: no test account has a password).
  std::string login;
  bool offer_password = false;
  // The server's own SFTP for every session instead of the BBS (sshfs mounts).
  bool sftp = false;
  // Files the menu's F sends by ZMODEM (lrzsz's sz), blank-separated paths.
  std::string files;
};

struct bbs_host {
  fs::path dir;        // the scratch directory of this BBS
  fs::path door_dir;   // TVXDOOR.CFG, master.tvx, share.tvx, rankings: shared by the nodes
  fs::path nodes_dir;  // node<N>/ per node: DOOR32.SYS, DOOR.SYS, door.log, caller, door.status
  int telnet_port = 0, ssh_port = 0;
  std::string ssh_user;   // the user the tests log in as (the current user)
  fs::path ssh_key;       // the caller's private key (no passphrase); its public half is authorised
  std::string host_key;   // the server's public host key: "ssh-ed25519 AAAA..."
  pid_t telnet_pid = -1, ssh_pid = -1;
  std::string error;      // why bbs_start failed
  bbs_options options;
};

// A loopback port nobody listens on right now (another process may still
// take it first); -1 when none could be had.
int free_port();
// Stops a child started in a process group of its own, and its whole group
// (bounded: SIGTERM, then SIGKILL); *pid becomes -1.
void stop_group(pid_t* pid);

// Makes `dir` (emptied first) and starts the servers asked for, each on a
// free loopback port; false with h->error when one cannot be started.
bool bbs_start(const fs::path& dir, const bbs_options& o, bbs_host* h);
// The doors the BBS starts from now on roll their dice from `seed` (the
// door's test setting), so a test plans its moves.
void bbs_set_dice_seed(const bbs_host& h, int seed);

// Stops the servers, then every session still on a node (its door gets a
// hang-up first, as from a lost connection). Bounded; safe to call twice.
void bbs_stop(bbs_host* h);

// Restarts sshd on the same port with a newly generated host key.
bool bbs_new_host_key(bbs_host* h);

// A known_hosts line for the server's current host key.
std::string known_hosts_line(const bbs_host& h);

fs::path node_dir(const bbs_host& h, int node);
// A caller is on the node (from his name prompt until he has logged off).
bool node_busy(const bbs_host& h, int node);
// Waits until no caller is on any node; false when one still is at the bound.
bool wait_nodes_idle(const bbs_host& h, int ms);
// Waits until the door runs on the node (its pid file is there).
bool wait_door_running(const bbs_host& h, int node, int ms);

// Cuts the node's connection on the server's side: kills the server process
// that holds the caller's pseudo-terminal (telnetd, or sshd's session), so
// the BBS script and the door see the hang-up a lost connection gives.
bool cut_line(const bbs_host& h, int node);

// The door's standard error on the node (its log), and its exit statuses,
// one line per run.
std::string door_log(const bbs_host& h, int node);
std::string door_statuses(const bbs_host& h, int node);

// Stops the BBS when the test ends, however it ends.
struct bbs_guard {
  bbs_host* h;
  ~bbs_guard() { bbs_stop(h); }
};

}  // namespace bbstest
