// The guess that keeps incompressible entries out of the compressed stream:
// what it takes for incompressible and what it leaves to the coder, one case
// a line.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/pack/pack_test_support.h"
#include "encode/store_guess.h"

namespace {

// Random bytes with a copy of 6 to 13 bytes from up to 4,000 back every 20
// bytes: byte statistics of random data, but a match every 20 bytes.
Bytes RandomWithShortCopies(size_t size) {
  Bytes data = RandomBytes(size, 120);
  Bytes choice = RandomBytes(size, 121);
  for (size_t p = 4096; p + 20 <= size; p += 20) {
    size_t distance = 1 + (choice[p] | (choice[p + 1] << 8)) % 4000;
    size_t length = 6 + choice[p + 2] % 8;
    for (size_t k = 0; k < length; k++) data[p + k] = data[p + k - distance];
  }
  return data;
}

struct GuessCase {
  const char* name;
  std::function<Bytes()> window;
  std::function<Bytes()> entry;
  int incompressible;
};

TEST(StoreGuess, TakesOnlyDataWithoutStatisticsOrRepeatsForIncompressible) {
  Bytes random = RandomBytes(65536, 122);
  const GuessCase cases[] = {
      {"random bytes", [] { return Bytes(); }, [&] { return random; }, 1},
      {"random bytes after other random bytes", [] { return RandomBytes(1u << 20, 123); }, [&] { return random; }, 1},
      {"a copy of random bytes in the window", [&] { return random; }, [&] { return random; }, 0},
      {"a copy 1 MiB back, at the window's far end",
       [&] {
         Bytes window = random;
         Bytes filler = RandomBytes((1u << 20) - random.size(), 124);
         window.insert(window.end(), filler.begin(), filler.end());
         return window;
       },
       [&] { return random; }, 0},
      {"random bytes that repeat themselves",
       [] { return Bytes(); },
       [&] {
         Bytes twice(random.begin(), random.begin() + 32768);
         twice.insert(twice.end(), random.begin(), random.begin() + 32768);
         return twice;
       },
       0},
      {"random bytes with short copies", [] { return Bytes(); }, [] { return RandomWithShortCopies(65536); }, 0},
      {"text", [] { return Bytes(); }, [] { return TextLikeBytes(65536, 125); }, 0},
      {"bytes of 128 values", [] { return Bytes(); }, [] { return SmallAlphabetBytes(65536, 128, 126); }, 0},
      {"too few bytes to judge", [] { return Bytes(); }, [] { return RandomBytes(1000, 127); }, 0},
  };
  for (const GuessCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes window = c.window();
    Bytes entry = c.entry();
    EXPECT_EQ(c.incompressible, LooksIncompressible(entry.data(), static_cast<uint32_t>(entry.size()),
                                                    window.data(), static_cast<uint32_t>(window.size())));
  }
}

}  // namespace
