// The two narrow paths of entry data: packed bytes in from the archive
// (deciphered on the way when the entry is encrypted), decoded bytes out to
// the entry's file with the running checksum, and the copy of stored entries.
#include <cstdlib>

#include "archive/archive.h"
#include "decode/cipher.h"
#include "port/port.h"

size_t ReadPackedInput(ExtractContext* context, unsigned char* buffer, size_t count) {
  size_t total = 0;
  while (count > 0) {
    size_t chunk = count;
    if (context->packed_left < static_cast<int64_t>(chunk)) {
      chunk = context->packed_left > 0 ? static_cast<size_t>(context->packed_left) : 0;
    }
    if (context->archive_stream == nullptr) return 0;
    size_t got = chunk > 0 ? ReadArchiveBytes(context, context->input_stream, buffer + total, chunk) : 0;
    total += got;
    count -= got;
    context->packed_left -= static_cast<int32_t>(got);
    if (context->packed_left <= 0 || got == 0) break;
  }
  // Whole 16-byte blocks, in stream order, each once: the key words advance
  // with every block. A last block past the total is deciphered whole, which
  // every caller's buffer has room for.
  if (context->encryption_version >= kVersionCipher) {
    for (size_t offset = 0; offset < total; offset += kCipherBlockSize) {
      DecipherBlock(context, buffer + offset);
    }
  }
  return total;
}

size_t WriteOutput(ExtractContext* context, const unsigned char* bytes, size_t count) {
  size_t written = 0;
  const volatile std::sig_atomic_t* stop = context->host != nullptr ? context->host->stop_requested : nullptr;
  if (stop != nullptr && *stop != 0) {
    // Stopped: the rest of the entry is decoded without output, and the run
    // ends behind it with its staged files removed.
    written = count;
  } else if (context->output_stream != nullptr && count > 0) {
    PortWriteStream(context->output_stream, bytes, count, &written);
  } else if (context->verify_only) {
    // Checked, not kept: writes to a null device would cost a system call
    // per buffer (under Wine a request to its server) and keep nothing.
    written = count;
  }
  // Every entry's bytes are checked, those decoded without output too: a
  // damaged entry of an unselected language is damage of the setup file.
  const size_t checked = context->output_stream != nullptr ? written : count;
  const int kind = context->format == kFormatLegacy ? kChecksumLegacy : kChecksumCrc32;
  context->data_checksum = DataChecksum(context, context->data_checksum, bytes, checked, kind);
  const ExtractHost* host = context->host;
  if (host != nullptr && host->output_flushed != nullptr) host->output_flushed(host->owner);
  return written;
}

int CopyStored(ExtractContext* context) {
  unsigned char* buffer = static_cast<unsigned char*>(calloc(kCopyStoredSize, 1));
  if (buffer == nullptr) return kExtractNoCopyBuffer;
  for (;;) {
    size_t n = ReadPackedInput(context, buffer, kCopyStoredSize);
    if (n == 0) break;
    // Packed bytes beyond the entry's unpacked size are read and dropped.
    if (static_cast<int64_t>(n) > context->unpacked_left) {
      n = context->unpacked_left > 0 ? static_cast<size_t>(context->unpacked_left) : 0;
    }
    WriteOutput(context, buffer, n);
    if (context->unpacked_left >= 0) context->unpacked_left -= static_cast<int32_t>(n);
  }
  free(buffer);
  return 0;
}
