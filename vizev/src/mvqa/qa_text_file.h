// Reading the small text files of question answering (configurations,
// noise words, source texts) as lines.
#pragma once

#include <string>
#include <vector>

// Appends the lines of the file at path to lines, line ends (LF, and a CR
// before it) removed; a last line without a line end counts when not empty.
// False when the file cannot be opened.
bool read_lines_qa(const std::string& path, std::vector<std::string>* lines);
