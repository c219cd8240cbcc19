// Text helpers of the build-machine programs that write the bundle's Turtle files.
#pragma once

#include <stddef.h>

#include <string>

// Appends the whole file to `text`; false when it cannot be opened or read.
bool turtle_read_file(const char *path, std::string *text);

// Writes `text` as the whole file; false when any part of it did not reach the disk.
bool turtle_write_file(const char *path, const std::string &text);

// A Turtle decimal: the fewest decimal places (at least one) that read back as the same float,
// so a host reads exactly the value the tables hold.
std::string turtle_decimal(float value);

// The symbol of the control port carrying parameter `index`: the bypass parameter's port is the
// plug-in's enable control and is named for what it does.
std::string turtle_port_symbol(size_t index);
