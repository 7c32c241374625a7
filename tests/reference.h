// A direct, slow transcription of the conversion through stdio, one
// character at a time with fscanf, getc and ungetc: an oracle for the
// converter's own scans and decoder.
#pragma once

#include <string>

// Converts input. Returns true with the raw PBM in *pbm, or false with the
// message in *message.
bool reference_convert(const std::string& input, std::string* pbm, std::string* message);
