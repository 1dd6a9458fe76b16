// Reaching a BBS: the TCP connection, telnet and SSH, the keeper (the
// address forms are in address.cpp).
//
// [SECTION] libssh, loaded for SSH sessions only
// [SECTION] the TCP connection
// [SECTION] SSH: host key and login
// [SECTION] the keeper: moving bytes between the network and the line
// [SECTION] starting the keeper
// [SECTION] conn_open
#include "terminal/connect.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/telnet.h"
#include "platform/clock.h"
#include "platform/text_size.h"

namespace terminal {

namespace {

pid_t g_last_keeper = -1;   // the keeper of the last conn_open; only for conn_last_keeper
// SSH sessions handed to a keeper. This process keeps its copies untouched
// for good: freeing one would close or reuse what the keeper now owns.
// (Held from the heap, so no destructor at exit lets go of them either.)
std::vector<ssh_session>* g_handed_over = new std::vector<ssh_session>;

// ---- [SECTION] libssh, loaded for SSH sessions only ----

// Linked with the program, libssh would map OpenSSL and Kerberos (and run
// OpenSSL's set-up) in every visit, telnet ones too: over 2 MB resident in
// the terminal and again in the keeper. Its calls go through this table,
// filled by load_libssh when an SSH session starts.
#define TVX_LIBSSH_CALLS(X) \
  X(ssh_get_error) X(ssh_options_set) X(ssh_channel_poll) X(ssh_userauth_kbdint) X(ssh_key_type_to_char) \
  X(ssh_key_type) X(ssh_get_poll_flags) X(ssh_free) X(ssh_disconnect) X(ssh_channel_window_size) \
  X(ssh_channel_free) X(ssh_userauth_publickey_auto) X(ssh_userauth_password) X(ssh_userauth_none) \
  X(ssh_userauth_list) X(ssh_userauth_kbdint_setanswer) X(ssh_userauth_kbdint_getprompt) \
  X(ssh_userauth_kbdint_getnprompts) X(ssh_string_free_char) X(ssh_session_update_known_hosts) \
  X(ssh_session_is_known_server) X(ssh_new) X(ssh_key_free) X(ssh_get_server_publickey) \
  X(ssh_get_publickey_hash) X(ssh_get_fingerprint_hash) X(ssh_connect) X(ssh_clean_pubkey_hash) \
  X(ssh_channel_write) X(ssh_channel_send_eof) X(ssh_channel_request_shell) X(ssh_channel_request_pty_size) \
  X(ssh_channel_read_nonblocking) X(ssh_channel_open_session) X(ssh_channel_new) X(ssh_channel_is_open) \
  X(ssh_channel_is_eof) X(ssh_channel_close) X(ssh_blocking_flush)

struct libssh_calls {
#define TVX_LIBSSH_MEMBER(name) decltype(&::name) name = nullptr;
  TVX_LIBSSH_CALLS(TVX_LIBSSH_MEMBER)
#undef TVX_LIBSSH_MEMBER
};
libssh_calls lib;

bool load_libssh(std::string* error) {
  static bool loaded = false;
  if (loaded) return true;
  void* h = dlopen("libssh.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    *error = std::string("SSH is not available: ") + dlerror();
    return false;
  }
  libssh_calls found;
  const char* missing = nullptr;
#define TVX_LIBSSH_LOAD(name)                                              \
  found.name = reinterpret_cast<decltype(&::name)>(dlsym(h, #name));       \
  if (!found.name && !missing) missing = #name;
  TVX_LIBSSH_CALLS(TVX_LIBSSH_LOAD)
#undef TVX_LIBSSH_LOAD
  if (missing) {
    *error = std::string("SSH is not available: libssh lacks ") + missing;
    dlclose(h);
    return false;
  }
  lib = found;
  loaded = true;  // kept loaded: the keeper's session lives in it
  return true;
}

// ---- [SECTION] the TCP connection ----

int timeout_ms() {
  if (const char* t = std::getenv("TVX_CONNECT_TIMEOUT_MS"); t && *t) {
    long v = std::strtol(t, nullptr, 10);
    if (v >= 1 && v <= 600000) return static_cast<int>(v);
  }
  return 15000;
}

int64_t now_ms() { return platform::clock_real_ms(); }

std::string host_port(const conn_address& a) { return a.host + ":" + std::to_string(a.port); }

// Looks the name up within the time left; a lookup still running at the
// bound is abandoned (its request is left to the resolver, never freed).
addrinfo* resolve(const conn_address& a, int64_t deadline, std::string* error) {
  struct request {
    std::string name, service;
    addrinfo hints{};
    gaicb cb{};
  };
  request* r = new request;
  r->name = a.host;
  r->service = std::to_string(a.port);
  r->hints.ai_family = AF_UNSPEC;
  r->hints.ai_socktype = SOCK_STREAM;
  r->cb.ar_name = r->name.c_str();
  r->cb.ar_service = r->service.c_str();
  r->cb.ar_request = &r->hints;
  gaicb* list[1] = {&r->cb};
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
    delete r;
    *error = "Cannot look up " + a.host;
    return nullptr;
  }
  while (gai_error(&r->cb) == EAI_INPROGRESS) {
    int64_t left = deadline - now_ms();
    if (left <= 0) {
      if (gai_cancel(&r->cb) == EAI_CANCELED) delete r;
      *error = "Connection to " + a.host + " timed out";
      return nullptr;
    }
    timespec ts{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
    const gaicb* wait_list[1] = {&r->cb};
    gai_suspend(wait_list, 1, &ts);
  }
  int rc = gai_error(&r->cb);
  addrinfo* res = r->cb.ar_result;
  delete r;
  if (rc != 0) {
    if (rc == EAI_NONAME || rc == EAI_FAIL || rc == EAI_AGAIN || rc == EAI_NODATA || rc == EAI_ADDRFAMILY)
      *error = "Unknown host " + a.host;
    else
      *error = "Cannot look up " + a.host + ": " + gai_strerror(rc);
    return nullptr;
  }
  return res;
}

// A connected, non-blocking socket, or -1 with the reason.
int tcp_connect(const conn_address& a, int64_t deadline, std::string* error) {
  addrinfo* res = resolve(a, deadline, error);
  if (!res) return -1;
  int fd = -1, last_errno = 0;
  bool timed_out = false;
  for (addrinfo* ai = res; ai && fd < 0; ai = ai->ai_next) {
    int s = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (s < 0) {
      last_errno = errno;
      continue;
    }
    int rc = connect(s, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      int64_t left = deadline - now_ms();
      pollfd p = {s, POLLOUT, 0};
      int n = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
      while (n < 0 && errno == EINTR) {
        left = deadline - now_ms();
        n = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
      }
      if (n == 0) {
        timed_out = true;
        close(s);
        continue;
      }
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
      rc = err == 0 ? 0 : -1;
      errno = err;
    }
    if (rc != 0) {
      last_errno = errno;
      close(s);
      continue;
    }
    fd = s;
  }
  freeaddrinfo(res);
  if (fd >= 0) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);   // keys go out as typed
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);   // a dead peer ends the visit in time
    return fd;
  }
  if (last_errno == ECONNREFUSED) *error = "Connection refused by " + host_port(a);
  else if (timed_out || last_errno == ETIMEDOUT) *error = "Connection to " + a.host + " timed out";
  else *error = "Cannot reach " + host_port(a) + ": " + std::strerror(last_errno);
  return -1;
}

// ---- [SECTION] SSH: host key and login ----

void wipe(std::string* s) {
  if (!s->empty()) explicit_bzero(s->data(), s->size());
  s->clear();
}

std::string ssh_where(const conn_address& a) { return a.port == 22 ? a.host : host_port(a); }

// The known-hosts check: a known key goes on, a new one is trusted only
// when the caller says so (and then recorded), a changed one is refused.
bool check_host_key(ssh_session s, const conn_address& a, const conn_prompts& p, std::string* error) {
  std::string where = ssh_where(a);
  ssh_known_hosts_e state = lib.ssh_session_is_known_server(s);
  if (state == SSH_KNOWN_HOSTS_OK) return true;
  if (state == SSH_KNOWN_HOSTS_CHANGED || state == SSH_KNOWN_HOSTS_OTHER) {
    std::string warning = "WARNING: the host key of " + where +
                          " has changed! Someone may be listening in, or the host was set up anew. "
                          "Not connected. If the change is expected, remove the host's line from "
                          "~/.ssh/known_hosts.";
    if (p.tell) p.tell(warning.c_str());
    *error = "Host key of " + where + " has changed; not connected";
    return false;
  }
  if (state == SSH_KNOWN_HOSTS_ERROR) {
    *error = "Cannot check the host key of " + where + ": " + lib.ssh_get_error(s);
    return false;
  }
  ssh_key key = nullptr;
  if (lib.ssh_get_server_publickey(s, &key) != SSH_OK) {
    *error = "No host key from " + where;
    return false;
  }
  unsigned char* hash = nullptr;
  size_t hash_len = 0;
  std::string fingerprint = "(unknown)";
  if (lib.ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hash_len) == 0) {
    if (char* f = lib.ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hash_len)) {
      fingerprint = f;
      lib.ssh_string_free_char(f);
    }
    lib.ssh_clean_pubkey_hash(&hash);
  }
  std::string type = lib.ssh_key_type_to_char(lib.ssh_key_type(key)) ? lib.ssh_key_type_to_char(lib.ssh_key_type(key)) : "";
  lib.ssh_key_free(key);
  std::string question = "The host " + where + " is not known. Its key fingerprint is " + fingerprint +
                         (type.empty() ? "" : " (" + type + ")") + ". Trust it and go on?";
  if (!p.ask_yes_no || !p.ask_yes_no(question.c_str())) {
    *error = "Host key of " + where + " not trusted; not connected";
    return false;
  }
  if (lib.ssh_session_update_known_hosts(s) != SSH_OK) {
    // Trusted for this visit; the caller is told it will be asked again.
    std::string note = "The host key of " + where + " could not be recorded: " + lib.ssh_get_error(s);
    if (p.tell) p.tell(note.c_str());
  }
  return true;
}

