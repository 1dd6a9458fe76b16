// tvxdoor /locktest. The first run to create "locktest.0" leads: it locks
// byte A of the share file and publishes "locktest.1" (its name). The second
// run finds locktest.0 taken, waits for locktest.1, tries byte A (refused is
// right), locks byte B and publishes "locktest.2" (its name and what it
// found). The first run tries byte B and publishes "locktest.3". Each of
// these files is written whole under another name and renamed, so a run
// never reads half of one. A run that waits in vain removes what it made.
//
// Locks are only half of it: the door rewrites its records in place, and a
// node that serves a read from its own cache would play on a position
// another node has replaced. So each run writes a record file in place
// ("locktest.d" the first, before locktest.1; "locktest.e" the second,
// before locktest.2), the other reads it, its writer rewrites it with a text
// of the same length (the first before locktest.3, the second before
// "locktest.4", its last answer), and the reader must then see the new
// text. The first run removes the files at the end.
#include "door/locktest.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/handlers.h"
#include "service/host.h"
#include "service/master.h"
#include "service/messages.h"
#include "service/rankings.h"
#include "service/status.h"

namespace door {

namespace {

// Past the share file's own bytes and the ones the service takes turns
// with: a test on a live BBS never holds a game or a turn.
constexpr int LOCK_A = 2004, LOCK_B = 2005;

const char* const F0 = "locktest.0";
const char* const F1 = "locktest.1";
const char* const F2 = "locktest.2";
const char* const F3 = "locktest.3";
const char* const F4 = "locktest.4";
const char* const FD = "locktest.d";
const char* const FE = "locktest.e";
const char* const FIRST_TEXT = "first write of the record\n";
const char* const SECOND_TEXT = "second write, same length\n";
static_assert(sizeof("first write of the record\n") == sizeof("second write, same length\n"), "same length");

// Writes the record file in place, as the door writes master.tvx.
bool write_in_place(const char* name, const char* text) {
  int fd = platform::file_open_shared(name, platform::OPEN_RW | platform::OPEN_CREATE);
  if (fd < 0) return false;
  bool ok = platform::file_write_at(fd, 0, text, std::strlen(text));
  return platform::file_close_checked(fd) && ok;
}

std::string node_name() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || !host[0]) std::snprintf(host, sizeof host, "unknown");
  return std::string(host) + " (pid " + std::to_string(::getpid()) + ")";
}

void say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

bool publish(const char* name, const std::string& text) { return platform::write_file_atomic(name, text.data(), text.size()); }

// Waits for a published file; false at the deadline.
bool wait_for(const char* name, int64_t deadline, std::string* text) {
  for (;;) {
    if (platform::read_file(name, text)) return true;
    if (platform::clock_real_ms() >= deadline) return false;
    ::usleep(50 * 1000);
  }
}

// What a try of the other run's byte found: "refused", "granted" or "failed: why".
std::string try_lock(int byte) {
  int fd = service::share_handle();
  platform::lock_result r = platform::lock_byte(fd, byte);
  if (r == platform::LOCK_HELD) return "refused";
  if (r == platform::LOCK_OK) {
    platform::unlock_byte(fd, byte);
    return "granted";
  }
  return std::string("failed: ") + std::strerror(errno);
}

