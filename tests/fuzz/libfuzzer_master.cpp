// libFuzzer target: the master file and a message file as found on disk.
// Input: [slots][message slot][master length lo][hi][master.tvx bytes]
// [the rest: that game's MSGS####.TVX]. The slots byte: bit 7 set, 200
// slots, else 1 + bits 0-4; bit 6 set, the records' write and end-of-turn
// times count from now (so games need not be stale on every date). The files are written into a
// scratch directory of this process, emptied before each input; then the
// service opens (or converts) the master file, purges it, builds the
// status table, reads every game, answers the lobby's requests, reads and
// writes notes, and rebuilds the rankings. Nothing may end the visit, no
// stored game may be dropped, and nothing is written outside the scratch
// directory.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/door_config.h"
#include "link/link.h"
#include "link/requests.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/handlers.h"
#include "service/host.h"
#include "service/master.h"
#include "service/messages.h"
#include "service/rankings.h"
#include "service/status.h"

namespace {

struct end_of_visit {};
std::string g_top;   // the process's scratch directory: holds home/ alone
std::string g_home;  // the service's directory

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "master fuzz: %s\n", what);
  std::abort();
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
  }
  closedir(d);
  return names;
}

void put_file(const std::string& path, const uint8_t* data, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr, "cannot write the scratch file");
  if (n) check(std::fwrite(data, 1, n, f) == n, "short write of the scratch file");
  std::fclose(f);
}

int64_t size_of(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  long n = std::ftell(f);
  std::fclose(f);
  return n;
}

std::vector<uint8_t> head_of(const std::string& path) {
  std::vector<uint8_t> b(service::HEADER_SIZE, 0);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  size_t n = std::fread(b.data(), 1, b.size(), f);
  std::fclose(f);
  b.resize(n);
  return b;
}

// One request in local mode; the reply must fit the exchange.
lnk::exchange& request(uint8_t code, const uint8_t* data, int len) {
  lnk::exchange& x = lnk::xchg();
  x.xchg_size = 0;
  x.xchg_code = 0;
  service::handle_request(code, data, len);
  check(x.xchg_size <= lnk::REPLY_BUF, "reply longer than the exchange");
  return x;
}

lnk::exchange& slot_request(uint8_t code, int slot) {
  uint8_t d[2];
  service::put_s16(d, slot);
  return request(code, d, 2);
}

void read_notes(int slot) {
  slot_request(lnk::LockGame, slot);
  slot_request(lnk::SendGame, slot);
  for (int k = 0; k < 8; k++) {
    lnk::exchange& h = request(lnk::SendMsg, nullptr, 0);
    check(h.xchg_size == 0 || h.xchg_size == service::MSG_HEADER_SIZE, "note header of a wrong size");
    if (h.xchg_size == 0) break;
    check(request(lnk::SendMsgTxt, nullptr, 0).xchg_size <= service::MAX_MSG_TEXT, "note longer than the limit");
    check(request(lnk::SendMsgPtr, nullptr, 0).xchg_size == 4, "note pointer of a wrong size");
  }
}

