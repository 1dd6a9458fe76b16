// The address forms of a BBS connection: "telnet://host:port",
// "ssh://user@host:port", "host[:port]", "[v6]:port". Kept apart from the
// connection itself so that builds without sockets or SSH (the web page)
// still read the dialing directory's addresses.
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "terminal/connect.h"

namespace terminal {

namespace {

bool bad_host_char(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u <= ' ' || u >= 127 || c == '/' || c == '@' || c == '[' || c == ']' || c == '\\';
}

std::string default_user() {
  if (const char* u = std::getenv("USER"); u && *u) return u;
  if (passwd* pw = getpwuid(getuid())) return pw->pw_name;
  return "";
}

// What an address of each kind means, by conn_kind: its scheme word, the
// port when none is given, and whether a missing user is the account's.
struct kind_address {
  const char* scheme;
  int port;
  bool default_user;
};
const kind_address k_kind_addresses[] = {{"telnet", 23, false}, {"ssh", 22, true}};
static_assert(sizeof k_kind_addresses / sizeof k_kind_addresses[0] == CONN_KINDS, "an address form for each kind");

// Takes "user@" off the front of rest into a->user; "" or what is wrong.
std::string take_user(std::string* rest, conn_address* a) {
  size_t at = rest->rfind('@');
  if (at == std::string::npos) return "";
  a->user = rest->substr(0, at);
  *rest = rest->substr(at + 1);
  if (a->user.empty()) return "No user name before the @";
  for (char c : a->user)
    if (static_cast<unsigned char>(c) <= ' ' || c == ':' || c == '/')
      return "The user name holds a character that is not allowed";
  return "";
}

// "[v6]" or "[v6]:port": the host into a->host, the port's text apart.
std::string take_v6_host(const std::string& rest, conn_address* a, std::string* port_text) {
  size_t close = rest.find(']');
  if (close == std::string::npos) return "An address in [ ] is not closed";
  a->host = rest.substr(1, close - 1);
  std::string after = rest.substr(close + 1);
  if (!after.empty()) {
    if (after[0] != ':') return "Unexpected text after ]";
    *port_text = after.substr(1);
    if (port_text->empty()) return "No port number after the colon";
  }
  for (char c : a->host)
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
      return "Not an address in [ ]: " + a->host;
  return "";
}

// "host" or "host:port": the host into a->host, the port's text apart.
std::string take_host(const std::string& rest, conn_address* a, std::string* port_text) {
  size_t colon = rest.find(':');
  a->host = rest.substr(0, colon);
  if (colon != std::string::npos) {
    *port_text = rest.substr(colon + 1);
    if (port_text->empty()) return "No port number after the colon";
  }
  for (char c : a->host)
    if (bad_host_char(c) || c == ':') return "The host name holds a character that is not allowed";
  return "";
}

// Decimal digits only, 1 to 65535.
bool port_number(const std::string& port_text, int* out) {
  long port = 0;
  for (char c : port_text) {
    if (!std::isdigit(static_cast<unsigned char>(c)) || port > 65535) return false;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return false;
  *out = static_cast<int>(port);
  return true;
}

// "[user@]host[:port]" with an optional "[v6]" host.
bool parse_rest(conn_kind kind, std::string rest, conn_address* out, std::string* error) {
  conn_address a;
  a.kind = kind;
  a.port = k_kind_addresses[kind].port;
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string port_text, why = take_user(&rest, &a);
  if (why.empty())
    why = !rest.empty() && rest[0] == '[' ? take_v6_host(rest, &a, &port_text) : take_host(rest, &a, &port_text);
  if (!why.empty()) {
    *error = why;
    return false;
  }
  if (a.host.empty()) {
    *error = "No host given";
    return false;
  }
  if (!port_text.empty() && !port_number(port_text, &a.port)) {
    *error = "Not a port number: " + port_text;
    return false;
  }
  if (k_kind_addresses[kind].default_user && a.user.empty()) a.user = default_user();
  *out = a;
  return true;
}

bool scheme_kind(const std::string& scheme, conn_kind* kind) {
  std::string s;
  for (char c : scheme) s.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (int k = 0; k < CONN_KINDS; k++) {
    if (s == k_kind_addresses[k].scheme) {
      *kind = static_cast<conn_kind>(k);
      return true;
    }
  }
  return false;
}

}  // namespace

bool parse_address(const std::string& scheme, const std::string& rest, conn_address* out, std::string* error) {
  conn_kind kind;
  if (!scheme_kind(scheme, &kind)) {
    *error = "Unknown kind of connection \"" + scheme + "\" (telnet or ssh)";
    return false;
  }
  return parse_rest(kind, rest, out, error);
}

bool parse_address(const std::string& text, conn_address* out, std::string* error) {
  size_t sep = text.find("://");
  if (sep != std::string::npos) return parse_address(text.substr(0, sep), text.substr(sep + 3), out, error);
  return parse_rest(CONN_TELNET, text, out, error);
}

}  // namespace terminal
