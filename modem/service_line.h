// The lines the modem and the time service send, as the accessory collects them: a line ends
// at "*" or "#" (the time service's on-time markers) or at a carriage return; a line feed is no
// end, it starts the next line and is removed with the other control characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tks {

// The longest line kept. The time code is 50 characters; a line that never ends (line noise, a
// wrong speed) keeps only its newest characters, so the reading goes on with bounded memory.
constexpr size_t kLongestServiceLine = 256;

// Adds one received character to the line. True when it ended the line; the terminator is
// then the line's last character.
bool add_service_character(std::string& line, char c);

bool is_on_time_marker(char c);

// The text without the characters of codes 0 to 31.
std::string strip_control_characters(std::string_view text);

// "ERROR", "NO DIALTONE", "BUSY", "NO CARRIER", "NO ANSWER": the modem's result words that end
// the call, recognised only as a whole line, exactly as the modem writes them.
bool is_result_word(std::string_view line);

}  // namespace tks
