// A direct, slow transcription of the conversion through stdio, one
// character at a time with fscanf, getc and ungetc: an oracle for the
// converter's own scans and decoder.
#pragma once

#include <string>

// Converts input. Returns true with the raw PBM in *pbm, or false with the
// message in *message.
bool reference_convert(const std::string& input, std::string* pbm, std::string* message);

// Decodes one row from text with the same transcription: returns the
// decoder's result, sets row[0 .. n-1] (bytes not written keep their value)
// and *consumed, the bytes of text read and not pushed back.
int reference_decode_row(const std::string& text, unsigned char* row, int n, size_t* consumed);