bool ask(const conn_prompts& p, const char* prompt, std::string* answer) {
  *answer = p.ask_secret ? p.ask_secret(prompt) : std::string();
  return !answer->empty();
}

// Keys first (the agent and the user's default keys), then a password or
// the server's questions. A typed secret lives only for the one call.
bool login(ssh_session s, const conn_address& a, const conn_prompts& p, std::string* error) {
  std::string who = a.user + "@" + ssh_where(a);
  int rc = lib.ssh_userauth_none(s, nullptr);
  if (rc == SSH_AUTH_SUCCESS) return true;
  if (rc == SSH_AUTH_ERROR) {
    *error = "SSH login to " + ssh_where(a) + " failed: " + lib.ssh_get_error(s);
    return false;
  }
  int methods = lib.ssh_userauth_list(s, nullptr);
  if (methods & SSH_AUTH_METHOD_PUBLICKEY) {
    rc = lib.ssh_userauth_publickey_auto(s, nullptr, nullptr);
    if (rc == SSH_AUTH_SUCCESS) return true;
    if (rc == SSH_AUTH_ERROR) {
      *error = "SSH login to " + ssh_where(a) + " failed: " + lib.ssh_get_error(s);
      return false;
    }
  }
  for (int attempt = 0; attempt < 3; attempt++) {
    std::string secret;
    if (methods & SSH_AUTH_METHOD_PASSWORD) {
      std::string prompt = "Password for " + who + ":";
      if (!ask(p, prompt.c_str(), &secret)) {
        *error = "Login to " + ssh_where(a) + " cancelled";
        return false;
      }
      rc = lib.ssh_userauth_password(s, nullptr, secret.c_str());
      wipe(&secret);
    } else if (methods & SSH_AUTH_METHOD_INTERACTIVE) {
      rc = lib.ssh_userauth_kbdint(s, nullptr, nullptr);
      for (int rounds = 0; rc == SSH_AUTH_INFO && rounds < 8; rounds++) {
        int n = lib.ssh_userauth_kbdint_getnprompts(s);
        for (int i = 0; i < n; i++) {
          char echo = 0;
          const char* q = lib.ssh_userauth_kbdint_getprompt(s, static_cast<unsigned>(i), &echo);
          std::string prompt = std::string(q && *q ? q : "Password:") + " (" + who + ")";
          if (!ask(p, prompt.c_str(), &secret)) {
            *error = "Login to " + ssh_where(a) + " cancelled";
            return false;
          }
          lib.ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(i), secret.c_str());
          wipe(&secret);
        }
        rc = lib.ssh_userauth_kbdint(s, nullptr, nullptr);
      }
    } else {
      break;
    }
    if (rc == SSH_AUTH_SUCCESS) return true;
    if (rc == SSH_AUTH_ERROR) break;
    if (p.tell) p.tell(("Login as " + who + " refused.").c_str());
  }
  *error = "Login to " + ssh_where(a) + " as " + a.user + " failed";
  return false;
}

