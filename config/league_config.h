// The league setting of one BBS (TVXLEAG.CFG beside TVXDOOR.CFG, so the
// door's own settings file keeps its bytes): one "NAME=value" line each,
//   LEAGUE=Backgammon League     the league's name, as callers see it
//   ID=7                         the league's number (1-65535) in every packet
//   HUB=21:1/100                 the hub's FTN address
//   ADDRESS=21:1/101             this BBS's address (the hub's own at the hub)
//   INBOUND=/var/spool/binkd/in  the mailer's secure (password) inbound
//   UNSECURE=/var/spool/binkd/in.unsec   its unprotected inbound (refused, logged)
//   OUTBOUND=/var/spool/binkd/out  the mailer's outbound: flow files (.flo under .bsy)
//   FILEBOX=/var/spool/binkd/box   or per-link fileboxes: one folder per link
//                                named Z.N.F.P (21.1.101.0) below it
//   MEMBER=21:1/101              the hub only: a member BBS, one line each
// A missing file means no league. Lines the reader does not know (a sysop's
// "#" remark, a setting of a later version) are kept and written back after
// the known ones, so doorsetup never drops what it does not edit.
#pragma once
#include <string>
#include <vector>

namespace config {

inline constexpr const char* LEAGUE_CONFIG_NAME = "TVXLEAG.CFG";

struct league_config {
  std::string name;
  int id = 0;
  std::string hub, address;
  std::string inbound, unsecure, outbound, filebox;
  std::vector<std::string> members;
  std::vector<std::string> other;  // lines kept as they stand
};

// The FTN address form the league's packets carry: zone:net/node or
// zone:net/node.point, decimal 0-65535 each, the zone not 0. *normal (when
// given) gets it as the packets write it: no leading zeros, no ".0" point.
bool ftn_address_form(const std::string& text, std::string* normal = nullptr);

// False when the file cannot be read.
bool read_league_config(const std::string& path, league_config* c);
bool write_league_config(const std::string& path, const league_config& c);

}  // namespace config
