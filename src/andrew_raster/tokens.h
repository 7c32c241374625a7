// The row encoding's tokens, byte by byte: one entry per input byte, shared
// by the row decoder's loop and the block decoders' lookup tables.
#pragma once

#include <array>

// Each file that includes this has its own copy: the block decoders are
// built once per instruction set, and nothing here may be shared between
// them.
namespace {

constexpr unsigned char tok_layout_last = ' ';    // 0x00..0x20: layout
constexpr unsigned char tok_repeat_first = '!';  // repeat 2
constexpr unsigned char tok_repeat_last = '/';   // repeat 16
constexpr unsigned char tok_digit_first = '0';   // digit 0
constexpr unsigned char tok_digit_last = '?';    // digit 15: all of 0x30..0x3F are digits
constexpr unsigned char tok_hex_first = 'a';     // digit 10, as is 'A'
constexpr unsigned char tok_hex_last = 'f';      // digit 15, as is 'F'
constexpr unsigned char tok_black_first = 'G';   // 1 byte of 0xFF
constexpr unsigned char tok_black_last = 'Z';    // 20 bytes of 0xFF
constexpr unsigned char tok_white_first = 'g';   // 1 byte of 0x00
constexpr unsigned char tok_white_last = 'z';    // 20 bytes of 0x00
constexpr unsigned char tok_row_end = '|';
constexpr unsigned char tok_backslash = '\\';
constexpr unsigned char tok_left_brace = '{';
constexpr unsigned char tok_case_bit = 0x20;     // 'A' | 0x20 == 'a'

// A counted token's count is its byte less its range's bias.
constexpr unsigned repeat_bias = tok_repeat_first - 2u;  // '!' repeats 2
constexpr unsigned black_bias = tok_black_first - 1u;    // 'G' writes 1
constexpr unsigned white_bias = tok_white_first - 1u;    // 'g' writes 1

constexpr bool is_run_letter(unsigned c)
{
    return (c >= tok_black_first && c <= tok_black_last) || (c >= tok_white_first && c <= tok_white_last);
}

// The byte a run letter writes, and how many times.
constexpr unsigned char run_letter_byte(unsigned c)
{
    return c <= tok_black_last ? 0xFF : 0x00;
}
constexpr unsigned run_letter_count(unsigned c)
{
    return c <= tok_black_last ? c - black_bias : c - white_bias;
}

// Each input byte maps to one entry: 0..15 a digit's value; 0x10..0x13 a
// token without a count; otherwise the kind in the top two bits and the
// count (1..20) in the low six.
constexpr unsigned char entry_layout = 0x10;
constexpr unsigned char entry_reset = 0x11;
constexpr unsigned char entry_row_end = 0x12;
constexpr unsigned char entry_boundary = 0x13;
constexpr unsigned char kind_repeat = 0x40;
constexpr unsigned char kind_black = 0x80;
constexpr unsigned char kind_white = 0xC0;
constexpr unsigned char kind_mask = 0xC0;
constexpr unsigned char count_mask = 0x3F;
constexpr unsigned no_entry = 0xFF;  // no byte's entry: 0xC0 | 20 is the largest

constexpr unsigned char token_entry(unsigned c)
{
    if (c <= tok_layout_last)
        return entry_layout;
    if (c >= tok_repeat_first && c <= tok_repeat_last)
        return static_cast<unsigned char>(kind_repeat | (c - repeat_bias));
    if (c >= tok_digit_first && c <= tok_digit_last)
        return static_cast<unsigned char>(c - tok_digit_first);
    if ((c | tok_case_bit) >= tok_hex_first && (c | tok_case_bit) <= tok_hex_last)
        return static_cast<unsigned char>((c | tok_case_bit) - tok_hex_first + 10);
    if (c >= tok_black_first && c <= tok_black_last)
        return static_cast<unsigned char>(kind_black | (c - black_bias));
    if (c >= tok_white_first && c <= tok_white_last)
        return static_cast<unsigned char>(kind_white | (c - white_bias));
    if (c == tok_row_end)
        return entry_row_end;
    if (c == tok_backslash || c == tok_left_brace)
        return entry_boundary;
    return entry_reset;
}

constexpr std::array<unsigned char, 256> make_token_table()
{
    std::array<unsigned char, 256> table{};
    for (unsigned c = 0; c < 256; ++c)
        table[c] = token_entry(c);
    return table;
}

constexpr std::array<unsigned char, 256> token_table = make_token_table();

} // namespace
