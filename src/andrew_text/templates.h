// The toolkit's built-in templates, as data (templates.cpp).
#pragma once

#include <cstddef>

struct template_row {
    const char* template_name;
    const char* style;
    const char* attribute;  // "" for a style with no attribute lines
    const char* basis;
    const char* unit;
    const char* operand;
};

extern const template_row template_rows[];
extern const size_t template_row_count;