// Sets up the session on the connected socket through to a shell on a
// pseudo-terminal; the session is freed here on failure.
bool ssh_start(int fd, const conn_address& a, const conn_prompts& p, int limit_ms, ssh_session* out_s,
               ssh_channel* out_ch, std::string* error) {
  ssh_session s = lib.ssh_new();
  if (!s) {
    *error = "Cannot start SSH";
    return false;
  }
  long secs = limit_ms / 1000, usecs = (limit_ms % 1000) * 1000L;
  unsigned port = static_cast<unsigned>(a.port);
  socket_t sock = fd;
  lib.ssh_options_set(s, SSH_OPTIONS_HOST, a.host.c_str());
  lib.ssh_options_set(s, SSH_OPTIONS_PORT, &port);
  if (!a.user.empty()) lib.ssh_options_set(s, SSH_OPTIONS_USER, a.user.c_str());
  // libssh takes the account's home; HOME wins, as for the ssh command.
  if (const char* home = std::getenv("HOME"); home && *home) {
    std::string dir = std::string(home) + "/.ssh";
    lib.ssh_options_set(s, SSH_OPTIONS_SSH_DIR, dir.c_str());
  }
  lib.ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &secs);
  lib.ssh_options_set(s, SSH_OPTIONS_TIMEOUT_USEC, &usecs);
  lib.ssh_options_set(s, SSH_OPTIONS_FD, &sock);
  std::string where = ssh_where(a);
  ssh_channel ch = nullptr;
  bool ok = false;
  if (lib.ssh_connect(s) != SSH_OK) {
    *error = "SSH connection to " + where + " failed: " + lib.ssh_get_error(s);
  } else if (check_host_key(s, a, p, error) && login(s, a, p, error)) {
    ch = lib.ssh_channel_new(s);
    if (!ch || lib.ssh_channel_open_session(ch) != SSH_OK)
      *error = "SSH session with " + where + " refused: " + lib.ssh_get_error(s);
    else if (lib.ssh_channel_request_pty_size(ch, "ansi", platform::TEXT_COLS, platform::TEXT_ROWS) != SSH_OK)
      *error = "No terminal from " + where + ": " + lib.ssh_get_error(s);
    else if (lib.ssh_channel_request_shell(ch) != SSH_OK)
      *error = "No shell from " + where + ": " + lib.ssh_get_error(s);
    else
      ok = true;
  }
  if (!ok) {
    if (ch) lib.ssh_channel_free(ch);
    lib.ssh_disconnect(s);
    lib.ssh_free(s);   // closes the socket it was given
    return false;
  }
  *out_s = s;
  *out_ch = ch;
  return true;
}

