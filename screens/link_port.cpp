// Opening the caller's line for the link client, with what the text screen
// says around it (tvxterm and tvxboard in door mode).
#include "screens/link_port.h"

#include <cstdlib>

#include "link/link.h"
#include "platform/colours.h"
#include "platform/keyboard.h"
#include "platform/serial.h"
#include "platform/textscreen.h"

namespace screens {

void show_port_notice() {
  platform::text_attr(platform::LIGHTGRAY);  // on black
  platform::text_clear();
  // Column 1 of row 13 puts the notice in the lower half of the screen; the leading "\n" in some
  // strings leaves a blank line between paragraphs.
  platform::text_goto(1, 13);
  platform::text_write("You should not see this message remain on the screen. \r\n");
  platform::text_write("If you do, reboot your computer and try again. \r\n");
  platform::text_write("\nIf there problem continues, try specifying the baud rate \r\n");
  platform::text_write("with the SETUP program. \r\n");
  platform::text_write("\nI would appreciate knowing what configuration of computer,\r\n");
  platform::text_write("modem and communication software you are using. Please contact\r\n");
  platform::text_write("me at one of the addresses in the README2 file.\r\n");
}

// Returns true or not at all: a failed open ends the program below, so callers need no error path.
// Ports count from 1 here and from 0 in the link and serial calls, so COM2 is passed on as 1.
bool open_link_port(int port, uint16_t rate, int irq, int rx_entries) {
  lnk::set_client_port(port - 1);
  platform::serial_init(irq);
  if (platform::serial_open(port - 1, rate, 'N', 8, 1, rx_entries, 0)) return true;
  platform::text_clear();
  platform::text_printf("Error opening COM%1d\r\n\n", port);
  platform::text_write("Press any key to exit.");
  // Holds the error on the screen until a key is pressed, since the exit follows at once.
  platform::key_read();
  std::exit(1);
}

}  // namespace screens
