// The caller's batch file that termsetup writes into the communications
// program's directory: a shell script batch_name + ".sh" that changes to the
// game directory, starts tvxterm with port, baud rate and IRQ line, and
// changes back. Paths typed with "\" are taken with "/".
#pragma once
#include <string>

#include "config/client_config.h"

namespace config {

std::string batch_file_path(const client_config& cfg);  // comm_dir + "/" + batch_name + ".sh"
std::string batch_file_text(const client_config& cfg);
// Writes the script (replacing an old one) with the executable bit; false when it
// cannot, or when batch_name is empty.
bool write_batch_file(const client_config& cfg);

}  // namespace config