// ---- [SECTION] the keeper ----

constexpr size_t k_buffer_cap = 64 * 1024;   // per direction; reading stops while it is full

struct byte_queue {
  std::vector<uint8_t> b;
  size_t at = 0;
  size_t size() const { return b.size() - at; }
  const uint8_t* data() const { return b.data() + at; }
  void add(const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }
  void drop(size_t n) {
    at += n;
    if (at == b.size()) {
      b.clear();
      at = 0;
    } else if (at > k_buffer_cap) {
      b.erase(b.begin(), b.begin() + static_cast<long>(at));
      at = 0;
    }
  }
};

struct keeper_t;

// One kind of network session, as the keeper drives it. The keeper's loop
// is the same for every kind; what differs is here (the shape of
// platform/display_backend.h). A kind is one more table below.
struct transport_ops {
  // Sets up the session on the connected socket k->net (telnet's codec,
  // SSH's handshake and login); false with *error.
  bool (*open)(keeper_t* k, const conn_address& a, const conn_prompts& p, int limit_ms, std::string* error);
  void (*greet)(keeper_t* k);                                  // what goes out before anything comes in
  void (*flush)(keeper_t* k);                                  // to_net out as far as it goes now; never waits
  void (*read)(keeper_t* k);                                   // what the network has now into to_line
  void (*from_line)(keeper_t* k, const uint8_t* p, size_t n);  // the programs' bytes onto to_net
  // Bytes the session holds already, which no poll of the socket would show.
  bool (*holds_more)(keeper_t* k);
  short (*net_events)(keeper_t* k);  // what the loop waits for on the socket
  bool poll_error_ends;              // POLLERR on the socket ends the session
  void (*wait_drain)(keeper_t* k);   // one bounded wait while the last bytes go out
  void (*close)(keeper_t* k);        // ends the session and frees it
  // In the parent once the keeper was started (or not): what of the
  // session the parent lets go of.
  void (*hand_over)(keeper_t* k, bool started);
};

