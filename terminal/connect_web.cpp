// In the web page there is no connection to make: the page holds the
// caller's WebSocket and gives the programs its line ("web"). An address
// typed into the page's dialing directory has nowhere to go.
#include "terminal/connect.h"

namespace terminal {

int conn_open(const conn_address&, const conn_prompts&, std::string* error) {
  if (error) *error = "In the web page the BBS is the one that served the page.";
  return -1;
}

pid_t conn_last_keeper() { return -1; }

}  // namespace terminal
