/*
 * Runs whole visits with real child processes and works out beforehand what a turn should lead to.
 * door_visits opens two pseudo-terminals per call, spawns the door on one, starts tvxterm on the
 * other after the greeting, and pumps bytes between the two masters until both programs have ended
 * or the time is up. The script helpers build the text handed to tvxterm, and plan_turn plays a
 * turn on the game engine inside the test process to get both a script and the resulting position.
 * Planning works on the engine's global state, so each plan overwrites the last.
 */
#include "bbs_rig.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "config/client_config.h"
#include "game/board_draw.h"
#include "game/position.h"
#include "game/position_block.h"
#include "game/turn.h"
#include "platform/gfx.h"
#include "platform/rnd.h"
#include "platform/script.h"
#include "tests/door/door_client.h"
#include "tests/game/planned_moves.h"
#include "tests/common/contexts.h"

namespace systest {

namespace {

constexpr int kVisitBoundMs = 60000;  // a whole visit; a healthy one takes about a second

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Without raw mode the terminal layer would echo input, translate CR and LF and act on control
// characters, and the line has to carry bytes unchanged.
void raw_mode(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
}

// One side of the line: the pseudo-terminal whose slave a program opens by
// name. The test keeps the slave open too, so the master never reads as hung
// up while tvxterm and tvxboard replace each other.
struct line_end {
  int master = -1, slave = -1;
  std::string name;
  std::string pending;  // bytes still to be written to the master
  bool open() {
    char n[128];
    if (openpty(&master, &slave, n, nullptr, nullptr) != 0) return false;
    raw_mode(slave);
    // pump reads until nothing is left and flush writes until the terminal takes no more; with a
    // blocking master either would stall all the calls at once.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    name = n;
    return true;
  }
  void flush() {
    while (!pending.empty()) {
      ssize_t w = ::write(master, pending.data(), pending.size());
      if (w <= 0) return;
      pending.erase(0, static_cast<size_t>(w));
    }
  }
  // The object owns both descriptors, so a line_end must not be copied: the copy's destructor
  // would close the same numbers a second time.
  ~line_end() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

// Starts `program` in `cwd` with both output streams going to err_file, which is emptied first.
// Exit status 120 means the directory could not be entered and 121 that the program could not be
// run, so either shows up in the visit's result.
pid_t spawn(const fs::path& cwd, const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::pair<std::string, std::string>>& env, const fs::path& err_file, bool headless) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setsid();  // no controlling terminal: a pseudo-terminal opened by name never becomes one
  if (chdir(cwd.c_str()) != 0) _exit(120);
  int null = open("/dev/null", O_RDWR);
  int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(null, 0);
  dup2(err, 1);
  dup2(err, 2);
  // The child would otherwise inherit the masters and slaves of the calls opened so far and keep
  // those lines open for as long as it runs.
  for (int fd = 3; fd < 256; fd++) close(fd);
  // Values inherited from the test's own environment are dropped first. The entries of `env` go in
  // last and win, which is how term_env can set TVX_SCRIPT again.
  unsetenv("TVX_SCRIPT_POS");
  unsetenv("TVX_CLOCK_SKIP");
  unsetenv("TVX_SCRIPT");
  setenv("XDG_CONFIG_HOME", cwd.c_str(), 1);  // a caller's settings in cwd/tvx, never the user's
  if (headless) {
    setenv("TVX_VIDEO", "headless", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  } else {
    unsetenv("TVX_VIDEO");
  }
  for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(121);
}

// Polls without waiting. While the child runs, `done` stays as it was and -1 comes back, so
// callers look at `done` before they use the status. Death by a signal gives 128 plus its number:
// SIGKILL, 9, gives 137.
int reap(pid_t pid, bool* done) {
  int st = 0;
  if (waitpid(pid, &st, WNOHANG) != pid) return -1;
  *done = true;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

void kill_and_reap(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

std::string bin(const char* name) { return std::string(TVX_BIN_DIR) + "/" + name; }

std::vector<std::pair<std::string, std::string>> term_env(const caller_pc& pc, int seed) {
  return {{"TVX_SCRIPT", (pc.dir / "script.txt").string()},
          {"TVX_SNAPDIR", pc.dir.string()},
          {"TVX_SEED", std::to_string(seed)}};
}

}  // namespace

caller_pc make_caller(const fs::path& dir, const std::string& name) {
  fs::create_directories(dir);
  config::client_config c = config::client_defaults(config::CLIENT_BOARD, dir.string());
  // predicted_dice depends on this setting: an animated roll would draw further random numbers and
  // shift the dice that follow.
  c.view_speed = c.view_speed_copy = 0;  // "Full Out"
  write_all(gametest::settings_file(dir, config::CLIENT_CONFIG_NAME), config::encode_client_config(c));
  return {dir, name};
}

fs::path make_node(const fs::path& dir, const std::string& caller_name, const std::string& graphics, int minutes) {
  fs::create_directories(dir);
  write_all(dir / "DOOR.SYS", door_test::door_sys_text(caller_name, minutes, graphics));
  return dir / "DOOR.SYS";
}

namespace {

const std::string kGreeting = "TVX to start the Backgammon terminal program.\r\n";

// One caller's call in progress: the door on its line, the caller's tvxterm
// (once started) on his, and the test passing the bytes between them.
struct call {
  const visit_plan* plan = nullptr;
  visit_result r;
  line_end door_side, caller_side;
  pid_t door = -1, term = -1;
  bool door_done = false, term_done = false;
  // Plain text to the caller (the rankings) is passed on whole, up to its
  // end mark 0xFF: tvxterm takes a key pressed while the text pauses as the
  // caller's wish to leave, and a script's next key is always "pressed".
  std::string held;
  bool holding = false, answered = false;  // answered: the door's "." to the hand-shake went by

  // Sorts the door's bytes into those passed on at once and those held back. After the hand-shake
  // the first printable or text control character starts a hold; from then on every byte is held,
  // whatever its value, and the 0xFF releases the whole run including itself. So "Hi" followed by
  // 0xFF reaches the caller in one piece, and a byte such as 0xA4 outside a hold goes straight
  // through.
  void to_caller(const char* b, size_t n) {
    for (size_t i = 0; i < n; i++) {
      uint8_t c = static_cast<uint8_t>(b[i]);
      if (!answered) {
        // The hand-shake is itself plain text and must not be held, or tvxterm would wait for an
        // answer stuck in `held`. The "." still goes through this branch.
        answered = c == '.';
        caller_side.pending += static_cast<char>(c);
        continue;
      }
      bool text = c == '\t' || c == '\n' || c == '\r' || c == 0x1B || (c >= 0x20 && c < 0x7F);
      if (!holding && text) holding = true;
      if (!holding) {
        caller_side.pending += static_cast<char>(c);
        continue;
      }
      held += static_cast<char>(c);
      if (c == 0xFF) {
        caller_side.pending += held;
        held.clear();
        holding = false;
      }
    }
  }

  // A door that ends before tvxterm was started leaves nothing more to wait for, so a missing
  // terminal counts as finished.
  bool finished() const { return door_done && (term < 0 || term_done); }
  // The door has answered the hand-shake: it has read the master file for this visit.
  bool linked() const {
    // The search for "." starts behind the greeting because the greeting's own text ends in one.
    size_t g = r.from_door.find(kGreeting);
    return g != std::string::npos && r.from_door.find('.', g + kGreeting.size()) != std::string::npos;
  }
  // One round of moving bytes: take what both masters offer, write what the other side accepts,
  // then see whether a program has ended. What a full terminal refuses stays in `pending` for the
  // next round.
  void pump() {
    char buf[4096];
    for (;;) {
      ssize_t k = ::read(door_side.master, buf, sizeof buf);
      if (k <= 0) break;
      r.from_door.append(buf, static_cast<size_t>(k));
      // Until tvxterm runs, the door's output is only recorded; the greeting is thus never passed
      // to it.
      if (term >= 0) to_caller(buf, static_cast<size_t>(k));
    }
    for (;;) {
      ssize_t k = ::read(caller_side.master, buf, sizeof buf);
      if (k <= 0) break;
      door_side.pending.append(buf, static_cast<size_t>(k));
    }
    door_side.flush();
    caller_side.flush();
    if (!door_done) {
      int st = reap(door, &door_done);
      if (door_done) r.door_status = st;
    }
    if (term >= 0 && !term_done) {
      int st = reap(term, &term_done);
      if (term_done) r.term_status = st;
    }
  }
};

}  // namespace

// Results come back in the order of the plans. If a pseudo-terminal cannot be opened the list is
// empty, so check its size before indexing.
std::vector<visit_result> door_visits(const fs::path& master_dir, const std::vector<visit_plan>& plans) {
  // Sized once and never grown: each call owns descriptors through its line_end members, and
  // moving calls to a larger block would copy those.
  std::vector<call> calls(plans.size());
  write_all(master_dir / "TVXDICE.TST", "");  // the sysop's leave for the test dice below
  for (size_t i = 0; i < plans.size(); i++) {
    call& c = calls[i];
    c.plan = &plans[i];
    if (!c.door_side.open() || !c.caller_side.open()) return {};
    write_all(plans[i].pc->dir / "script.txt", plans[i].script);
    fs::path log = plans[i].drop_file.parent_path() / "door.log";
    // The plan's seed reaches the door as TVX_DICE_SEED and the caller's programs as TVX_SEED
    // through term_env; the door's own TVX_SEED is the same in every visit.
    c.door = spawn(master_dir, bin("tvxdoor"), {plans[i].drop_file.string()},
                   {{"TVX_COM1", c.door_side.name}, {"TVX_SEED", "11"}, {"TVX_DICE_SEED", std::to_string(plans[i].seed)}},
                   log, false);
  }
  int64_t end = now_ms() + kVisitBoundMs;
  auto all_done = [&] {
    for (const call& c : calls)
      if (!c.finished()) return false;
    return true;
  };
  while (now_ms() < end && !all_done()) {
    for (call& c : calls) {
      // The caller reads the greeting in his own communications program, then
      // runs tvxterm; from then on the line carries every byte both ways.
      int after = c.plan->after;
      // With `after` at -1 the gate is open from the start; with 0 it opens once the first call's
      // door has answered. An index past the end of the list keeps it shut, and that visit's
      // tvxterm is not started.
      bool gate = after < 0 || (after < static_cast<int>(calls.size()) && calls[after].linked());
      if (c.term < 0 && gate && c.r.from_door.find(kGreeting) != std::string::npos) {
        std::vector<std::pair<std::string, std::string>> env = term_env(*c.plan->pc, c.plan->seed);
        env.push_back({"TVX_COM1", c.caller_side.name});
        c.term = spawn(c.plan->pc->dir, bin("tvxterm"), {"1", "0", "0"}, env, c.plan->pc->dir / "stderr.txt", true);
      }
    }
    std::vector<pollfd> p;
    for (call& c : calls) {
      // POLLOUT is asked for only with bytes waiting. An idle terminal is nearly always writable,
      // so asking every time would make poll return at once and the loop spin.
      p.push_back({c.door_side.master, static_cast<short>(POLLIN | (c.door_side.pending.empty() ? 0 : POLLOUT)), 0});
      p.push_back({c.caller_side.master, static_cast<short>(POLLIN | (c.caller_side.pending.empty() ? 0 : POLLOUT)), 0});
    }
    // The 20 ms limit matters on a quiet line: a program's exit does not have to wake poll, yet
    // pump must come round to notice it.
    poll(p.data(), p.size(), 20);
    for (call& c : calls) c.pump();
  }
  std::vector<visit_result> out;
  for (call& c : calls) {
    c.pump();  // what the door wrote last is still in the line: keep it
    // A program killed here keeps its status of -1, since only pump fills in the statuses.
    if (!c.door_done) kill_and_reap(c.door);
    if (c.term >= 0 && !c.term_done) kill_and_reap(c.term);
    c.r.door_log = read_all(c.plan->drop_file.parent_path() / "door.log");
    c.r.term_err = read_all(c.plan->pc->dir / "stderr.txt");
    out.push_back(c.r);
  }
  return out;
}

// A single visit is a list of one with no other to wait for. If the line could not be set up, the
// default result comes back, with both statuses at -1.
visit_result door_visit(const fs::path& master_dir, const fs::path& drop_file, const caller_pc& pc,
                        const std::string& script, int seed) {
  std::vector<visit_result> r = door_visits(master_dir, {visit_plan{drop_file, &pc, script, seed, -1}});
  return r.empty() ? visit_result{} : r[0];
}

visit_result local_visit(const fs::path& master_dir, const caller_pc& pc, const std::string& script, int seed) {
  visit_result r;
  // No door takes part in local mode, and -2 keeps that apart from a door killed at the bound.
  r.door_status = -2;
  write_all(pc.dir / "script.txt", script);
  // The name as a caller types it: words after the directory.
  std::vector<std::string> args{"local", master_dir.string() + "/"};
  // A name of two words, such as "Ann Lee", becomes two arguments, and runs of spaces between
  // words disappear.
  std::istringstream words(pc.name);
  for (std::string w; words >> w;) args.push_back(w);
  pid_t term = spawn(pc.dir, bin("tvxterm"), args, term_env(pc, seed), pc.dir / "stderr.txt", true);
  int64_t end = now_ms() + kVisitBoundMs;
  bool done = false;
  while (!done && now_ms() < end) {
    int st = reap(term, &done);
    if (done) r.term_status = st;
    else usleep(5000);
  }
  if (!done) kill_and_reap(term);
  r.term_err = read_all(pc.dir / "stderr.txt");
  return r;
}

service::game_record master_record(const fs::path& master_dir, int slot) {
  std::string bytes = read_all(master_dir / "master.tvx");
  service::game_record r{};
  // Slots count from 0, so slot 2 starts two whole records behind the header. The size check below
  // needs the complete record to be there; a partly written one is not decoded.
  size_t at = service::HEADER_SIZE + static_cast<size_t>(slot) * service::RECORD_SIZE;
  if (bytes.size() >= at + service::RECORD_SIZE)
    service::decode_record(reinterpret_cast<const uint8_t*>(bytes.data()) + at, service::RECORD_SIZE, &r);
  return r;
}

std::string lclick(const int* p) { return "click " + std::to_string(p[0]) + " " + std::to_string(p[1]) + "\n"; }
std::string lclick(int x, int y) { return "click " + std::to_string(x) + " " + std::to_string(y) + "\n"; }

std::string into_turn(const std::string& tag) {
  // The 2 added to the list's y puts the click inside the first row: (280, 107) for the list of
  // games at turn.
  return "wait 100\n" + lclick(kFirstGameX, kListTurn + 2) + "wait 100\nsnap " + tag + "_status\n" + lclick(10, 170) +
         "wait 100\nkey e\nwait 100\n";
}

std::string back_and_quit(const std::string& snap) { return "wait 100\nsnap " + snap + "\n" + lclick(kQuit) + "wait 100\n"; }

std::string place_script(const std::string& options) {
  return "wait 100\n" + lclick(kBeginNew) + "wait 100\n" + options + lclick(kBeginGame) + "wait 100\n" + lclick(kQuit) +
         "wait 100\n";
}

std::string join_script() {
  // kPageTop works out to 20 + 36 + 60 + 24 + 12 + 36 = 188, so the two clicks on the page land at
  // (235, 200) and (405, 212).
  return "wait 100\n" + lclick(kFirstGameX, kListNeeding + 2) + "wait 100\n" + lclick(320 - 85, kPageTop + 12) +
         "wait 100\n" + lclick(320 + 85, kPageTop + 24) + "wait 100\n" + lclick(kQuit) + "wait 100\n";
}

const char* const SETTLE = "wait 10\nwait 10\nwait 10\nwait 10\n";

std::string click(int x, int y) { return "click " + std::to_string(x) + " " + std::to_string(y) + "\n" + SETTLE; }

// The buttons stand in one column 20 pixels apart: index 3 is clicked at y 70.
std::string command(int index) { return click(568, 10 + 20 * index); }

// The answer boxes of the message panel (3-434 x 236-346): the question is
// centred at row x 8 pixels, its answers 15 pixels below it.
std::string yes_click(const char* question, int row) {
  int tw = 8 * static_cast<int>(std::strlen(question));
  int left = 3 + (432 - tw) / 2, cw = tw / 2 + 4;
  return click(left + cw + cw / 2, 236 + row * 8 + 15 + 7);
}

// Uses the same layout as yes_click, in the middle of the left box: x 181 for a question of 20
// characters. The text must match the one on screen in length, as both positions come from it.
std::string no_click(const char* question, int row) {
  int tw = 8 * static_cast<int>(std::strlen(question));
  int left = 3 + (432 - tw) / 2, cw = tw / 2 + 4;
  return click(left + cw / 2, 236 + row * 8 + 15 + 7);
}

// A lone answer is centred in the 432 pixel panel, so its place does not depend on the question.
std::string ok_click(int row) { return click(3 + 216, 236 + row * 8 + 15 + 7); }

// Reseeds the generator of the test process and draws past the earlier rolls: for n = 2 four
// numbers are thrown away and the fifth and sixth become the dice.
void predicted_dice(int seed, int n, int* d0, int* d1) {
  platform::srand_state(static_cast<uint32_t>(seed));
  for (int i = 0; i < 2 * n; i++) platform::random(6);
  *d0 = platform::random(6) + 1;
  *d1 = platform::random(6) + 1;
}

// Leaves the decoded position in the engine's global state as well as in `out`, and plan_turn
// builds on that. On a damaged block `out` is not touched and the global state holds only the
// fresh board.
bool stored_position(const service::game_record& rec, game::game_state* out) {
  tvxtest::fresh_board();
  game::game_state trial = game::gs();
  game::reset_routes();
  std::memcpy(trial.route, game::gs().route, sizeof trial.route);
  game::unpack_result u = game::unpack_position(rec.game_data, service::GAME_DATA_SIZE, &trial);
  if (u == game::BLOCK_DAMAGED) return false;
  // The routes are taken from the freshly reset board again, so whatever unpacking left in them
  // does not count.
  std::memcpy(trial.route, game::gs().route, sizeof trial.route);
  game::gs() = trial;
  // reset_position works on the global state, so it has to follow the assignment above, which
  // would otherwise overwrite its result.
  if (u == game::BLOCK_NEW_GAME) game::reset_position();
  *out = game::gs();
  return true;
}

// Plays the turn on the engine's global state through `s`, gathering the matching clicks in
// t.script as it goes. nth_roll is the number of rolls tvxboard has already made since it was
// seeded; a wrong count predicts other dice and the script no longer fits the board.
planned_turn plan_turn(const service::game_record& rec, int seat, int seed, int nth_roll) {
  planned_turn t;
  game::layout_board();
  game::set_slot_changed_hook(nullptr);
  game::game_state start{};
  stored_position(rec, &start);
  game::game_state& s = game::gs();
  s.bbs_mode = 1;
  s.opening_pending = 0;
  s.local_player = static_cast<int16_t>(seat);
  // Stored positions are in seat 1's view, so seat 2 plays on a mirrored board and the position is
  // mirrored back before it is kept in t.stored.
  if (seat == 2) game::mirror_position(&s, nullptr);
  s.roller = static_cast<int16_t>(seat);
  // With seats 1 and 2, 3 - seat is the opponent: 2 for seat 1 and 1 for seat 2.
  s.other_player = static_cast<int16_t>(3 - seat);
  if (s.pos.turn_started && s.pos.moves_left > 0) {
    // A roll stored in an earlier visit: its dice are on the board already.
    t.dice[0] = s.pos.dice[0];
    t.dice[1] = s.pos.dice[1];
  } else {
    predicted_dice(seed, nth_roll, &t.dice[0], &t.dice[1]);
    // The engine is given the predicted dice before the moves are planned, since which moves are
    // legal depends on them. Only this branch adds the click on the roll button; a roll already on
    // the board must not be made again.
    game::start_roll(t.dice[0], t.dice[1]);
    game::check_dice_usable(s.pos.doubles);
    t.script += command(game::CMD_ROLL_DICE);
  }
  t.script += gametest::play_first_moves(seat, SETTLE);
  s.pos.last_move_count = s.moves_made;
  if (seat == 2) game::mirror_position(&s, nullptr);
  t.stored = s;
  return t;
}

}  // namespace systest
