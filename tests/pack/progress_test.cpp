// The progress line fits the terminal's width: the bar shrinks, then goes,
// then the text is cut, and the last column stays free so the line never
// wraps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/pack/progress.h"

namespace {

// What the meter drew, as the lines a terminal shows (each redraw starts
// with '\r'; the clearing of the line's tail takes no column).
std::string DrawnLine(int columns) {
  setenv("COLUMNS", std::to_string(columns).c_str(), 1);
  FILE* stream = std::tmpfile();
  ProgressMeter meter;
  StartProgress(&meter, stream, 123456789);
  AddProgress(&meter, 61728395);  // half, to the byte
  FinishProgress(&meter, 1);
  std::string drawn;
  std::rewind(stream);
  for (int c; (c = std::fgetc(stream)) != EOF;) drawn.push_back(static_cast<char>(c));
  std::fclose(stream);
  unsetenv("COLUMNS");
  const size_t start = drawn.rfind('\r');
  const size_t end = drawn.find("\x1b[K", start);
  return start == std::string::npos || end == std::string::npos ? "" : drawn.substr(start + 1, end - start - 1);
}

TEST(ProgressLine, FitsTheTerminal) {
  const struct {
    int columns;
    int bar;  // the bar's width between its brackets; 0 none
  } cases[] = {{200, 30}, {80, 30}, {60, 0}, {70, 0}, {40, 0}, {12, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string line = DrawnLine(c.columns);
    ASSERT_FALSE(line.empty());
    EXPECT_LT(line.size(), static_cast<size_t>(c.columns)) << line;
    EXPECT_EQ(0u, line.find(" 50%")) << line;
    const size_t open = line.find('['), close = line.find(']');
    if (c.bar > 0) {
      ASSERT_NE(std::string::npos, open) << line;
      EXPECT_EQ(static_cast<size_t>(c.bar), close - open - 1) << line;
    }
    if (c.columns >= 60) {
      EXPECT_NE(std::string::npos, line.find("left")) << "the text is whole: " << line;
    }
  }
  // Between the widest and no bar, it shrinks to fit.
  const std::string narrower = DrawnLine(64);
  const size_t open = narrower.find('['), close = narrower.find(']');
  ASSERT_NE(std::string::npos, open) << narrower;
  EXPECT_LT(close - open - 1, 30u) << narrower;
  EXPECT_EQ(63u, narrower.size()) << narrower;
}

}  // namespace