std::string line_of(const std::string& text, int n) {
  size_t at = 0;
  for (int i = 0; i < n && at != std::string::npos; i++) {
    at = text.find('\n', at);
    if (at != std::string::npos) at++;
  }
  if (at == std::string::npos || at >= text.size()) return "";
  size_t end = text.find('\n', at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The one sentence of the result; 0 when the locks hold both ways.
int verdict(const std::string& me, const std::string& peer, const std::string& mine_there,
            const std::string& theirs_here) {
  // mine_there: what the peer found of this node's lock; theirs_here: what this node found of the peer's.
  if (mine_there == "refused" && theirs_here == "refused") {
    say("Locks hold between this node, " + me + ", and " + peer +
        ": a game locked on either node is refused on the other.");
    return 0;
  }
  if (mine_there.compare(0, 6, "failed") == 0 || theirs_here.compare(0, 6, "failed") == 0) {
    const std::string& why = mine_there.compare(0, 6, "failed") == 0 ? mine_there : theirs_here;
    say("Locks could not be tested between this node, " + me + ", and " + peer + ": the lock call " + why +
        "; do not open this node to callers until tvxdoor /locktest says that locks hold.");
    return 1;
  }
  std::string where = mine_there == "granted" ? "a lock taken on this node was granted on " + peer + " as well"
                                              : "a lock taken on " + peer + " was granted on this node as well";
  say("Locks do NOT hold between this node, " + me + ", and " + peer + ": " + where +
      ", so two callers could play one game at once; do not open this node to callers until the door's "
      "directory is on a file system that carries locks between machines (NFSv4 with locking, or GlusterFS).");
  return 1;
}

// A second sentence when a record rewritten on one node read as before on the other.
int cache_verdict(const std::string& me, const std::string& peer, bool fresh_here, const std::string& there) {
  int r = 0;
  const char* fix = ": that mount keeps a cache of its own, so a turn played on one node could be lost on the "
                    "other; mount the door's directory without caching (docs/sysop.md) and run the test again.";
  if (!fresh_here) {
    say("But a record rewritten on " + peer + " still read as before on this node, " + me + fix);
    r = 1;
  }
  if (there == "stale") {
    say("But a record rewritten on this node, " + me + ", still read as before on " + peer + fix);
    r = 1;
  }
  return r;
}

void remove_files(std::initializer_list<const char*> names) {
  for (const char* n : names) platform::file_remove(n);
}

int leader(const std::string& me, int64_t wait_ms) {
  int fd = service::share_handle();
  if (platform::lock_byte(fd, LOCK_A) != platform::LOCK_OK) {
    say(std::string("The share file's test lock cannot be taken on this node (") + std::strerror(errno) +
        "); no other /locktest may run here meanwhile.");
    remove_files({F0});
    return 1;
  }
  if (!write_in_place(FD, FIRST_TEXT) || !publish(F1, me + "\n")) {
    say(std::string("Unable to write ") + F1 + " in the door's directory: " + std::strerror(errno) + ".");
    remove_files({FD, F0});
    return 1;
  }
  say("Waiting for tvxdoor /locktest on the other node ...");
  std::string answer;
  if (!wait_for(F2, platform::clock_real_ms() + wait_ms, &answer)) {
    remove_files({FD, F1, F0});
    say("No second tvxdoor /locktest answered in this directory within " + std::to_string(wait_ms / 1000) +
        " seconds: start it on the other node while this one waits.");
    return 1;
  }
  std::string peer = line_of(answer, 0), mine_there = line_of(answer, 1);
  std::string record, last;
  platform::read_file(FE, &record);  // now in this node's cache, if it keeps one
  std::string theirs_here = try_lock(LOCK_B);
  write_in_place(FD, SECOND_TEXT);
  publish(F3, theirs_here + "\n");
  platform::unlock_byte(fd, LOCK_A);
  bool answered = wait_for(F4, platform::clock_real_ms() + wait_ms, &last);
  bool fresh = platform::read_file(FE, &record) && record == SECOND_TEXT;
  remove_files({FD, FE, F4, F3, F2, F1, F0});
  int r = verdict(me, peer, mine_there, theirs_here);
  if (!answered) {
    say("The tvxdoor /locktest on " + peer + " gave no last answer, so whether a record written on one node "
        "reads at once on the other is not known: run the test again.");
    return 1;
  }
  return cache_verdict(me, peer, fresh, line_of(last, 0)) | r;
}

int follower(const std::string& me, int64_t wait_ms) {
  int fd = service::share_handle();
  if (platform::file_exists(F2)) {
    say("Another pair of tvxdoor /locktest runs is at work in this directory (locktest.2 is there); if none is, "
        "remove the files locktest.* and start again.");
    return 1;
  }
  std::string first;
  if (!wait_for(F1, platform::clock_real_ms() + wait_ms, &first)) {
    // Claimed but never announced: what a run killed at its start leaves.
    remove_files({F0});
    say("A tvxdoor /locktest that is gone left locktest.0 in this directory; it is removed now: start the test "
        "again on both nodes.");
    return 1;
  }
  std::string peer = line_of(first, 0);
  std::string record;
  platform::read_file(FD, &record);  // now in this node's cache, if it keeps one
  write_in_place(FE, FIRST_TEXT);
  std::string theirs_here = try_lock(LOCK_A);
  if (platform::lock_byte(fd, LOCK_B) != platform::LOCK_OK) {
    say(std::string("The share file's test lock cannot be taken on this node (") + std::strerror(errno) + ").");
    return 1;
  }
  if (!publish(F2, me + "\n" + theirs_here + "\n")) {
    say(std::string("Unable to write ") + F2 + " in the door's directory: " + std::strerror(errno) + ".");
    return 1;
  }
  std::string answer;
  if (!wait_for(F3, platform::clock_real_ms() + wait_ms, &answer)) {
    remove_files({F2, FE});
    say("The tvxdoor /locktest on " + peer + " did not answer within " + std::to_string(wait_ms / 1000) +
        " seconds; if it is gone, remove the files locktest.* in this directory and start the test again on "
        "both nodes.");
    return 1;
  }
  platform::unlock_byte(fd, LOCK_B);
  bool fresh = platform::read_file(FD, &record) && record == SECOND_TEXT;
  write_in_place(FE, SECOND_TEXT);
  publish(F4, std::string(fresh ? "fresh" : "stale") + "\n");
  int r = verdict(me, peer, line_of(answer, 0), theirs_here);
  return cache_verdict(me, peer, fresh, "") | r;
}

}  // namespace

int locktest_main(int wait_s) {
  if (wait_s < 1) wait_s = LOCKTEST_WAIT_S;
  service::service_init("", config::door_defaults(config::DOOR_SERVICE), "", false);
  if (!service::share_usable() || service::share_handle() < 0) {
    say("The share file share.tvx cannot be opened for locking in this directory, so locks cannot hold here.");
    return 1;
  }
  std::string me = node_name();
  int64_t wait_ms = static_cast<int64_t>(wait_s) * 1000;
  int fd = platform::file_open_shared(F0, platform::OPEN_RW | platform::OPEN_NEW);
  int r;
  if (fd >= 0) {
    platform::file_close(fd);
    r = leader(me, wait_ms);
  } else if (errno == EEXIST) {
    r = follower(me, wait_ms);
  } else {
    say(std::string("Unable to create ") + F0 + " in the door's directory: " + std::strerror(errno) + ".");
    r = 1;
  }
  service::close_share();
  return r;
}

}  // namespace door
