// One entry through the decoder and through its plain model, and the two
// states compared.
#include "tests/reference/decode_alike.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "decode/lz_window.h"

namespace {

// Runs one entry through the real decoder and then the model, and reports where their states
// disagree. The caller keeps one context, window and model for a whole chain, since nothing here
// resets them and a solid entry builds on what the earlier ones left. Differences are gathered as
// text instead of being asserted, so an empty string means equal states. The written pieces are
// not part of that text; the caller compares them itself.
void Compare(std::string* lines, const std::string& name, long long model, long long real) {
  if (model == real) return;
  *lines += name + ": model " + std::to_string(model) + ", real " + std::to_string(real) + "\n";
}

void CompareBytes(std::string* lines, const char* name, const void* model, const void* real, size_t size) {
  if (std::memcmp(model, real, size) != 0) *lines += std::string(name) + " differ\n";
}

// The symbols of the slots the model's build reached; the first that differs
// ends the comparison of the code (a wrong build differs in many).
void CompareCode(std::string* lines, const HuffmanTable& real, const ReferenceCode& model, const std::string& name) {
  Compare(lines, name + " symbol_count", model.symbol_count, real.symbol_count);
  for (int n = 0; n < 16; n++) {
    Compare(lines, name + " limit " + std::to_string(n), model.limit[n], real.limit[n]);
    Compare(lines, name + " start " + std::to_string(n), model.start[n], real.start[n]);
  }
  // The second bound keeps the index inside the model's vector even if symbol_count is larger than
  // it.
  for (uint32_t i = 0; i < model.symbol_count && i < model.symbols.size(); i++) {
    if (model.symbols[i] != real.symbols[i]) {
      Compare(lines, name + " symbol slot " + std::to_string(i), model.symbols[i], real.symbols[i]);
      return;
    }
  }
}

}  // namespace

std::string StateDifferences(const ExtractContext* real, const ReferenceDecoder& model) {
  std::string lines;
  // The fields of the same name in both, named by it.
#define COMPARE_FIELD(name) Compare(&lines, #name, model.name, real->name)
  // Both values are widened to long long first, so the same 32 bits held unsigned on one side and
  // signed on the other count as different: 0xFFFFFFFF gives 4294967295 against -1.
  COMPARE_FIELD(write_pos);
  COMPARE_FIELD(flushed_pos);
  COMPARE_FIELD(bit_window);
  COMPARE_FIELD(last_symbol);
  COMPARE_FIELD(input_pos);
  COMPARE_FIELD(input_bit);
  COMPARE_FIELD(input_fill);
  COMPARE_FIELD(unpacked_left);
  COMPARE_FIELD(prev_match_distance);
  COMPARE_FIELD(prev_match_length);
  COMPARE_FIELD(match_length);
  COMPARE_FIELD(match_distance);
  COMPARE_FIELD(recent_count);
  for (int i = 0; i < 4; i++) {
    Compare(&lines, "ring " + std::to_string(i), model.recent_distances[i], real->recent_distances[i]);
  }
  COMPARE_FIELD(audio_flag);
  COMPARE_FIELD(channel_count);
  COMPARE_FIELD(current_channel);
#undef COMPARE_FIELD
  // The model's sizes set how many bytes are compared, so the real buffers must be at least as
  // long.
  CompareBytes(&lines, "previous_lengths", model.previous_lengths, real->previous_lengths,
               sizeof model.previous_lengths);
  CompareBytes(&lines, "input buffer", model.input, real->input_buffer, sizeof model.input);
  CompareBytes(&lines, "window contents", model.window.data(), real->window, model.window.size());
  CompareCode(&lines, real->prelude_code, model.prelude_code, "prelude");
  CompareCode(&lines, real->literal_code, model.literal_code, "literal");
  CompareCode(&lines, real->distance_code, model.distance_code, "distance");
  CompareCode(&lines, real->repeat_code, model.repeat_code, "repeat");
  // All four share one label, so a reported line does not tell which channel differs.
  for (int c = 0; c < 4; c++) CompareCode(&lines, *real->channel_codes[c], model.channel_codes[c], "channel");
  return lines;
}

void DecodeWithBoth(ExtractContext* context, unsigned char* window, ReferenceDecoder* model, const Bytes& packed,
                    uint32_t unpacked_size, int solid, std::vector<Bytes>* real_pieces) {
  FILE* input = StreamOf(packed);
  std::vector<Bytes> pieces;
  FILE* output = OpenPieceRecorder(&pieces);
  PrepareEntryTransfer(context, input, static_cast<int32_t>(packed.size()), static_cast<int32_t>(unpacked_size));
  context->output_stream = output;
  DecodeEntry(context, window, solid);
  // The recorder writes into the local pieces, and fclose flushes what stdio still buffers, so
  // pieces is read only after this.
  std::fclose(output);
  std::fclose(input);
  // The context outlives both streams, so its pointers to them are cleared before the next entry.
  context->output_stream = nullptr;
  context->archive_stream = nullptr;
  context->input_stream = nullptr;
  real_pieces->clear();
  // Dropping empty pieces keeps the lists comparable by position: sizes 5, 0, 7 become 5, 7.
  for (Bytes& piece : pieces) {
    if (!piece.empty()) real_pieces->push_back(std::move(piece));
  }

  model->pieces.clear();
  ReferenceDecodeEntry(model, packed.data(), packed.size(), unpacked_size, solid);
}
