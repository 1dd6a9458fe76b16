// The ratings list: every finished match of Expert games rated in the order
// the matches were decided, with the experience-weighted formula of the
// correspondence servers (start 1500; the winner takes from the loser
// 4 * sqrt(N) * P, P the chance the loser had, 1 / (10^(D * sqrt(N) / 2000) + 1)
// for the lower-rated side, D the rating difference, N the match length;
// each side's change times max(1, 5 - experience / 100) while its experience
// is below 400; experience grows by N a match). A match of N games is a
// match to N; its winner is the player with more points over its games.
// Written beside the rankings files, as plain text and with ANSI colours,
// whenever the rankings are, unless the sysop switched it off (doorsetup,
// in TVXRATE.CFG beside TVXDOOR.CFG).
#pragma once
#include <string>
#include <vector>

#include "service/record.h"

namespace service {

struct rated_player {
  std::string name;
  double rating = 1500.0;
  int experience = 0;
  int matches = 0;
};

// The chance the player rated `own` had of winning a match to n against `other`.
double match_chance(double own, double other, int n);
// Rates one match to n: the winner's and the loser's new ratings and experience.
void rate_match(rated_player& winner, rated_player& loser, int n);

// What the ratings read of a slot.
struct rating_game {
  int8_t status;
  uint8_t turn, skill, player_count, points;
  int16_t group_first, group_end;
  int32_t finish_time;
  char seat_name[2][NAME_SIZE];
};
rating_game rating_game_of(const game_record& r);

// Every rated player of the master file, best first (one read of the file).
std::vector<rated_player> ratings_from_games();
// The same from every slot, read already (a rankings rebuild's).
std::vector<rated_player> ratings_from_records(const std::vector<rating_game>& recs);
std::string ratings_text(bool ansi);     // one file's text (CR LF)
std::string ratings_path(bool ansi);     // beside the rankings file of the same kind
void write_ratings();                    // both files, when the sysop keeps them on
void write_ratings_from(const std::vector<rating_game>& recs);  // the same from slots read already

}  // namespace service
