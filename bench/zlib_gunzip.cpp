// The zlib row of the decode benchmark: inflates a .gz file with the
// machine's zlib and writes the bytes to a file (or /dev/null), as
// `setup-unpack test` does with an archive, so that process start, file I/O
// and the checksum of the output (inflate checks the gzip CRC-32) match.
//
//   zlib-gunzip INPUT.gz OUTPUT
//
// Exit status 0 when the stream ended cleanly, 1 otherwise.
#include <zlib.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zlib-gunzip INPUT.gz OUTPUT\n");
    return 1;
  }
  FILE* input = std::fopen(argv[1], "rb");
  FILE* output = std::fopen(argv[2], "wb");
  if (input == nullptr || output == nullptr) {
    std::fprintf(stderr, "zlib-gunzip: cannot open %s\n", input == nullptr ? argv[1] : argv[2]);
    return 1;
  }
  // Reads in the decoder's input size; writes in pieces as large as its window.
  std::vector<unsigned char> in(8192), out(1 << 20);
  z_stream stream = {};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return 1;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    stream.avail_in = static_cast<uInt>(std::fread(in.data(), 1, in.size(), input));
    stream.next_in = in.data();
    if (stream.avail_in == 0) break;
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      status = inflate(&stream, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
        std::fprintf(stderr, "zlib-gunzip: inflate failed (%d)\n", status);
        return 1;
      }
      std::fwrite(out.data(), 1, out.size() - stream.avail_out, output);
    } while (stream.avail_out == 0 && status != Z_STREAM_END);
  }
  inflateEnd(&stream);
  std::fclose(input);
  std::fclose(output);
  return status == Z_STREAM_END ? 0 : 1;
}
