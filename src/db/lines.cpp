/*
 * Binds the generic json record functions to sale lines, giving stored text that can be read back
 * and event trees that are only written.
 */
#include "db/lines.h"

namespace caisse {

std::string write_lines_json(const std::vector<Line>& lines) { return json::to_text(lines); }

std::expected<std::vector<Line>, JsonError> read_lines_json(std::string_view text) {
  return json::parse<std::vector<Line>>(text);
}

json::Value line_to_value(const Line& line) { return json::to_value(line); }

json::Value lines_to_value(const std::vector<Line>& lines) { return json::to_value(lines); }

// Vector equality compares sizes first, so lists of different lengths give false.
bool lines_equal(const std::vector<Line>& a, const std::vector<Line>& b) { return a == b; }

bool lines_readable(const std::vector<Line>& lines) { return json::readable(lines); }

}  // namespace caisse