// What the keeper owns: the network end and the keeper's end of the line.
struct keeper_t {
  const transport_ops* ops = nullptr;
  int net = -1;                 // the socket (for SSH libssh's)
  int line = -1;
  ssh_session ssh = nullptr;
  ssh_channel ch = nullptr;
  lnk::telnet_t tn;
  byte_queue to_net, to_line;
  bool net_done = false;        // the BBS ended the session
  bool line_done = false;       // every holder of the line has closed it
};

// ---- telnet: the shared codec over the socket ----

bool telnet_open(keeper_t* k, const conn_address&, const conn_prompts&, int, std::string*) {
  lnk::telnet_init(&k->tn, lnk::TELNET_CLIENT);
  return true;
}

void telnet_greet(keeper_t* k) {
  uint8_t offers[lnk::TELNET_REPLY_SLOTS * lnk::TELNET_REPLY_BYTES];
  k->to_net.add(offers, lnk::telnet_take_reply(&k->tn, offers, sizeof offers));
}

void telnet_flush(keeper_t* k) {
  while (!k->net_done && k->to_net.size() > 0) {
    ssize_t n = send(k->net, k->to_net.data(), k->to_net.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      k->to_net.drop(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    k->net_done = true;
    return;
  }
}

void telnet_read(keeper_t* k) {
  uint8_t buf[8192], data[8192];
  while (!k->net_done && k->to_line.size() < k_buffer_cap) {
    ssize_t n = recv(k->net, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      k->net_done = true;
      return;
    }
    size_t d = lnk::telnet_decode(&k->tn, buf, static_cast<size_t>(n), data);
    k->to_line.add(data, d);
    size_t r = lnk::telnet_take_reply(&k->tn, buf, sizeof buf);
    k->to_net.add(buf, r);
    if (n < static_cast<ssize_t>(sizeof buf)) return;  // all there was: the next poll tells of more
  }
}

void telnet_from_line(keeper_t* k, const uint8_t* p, size_t n) {
  uint8_t wire[8192 * lnk::TELNET_ENCODE_MAX];
  while (n > 0) {
    size_t part = std::min<size_t>(n, 8192);
    k->to_net.add(wire, lnk::telnet_encode(&k->tn, p, part, wire));
    p += part;
    n -= part;
  }
}

bool telnet_holds_more(keeper_t*) { return false; }

short telnet_net_events(keeper_t* k) {
  short e = 0;
  if (k->to_line.size() < k_buffer_cap) e |= POLLIN;
  if (k->to_net.size() > 0) e |= POLLOUT;
  return e;
}

void telnet_wait_drain(keeper_t* k) {
  pollfd p = {k->net, POLLOUT, 0};
  poll(&p, 1, 50);
}

void telnet_close(keeper_t* k) {
  shutdown(k->net, SHUT_RDWR);
  close(k->net);
}

void telnet_hand_over(keeper_t* k, bool) { close(k->net); }  // the keeper has its own copy

// ---- SSH: libssh's session and channel over the socket ----

bool ssh_open(keeper_t* k, const conn_address& a, const conn_prompts& p, int limit_ms, std::string* error) {
  if (!load_libssh(error)) return false;
  return ssh_start(k->net, a, p, limit_ms, &k->ssh, &k->ch, error);
}

void ssh_greet(keeper_t*) {}

void ssh_flush(keeper_t* k) {
  while (!k->net_done && k->to_net.size() > 0) {
    // Never more than the peer's window: the write then never waits.
    uint32_t window = lib.ssh_channel_window_size(k->ch);
    size_t n = std::min<size_t>({k->to_net.size(), window, 32768});
    if (n == 0) break;
    int w = lib.ssh_channel_write(k->ch, k->to_net.data(), static_cast<uint32_t>(n));
    if (w <= 0) {
      if (w < 0) k->net_done = true;
      break;
    }
    k->to_net.drop(static_cast<size_t>(w));
  }
  // libssh keeps what the socket did not take; it goes on when the socket can take more.
  if (!k->net_done && (lib.ssh_get_poll_flags(k->ssh) & SSH_WRITE_PENDING))
    if (lib.ssh_blocking_flush(k->ssh, 0) == SSH_ERROR) k->net_done = true;
}

void ssh_read(keeper_t* k) {
  uint8_t buf[8192];
  while (!k->net_done && k->to_line.size() < k_buffer_cap) {
    int got = 0;
    for (int err = 0; err <= 1; err++) {
      int n = lib.ssh_channel_read_nonblocking(k->ch, buf, sizeof buf, err);
      if (n > 0) {
        k->to_line.add(buf, static_cast<size_t>(n));
        got += n;
      } else if (n < 0 && (err == 0 || n != SSH_EOF)) {
        k->net_done = true;   // the end of the session, or a broken one
        return;
      }
    }
    if (got == 0) {
      if (lib.ssh_channel_is_eof(k->ch) || !lib.ssh_channel_is_open(k->ch)) k->net_done = true;
      return;
    }
  }
}

void ssh_from_line(keeper_t* k, const uint8_t* p, size_t n) { k->to_net.add(p, n); }

// A write or flush may have taken packets in (data, the end, a window
// opening): what libssh holds already would never wake the poll.
bool ssh_holds_more(keeper_t* k) {
  if (k->net_done) return false;
  // Each look may take in packets for the other stream, so stdout is looked at again last.
  if (k->to_line.size() < k_buffer_cap &&
      (lib.ssh_channel_poll(k->ch, 0) != 0 || lib.ssh_channel_poll(k->ch, 1) > 0 || lib.ssh_channel_poll(k->ch, 0) != 0))
    return true;
  return k->to_net.size() > 0 && lib.ssh_channel_window_size(k->ch) > 0;
}

short ssh_net_events(keeper_t* k) {
  short e = 0;
  if (k->to_line.size() < k_buffer_cap) e |= POLLIN;
  // A write waiting for the peer's window wakes on the packet that opens it.
  if (k->to_net.size() > 0) e |= POLLIN;
  if (lib.ssh_get_poll_flags(k->ssh) & SSH_WRITE_PENDING) e |= POLLOUT;
  return e;
}

void ssh_wait_drain(keeper_t* k) {
  pollfd p = {k->net, POLLIN, 0};
  poll(&p, 1, 50);
  ssh_read(k);  // window adjustments arrive as packets
}

void ssh_free_session(keeper_t* k) {
  lib.ssh_channel_free(k->ch);
  lib.ssh_disconnect(k->ssh);
  lib.ssh_free(k->ssh);  // closes the socket
}

void ssh_close(keeper_t* k) {
  if (!k->net_done) {
    lib.ssh_channel_send_eof(k->ch);
    lib.ssh_channel_close(k->ch);
  }
  ssh_free_session(k);
}

void ssh_hand_over(keeper_t* k, bool started) {
  if (!started) {
    ssh_free_session(k);
    return;
  }
  // The session now belongs to the keeper: the parent only drops its copy
  // of the socket and never touches (or frees) the libssh session again.
  close(k->net);
  g_handed_over->push_back(k->ssh);
}

const transport_ops k_telnet_ops = {
    .open = telnet_open,
    .greet = telnet_greet,
    .flush = telnet_flush,
    .read = telnet_read,
    .from_line = telnet_from_line,
    .holds_more = telnet_holds_more,
    .net_events = telnet_net_events,
    .poll_error_ends = true,
    .wait_drain = telnet_wait_drain,
    .close = telnet_close,
    .hand_over = telnet_hand_over,
};
const transport_ops k_ssh_ops = {
    .open = ssh_open,
    .greet = ssh_greet,
    .flush = ssh_flush,
    .read = ssh_read,
    .from_line = ssh_from_line,
    .holds_more = ssh_holds_more,
    .net_events = ssh_net_events,
    .poll_error_ends = false,  // libssh notices a broken socket itself, on its next read or write
    .wait_drain = ssh_wait_drain,
    .close = ssh_close,
    .hand_over = ssh_hand_over,
};

// By conn_kind.
const transport_ops* const k_transports[] = {&k_telnet_ops, &k_ssh_ops};
static_assert(sizeof k_transports / sizeof k_transports[0] == CONN_KINDS, "a transport for each kind");

// ---- the keeper's loop, the same for every kind ----

// Writes what waits for the line; false when the line is gone.
bool flush_line(keeper_t* k) {
  while (k->to_line.size() > 0) {
    ssize_t n = send(k->line, k->to_line.data(), k->to_line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      k->to_line.drop(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

// Takes what the programs wrote, while the network's queue has room.
void read_line(keeper_t* k) {
  uint8_t buf[8192];
  while (!k->line_done && k->to_net.size() < k_buffer_cap) {
    ssize_t n = recv(k->line, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      k->line_done = true;
      return;
    }
    if (k->net_done) continue;   // nowhere to go; read on to see the line close
    k->ops->from_line(k, buf, static_cast<size_t>(n));
    if (n < static_cast<ssize_t>(sizeof buf)) return;  // all there was: the next poll tells of more
  }
}

void end_network(keeper_t* k) {
  // What the programs wrote last (a good-bye) still goes out, within a bound.
  int64_t end = now_ms() + 2000;
  while (!k->net_done && k->to_net.size() > 0 && now_ms() < end) {
    k->ops->flush(k);
    if (k->to_net.size() == 0) break;
    k->ops->wait_drain(k);
  }
  k->ops->close(k);
}

// The keeper's life: blocks in poll until either side has something, moves
// it on, and ends when either side ends.
void keeper_run(keeper_t* k) {
  const transport_ops* t = k->ops;
  t->greet(k);
  bool line_ready = true;  // the line is read when the poll says it has something (or has closed)
  for (;;) {
    t->read(k);
    if (line_ready) read_line(k);
    t->flush(k);
    if (!flush_line(k)) k->line_done = true;
    if (k->line_done) break;
    if (k->net_done && k->to_line.size() == 0) break;
    if (t->holds_more(k)) continue;
    pollfd fds[2];
    int n = 0;
    short net_events = k->net_done ? 0 : t->net_events(k);
    int net_slot = -1;
    if (net_events) {
      net_slot = n;
      fds[n++] = {k->net, net_events, 0};
    }
    short line_events = 0;
    if (k->to_net.size() < k_buffer_cap) line_events |= POLLIN;
    if (k->to_line.size() > 0) line_events |= POLLOUT;
    fds[n++] = {k->line, line_events, 0};
    int rc = poll(fds, static_cast<nfds_t>(n), -1);
    if (rc < 0 && errno != EINTR) break;
    line_ready = rc < 0 || (fds[n - 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    if (net_slot >= 0 && (fds[net_slot].revents & (POLLERR | POLLNVAL)) && t->poll_error_ends) k->net_done = true;
    if (fds[n - 1].revents & (POLLERR | POLLNVAL)) k->line_done = true;
    if ((fds[n - 1].revents & POLLHUP) && !(line_events & POLLIN)) k->line_done = true;
  }
  end_network(k);
  shutdown(k->line, SHUT_RDWR);   // the programs see the hang-up
  close(k->line);
}

// ---- [SECTION] starting the keeper ----

// Closes every descriptor of the process but the ones kept.
void close_all_but(int a, int b) {
  int lo = std::min(a, b), hi = std::max(a, b);
  if (lo > 3) close_range(3, static_cast<unsigned>(lo - 1), 0);
  if (hi > lo + 1) close_range(static_cast<unsigned>(lo + 1), static_cast<unsigned>(hi - 1), 0);
  close_range(static_cast<unsigned>(hi + 1), ~0U, 0);
}

// Forks the keeper (twice, so no zombie is left to the program) and returns
// the programs' end of the line, or -1.
int start_keeper(keeper_t* k, std::string* error) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    *error = std::string("Cannot make the line: ") + std::strerror(errno);
    return -1;
  }
  int pid_pipe[2];
  if (pipe2(pid_pipe, O_CLOEXEC) != 0) {
    close(sv[0]);
    close(sv[1]);
    *error = std::string("Cannot start the connection keeper: ") + std::strerror(errno);
    return -1;
  }
  pid_t middle = fork();
  if (middle < 0) {
    close(sv[0]);
    close(sv[1]);
    close(pid_pipe[0]);
    close(pid_pipe[1]);
    *error = std::string("Cannot start the connection keeper: ") + std::strerror(errno);
    return -1;
  }
  if (middle == 0) {
    setsid();   // out of the terminal's session: its Ctrl-C and hang-up are not ours
    pid_t keeper = fork();
    if (keeper == 0) {
      signal(SIGINT, SIG_IGN);
      signal(SIGHUP, SIG_IGN);
      signal(SIGQUIT, SIG_IGN);
      signal(SIGTSTP, SIG_IGN);
      signal(SIGPIPE, SIG_IGN);
      signal(SIGCHLD, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (chdir("/") != 0) {
        // stays where it is; nothing depends on it
      }
      int null = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
      }
      k->line = sv[1];
      close_all_but(k->net, k->line);
      fcntl(k->line, F_SETFL, fcntl(k->line, F_GETFL) | O_NONBLOCK);
      keeper_run(k);
      _exit(0);
    }
    ssize_t w = write(pid_pipe[1], &keeper, sizeof keeper);
    (void)w;
    _exit(keeper > 0 ? 0 : 1);
  }
  close(pid_pipe[1]);
  close(sv[1]);
  int st = 0;
  while (waitpid(middle, &st, 0) < 0 && errno == EINTR) {
  }
  pid_t keeper = -1;
  if (read(pid_pipe[0], &keeper, sizeof keeper) != sizeof keeper) keeper = -1;
  close(pid_pipe[0]);
  if (keeper <= 0) {
    close(sv[0]);
    *error = "Cannot start the connection keeper";
    return -1;
  }
  g_last_keeper = keeper;
  // The programs' end is inherited across exec.
  fcntl(sv[0], F_SETFD, 0);
  return sv[0];
}

}  // namespace

// ---- [SECTION] conn_open ----

int conn_open(const conn_address& a, const conn_prompts& p, std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  int limit = timeout_ms();
  int64_t deadline = now_ms() + limit;
  int fd = tcp_connect(a, deadline, error);
  if (fd < 0) return -1;
  keeper_t* k = new keeper_t;   // the keeper's copy lives on in the child; the parent's is freed below
  k->ops = k_transports[a.kind];
  k->net = fd;
  if (!k->ops->open(k, a, p, limit, error)) {
    delete k;
    return -1;
  }
  int line = start_keeper(k, error);
  k->ops->hand_over(k, line >= 0);
  delete k;
  return line;
}

pid_t conn_last_keeper() { return g_last_keeper; }

}  // namespace terminal