// A note that was stored moves the record's end of notes to the file's end.
void write_note(int slot) {
  service::game_record before{};
  service::read_record_into(slot, &before);
  service::msg_header h{};
  std::memcpy(h.msg_date, "12/24", 6);
  std::memcpy(h.msg_clock, "23:00", 6);
  h.to_seat = 2;
  h.from_seat = 1;
  h.text_len = 5;
  uint8_t raw[service::MSG_HEADER_SIZE];
  service::encode_msg_header(h, raw);
  request(lnk::MsgHeader, raw, sizeof raw);
  request(lnk::MsgData, reinterpret_cast<const uint8_t*>("hello"), 5);
  service::game_record r{};
  if (service::read_record_into(slot, &r) && r.msg_end != before.msg_end) {
    int64_t file = size_of(service::message_path(slot));
    check(r.msg_end > 0 && r.msg_end <= file, "note end beyond its file");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  if (g_top.empty()) {
    g_top = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/tvx_fuzz_master_" + std::to_string(getpid()) + "/";
    g_home = g_top + "home/";
    mkdir(g_top.c_str(), 0700);
    mkdir(g_home.c_str(), 0700);
    std::atexit([] {
      for (const std::string& n : entries(g_home)) std::remove((g_home + n).c_str());
      rmdir(g_home.c_str());
      rmdir(g_top.c_str());
    });
  }
  for (const std::string& n : entries(g_home)) std::remove((g_home + n).c_str());

  config::door_config cfg = config::door_defaults(config::DOOR_SERVICE);
  cfg.max_games = static_cast<int16_t>(data[0] & 0x80 ? 200 : 1 + (data[0] & 0x1F));
  const int msg_slot = data[1] % 8;
  size_t master_len = data[2] | data[3] << 8;
  data += 4;
  size -= 4;
  if (master_len > size) master_len = size;
  service::service_init(g_home, cfg, "ALICE", false);
  std::vector<uint8_t> master(data, data + master_len);
  if (data[-4] & 0x40) {
    for (size_t off = service::HEADER_SIZE; off + service::RECORD_SIZE <= master.size(); off += service::RECORD_SIZE) {
      for (int field : {service::rec_off::write_time, service::rec_off::turn_end_time, service::rec_off::turn_end_time + 4}) {
        uint8_t* p = master.data() + off + field;
        service::put_s32(p, static_cast<int32_t>(static_cast<uint32_t>(service::get_s32(p)) + service::visit_now()));
      }
    }
  }
  put_file(g_home + "master.tvx", master.data(), master.size());
  if (size > master_len) {
    put_file(service::message_path(msg_slot), data + master_len, size - master_len);
  }
  const int64_t whole = master_len > service::HEADER_SIZE ? (master_len - service::HEADER_SIZE) / service::RECORD_SIZE : 0;

  service::service_hooks hooks{};
  hooks.print = [](const char*) {};
  hooks.show_text = [](const char*) {};
  hooks.fatal = [](const char* m) {
    std::fprintf(stderr, "master fuzz: the visit ended: %s\n", m);
    throw end_of_visit{};
  };
  service::set_hooks(hooks);
  lnk::link_reset();
  lnk::set_mode(lnk::LINK_LOCAL);
  service::service_init(g_home, cfg, "ALICE", false);
  try {
    if (service::open_master()) {
      const int games = service::game_count();
      check(games >= 1 && games <= service::MAX_SLOTS, "slot count out of range");
      std::vector<uint8_t> head = head_of(service::master_path());
      check(head.size() == service::HEADER_SIZE, "master file without its header");
      service::master_header h{};
      service::decode_header(head.data(), &h);
      check(h.file_version == service::FILE_VERSION, "master file of another version after opening");
      check(h.game_count >= games, "header counts fewer games than the service uses");
      int64_t kept = whole < cfg.max_games ? whole : cfg.max_games;
      check(size_of(service::master_path()) >= service::HEADER_SIZE + kept * service::RECORD_SIZE,
            "stored games dropped");

      service::start_of_visit_purge();
      service::rebuild_missing_rankings();
      service::refresh_status_table();
      for (int slot = 0; slot < games; slot++) {
        service::game_record r{};
        check(service::read_record_into(slot, &r), "a slot of the file cannot be read");
      }
      service::game_record past{};
      check(!service::read_record_into(games, &past), "a slot past the file reads");

      request(lnk::SendBasics, nullptr, 0);
      request(lnk::SendStatus, nullptr, 0);
      request(lnk::SendRankings, nullptr, 0);
      request(lnk::FindInactive, nullptr, 0);
      if (msg_slot < games) {
        read_notes(msg_slot);
        write_note(msg_slot);
        read_notes(msg_slot);
        slot_request(lnk::UnlockGame, msg_slot);
      }
      check(!service::rankings_text(false).empty(), "empty rankings");
      service::rankings_text(true);
      service::write_rankings();
    }
  } catch (const end_of_visit&) {
    std::abort();
  }
  service::close_msg_stream();
  service::close_master();
  service::release_master_for_visit();
  service::close_share();
  std::vector<std::string> top = entries(g_top);
  check(top.size() == 1 && top[0] == "home", "a file written beside the service's directory");
  return 0;
}
