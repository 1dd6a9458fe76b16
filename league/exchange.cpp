// The exchange through the mailer's directories.
#include "league/exchange.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/rnd.h"
#include "league/standings.h"

namespace league {

// One directory under two names (a trailing slash, a link) is still one.
static bool same_dir(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  auto bare = [](std::string d) {
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
  };
  return bare(a) == bare(b);
}

bool settings_of(const config::league_config& c, settings* s, std::string* why) {
  settings r;
  if (c.id < 1 || c.id > 65535) return *why = "the league setting has no ID", false;
  r.league_id = static_cast<uint16_t>(c.id);
  if (!parse_addr(c.hub, &r.hub)) return *why = "the league setting's HUB is no FTN address", false;
  if (!parse_addr(c.address, &r.self)) return *why = "the league setting's ADDRESS is no FTN address", false;
  if (c.inbound.empty()) return *why = "the league setting names no INBOUND", false;
  // Packets in the unprotected inbound come from anyone: counted as secure, a
  // forged one would count.
  if (!c.unsecure.empty() && same_dir(c.inbound, c.unsecure))
    return *why = "the league setting's UNSECURE is its INBOUND; name binkd's unprotected inbound apart", false;
  if (c.outbound.empty() == c.filebox.empty())
    return *why = "the league setting needs one of OUTBOUND and FILEBOX", false;
  if (r.self == r.hub) {
    for (const std::string& m : c.members) {
      ftn_addr a;
      if (!parse_addr(m, &a)) return *why = "MEMBER " + m + " is no FTN address", false;
      if (a != r.self) r.members.push_back(a);
    }
  } else {
    r.members.push_back(r.hub);
  }
  *s = r;
  return true;
}

bool load_state(const std::string& dir, state* s) {
  std::string bytes, path = dir + STATE_NAME;
  if (!platform::read_file(path, &bytes)) return !platform::file_exists(path.c_str());
  return decode_state(bytes, s);
}

bool save_state(const std::string& dir, const state& s) {
  std::vector<std::pair<std::string, std::string>> f = {{dir + STATE_NAME, encode_state(s)}};
  return platform::write_files_durable(f) == 1;
}

static char hex(int v) { return "0123456789abcdef"[v & 15]; }
static std::string hex_of(unsigned v, int digits) {
  std::string s(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; i--, v >>= 4) s[static_cast<size_t>(i)] = hex(static_cast<int>(v));
  return s;
}

std::string bso_base(const ftn_addr& a) {
  std::string b = hex_of(a.net, 4) + hex_of(a.node, 4);
  if (a.point) b += ".pnt/" + hex_of(a.point, 8);
  return b;
}

std::string box_name(const ftn_addr& a) {
  return std::to_string(a.zone) + "." + std::to_string(a.net) + "." + std::to_string(a.node) + "." +
         std::to_string(a.point);
}

static bool make_dir(const std::string& path) { return mkdir(path.c_str(), 0770) == 0 || errno == EEXIST; }

static bool ends_tvp(const std::string& n) {
  if (n.size() < 5) return false;
  std::string e = n.substr(n.size() - 4);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e == ".tvp";
}

// The packet files of a directory, oldest first (then by name).
static std::vector<std::string> packets_in(const std::string& dir) {
  std::vector<std::pair<long long, std::string>> found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      struct stat st;
      if (!ends_tvp(n) || stat((dir + "/" + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      found.push_back({static_cast<long long>(st.st_mtime), n});
    }
    closedir(d);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& f : found) names.push_back(f.second);
  return names;
}

static std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

// A refused file goes where the sysop can look at it, never back into the run.
static void set_aside(const std::string& dir, const std::string& from, const std::string& name) {
  std::string bad = dir + SPOOL_DIR + "/bad";
  make_dir(dir + SPOOL_DIR);
  make_dir(bad);
  if (!platform::file_rename(from.c_str(), (bad + "/" + name).c_str())) platform::file_remove(from.c_str());
}

// Writes bytes as `path` whole: a temporary name the mailer does not send, then a rename.
static bool write_whole(const std::string& tmp_dir, const std::string& path, const std::string& bytes) {
  std::string tmp = tmp_dir + "/.tvxleag.tmp";
  int fd = platform::file_open_shared(tmp.c_str(), platform::OPEN_RW | platform::OPEN_CREATE | platform::OPEN_TRUNC);
  if (fd < 0) return false;
  bool ok = platform::file_write_at(fd, 0, bytes.data(), bytes.size()) && platform::file_sync(fd);
  ok = platform::file_close_checked(fd) && ok;
  if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
  platform::file_remove(tmp.c_str());
  return false;
}

// Lists every spooled packet of a link in its flow file, under the link's .bsy.
// False when the mailer holds the .bsy (the packets wait for the next run).
static bool hand_to_flow(const std::string& outbound, const std::string& spool, const ftn_addr& peer,
                         std::string* why) {
  std::string base = outbound + "/" + bso_base(peer);
  if (peer.point) make_dir(outbound + "/" + bso_base(ftn_addr{peer.zone, peer.net, peer.node, 0}) + ".pnt");
  std::string bsy = base + ".bsy", flo = base + ".flo";
  int b = open(bsy.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0660);
  if (b < 0) {
    if (errno != EEXIST) *why = "cannot take " + bsy + ": " + std::strerror(errno);
    return false;
  }
  std::string pid = std::to_string(getpid()) + "\n";
  if (write(b, pid.data(), pid.size()) < 0) { /* the pid is for the sysop's eyes only */
  }
  close(b);
  std::string listed;
  platform::read_file(flo, &listed);
  std::string add;
  for (const std::string& n : packets_in(spool)) {
    std::string line = "^" + absolute(spool + "/" + n);
    if (listed.find(line + "\n") == std::string::npos && listed.find(line + "\r\n") == std::string::npos)
      add += line + "\n";
  }
  bool ok = true;
  if (!add.empty()) {
    int fd = platform::file_open_append(flo.c_str());
    ok = fd >= 0 && platform::file_append(fd, add.data(), add.size());
    if (fd >= 0) ok = platform::file_close_checked(fd) && ok;
    if (!ok) *why = "cannot append to " + flo;
  }
  unlink(bsy.c_str());
  return ok;
}

// Import: what counted is deleted only once the state that holds it is
// saved, so its paths go into done; a packet refused is set aside.
static void import_packets(const std::string& dir, const config::league_config& c, state& s, exchange_report& rep,
                           std::vector<std::string>& done) {
  for (int pass = 0; pass < 2; pass++) {
    const std::string& in = pass == 0 ? c.inbound : c.unsecure;
    if (in.empty()) continue;
    for (const std::string& n : packets_in(in)) {
      std::string path = in + "/" + n, bytes;
      // No packet is longer: a bigger file is refused unread (its length is wrong) rather than held in memory.
      struct stat st;
      if (stat(path.c_str(), &st) != 0) continue;
      if (st.st_size > static_cast<off_t>(HEADER_SIZE + MAX_BODY)) bytes.assign(HEADER_SIZE + MAX_BODY + 1, '\0');
      else if (!platform::read_file(path, &bytes)) continue;
      if (receive(s, bytes, pass == 0, n)) {
        rep.imported++;
        done.push_back(path);
      } else {
        rep.refused++;
        set_aside(dir, path, n);
      }
    }
  }
}

// Export: each packet made is written into its link's spool (and into the
// file box when there is one); the links spooled for the mailer go to peers.
static void spool_packets(const config::league_config& c, state& s, const std::vector<made_packet>& made,
                          exchange_report& rep, const std::string& out_root, std::vector<ftn_addr>& peers) {
  for (const made_packet& m : made) {
    std::string name = packet_name(s.cfg.self, m.seq);
    std::string spool = out_root + "/" + box_name(m.to);
    make_dir(spool);
    bool ok;
    if (!c.filebox.empty()) {
      std::string box = c.filebox + "/" + box_name(m.to);
      make_dir(box);
      ok = write_whole(spool, box + "/" + name, m.bytes);
    } else {
      ok = write_whole(spool, spool + "/" + name, m.bytes);
      if (std::find(peers.begin(), peers.end(), m.to) == peers.end()) peers.push_back(m.to);
    }
    if (ok) rep.written++;
    else s.log.push_back("league: cannot write " + name + " for " + addr_text(m.to) + "; it is sent again when asked");
  }
}

// Flow files: every link with packets spooled and not yet listed (this run's and earlier runs' held back).
static void hand_spools_to_mailer(const config::league_config& c, state& s, exchange_report& rep,
                                  const std::string& out_root, std::vector<ftn_addr>& peers) {
  if (DIR* d = opendir(out_root.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      ftn_addr a;
      unsigned z, nt, nd, pt;
      if (std::sscanf(n.c_str(), "%u.%u.%u.%u", &z, &nt, &nd, &pt) != 4) continue;
      a = ftn_addr{static_cast<uint16_t>(z), static_cast<uint16_t>(nt), static_cast<uint16_t>(nd),
                   static_cast<uint16_t>(pt)};
      if (std::find(peers.begin(), peers.end(), a) == peers.end()) peers.push_back(a);
    }
    closedir(d);
  }
  for (const ftn_addr& p : peers) {
    std::string spool = out_root + "/" + box_name(p);
    if (packets_in(spool).empty()) continue;
    std::string err;
    if (!hand_to_flow(c.outbound, spool, p, &err)) {
      rep.waiting++;
      s.log.push_back(err.empty() ? "league: the mailer holds " + addr_text(p) +
                                        "'s flow file; the next run hands its packets over"
                                  : "league: " + err);
    }
  }
}

// The standings beside the BBS's own rankings, whenever the hub's list changed them.
static void write_standings(const std::string& dir, const config::league_config& c, state& s) {
  for (bool ansi : {false, true}) {
    std::string path = dir + (ansi ? STANDINGS_ANSI : STANDINGS_ASCII), old_text;
    std::string text = standings_text(c.name, s.standings, ansi);
    if (platform::read_file(path, &old_text) && old_text == text) continue;
    if (!platform::write_file_atomic(path, text.data(), text.size())) s.log.push_back("league: cannot write " + path);
  }
}

exchange_report run_exchange(const std::string& dir, const config::league_config& c, bool nightly_run, int64_t now,
                             void (*log)(const char* line), void (*between)(state& s, void* ctx), void* ctx) {
  exchange_report rep;
  auto say = [&](const std::string& line) {
    if (log) log(line.c_str());
  };
  state s;
  std::string why;
  if (!settings_of(c, &s.cfg, &why)) return rep.error = why, rep;
  std::string lock_path = dir + LOCK_NAME;
  int lock_fd = platform::file_open_shared(lock_path.c_str(), platform::OPEN_RW | platform::OPEN_CREATE);
  if (lock_fd < 0) return rep.error = platform::error_text(lock_path.c_str()), rep;
  if (platform::lock_byte(lock_fd, 0) == platform::LOCK_HELD) {
    platform::file_close(lock_fd);
    rep.busy = true;
    return rep;
  }
  settings cfg = s.cfg;
  if (!load_state(dir, &s)) {
    platform::file_close(lock_fd);
    return rep.error = std::string(STATE_NAME) + " is damaged; it is kept as it is", rep;
  }
  s.cfg = cfg;
  s.now = now;
  s.roll = platform::os_random_below;  // who moves first in a game the hub starts

  std::vector<std::string> done;
  import_packets(dir, c, s, rep, done);
  if (nightly_run) nightly(s);
  if (between) between(s, ctx);

  std::vector<made_packet> made = make_packets(s);
  make_dir(dir + SPOOL_DIR);
  std::string out_root = dir + SPOOL_DIR + "/out";
  make_dir(out_root);
  std::vector<ftn_addr> peers;
  spool_packets(c, s, made, rep, out_root, peers);
  if (!c.outbound.empty()) hand_spools_to_mailer(c, s, rep, out_root, peers);
  if (!s.standings.empty()) write_standings(dir, c, s);

  if (!save_state(dir, s)) {
    rep.error = std::string("cannot save ") + STATE_NAME + "; nothing imported is deleted";
  } else {
    for (const std::string& p : done) platform::file_remove(p.c_str());
  }
  for (const std::string& l : s.log) say(l);
  platform::unlock_byte(lock_fd, 0);
  platform::file_close(lock_fd);
  return rep;
}

}  // namespace league
