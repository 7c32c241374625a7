// Style sheets: the definitions of a text object's styles, read from its
// template and its own \define lines, and how each one changes the state of
// the text it holds.
#pragma once

#include "text.h"

#include <string>
#include <unordered_map>
#include <vector>

enum style_attribute {
    ATTR_LEFT_MARGIN,
    ATTR_RIGHT_MARGIN,
    ATTR_INDENT,
    ATTR_FONT_SIZE,
    ATTR_SCRIPT,
    ATTR_JUSTIFICATION,
    ATTR_FONT_FAMILY,
    ATTR_FONT_FACE,
    ATTR_FLAGS,
    ATTR_SPACING,
    ATTR_SPREAD,
    ATTR_COLOR,
    ATTR_BACKGROUND,
    ATTR_NONE,  // read, no effect on display (tabs, counters, top and bottom margins)
};

// The bases a length is measured from, and the other operand words.
enum style_basis {
    BASIS_LEFT,      // LeftMargin, LeftEdge
    BASIS_RIGHT,     // RightMargin, RightEdge
    BASIS_CONSTANT,  // ConstantMargin, ConstantFontSize, ConstantScriptMovement, ConstantSpacing
    BASIS_PREVIOUS,  // PreviousIndentation, PreviousFontSize, PreviousScriptMovement, PreviousJustification
    BASIS_INTERLINE,
    BASIS_INTERPARAGRAPH,
    BASIS_NONE,      // a basis with no effect (TopMargin, AboveSpacing, ...)
};

// One attribute line of a definition, its operand in points where it is a
// length or a size.
struct style_op {
    style_attribute attribute = ATTR_NONE;
    style_basis basis = BASIS_NONE;
    int value = 0;
    unsigned bits = 0;          // a face or flag
    bool set = true;            // Set, or Clear
    text_justification justification = JUSTIFY_BOTH;
    text_family family = FAMILY_SERIF;
    std::string text;           // a colour
};

struct style_definition {
    std::vector<style_op> ops;
};

// A text object's styles by name: its template's, then its own definitions,
// each replacing any style of the same name whole.
struct style_sheet {
    std::unordered_map<std::string, style_definition> styles;
};

// Loads the built-in template named (a path or a name with .tpl or .template
// is reduced to the name); false, loading nothing, for a template that is
// not built in.
bool style_load_template(style_sheet* sheet, const std::string& name);

// Reads one attr:[...] body (the four words, or a generic 'name' 'value')
// into *op; false for one the toolkit does not understand, which ends the
// definition it stands in.
bool style_parse_attr(const std::string& body, style_op* op);

// The state of text inside a style: the enclosing state with the style's
// attribute lines applied in order.
text_style style_apply(const text_style& enclosing, const style_definition& style);

// The family a name means on screen (names compared without case).
text_family style_family(const std::string& name);

// The Unicode character a byte of the symbol or symbola family shows, or 0
// for a byte that is not one of theirs (space, controls) or has no glyph.
uint32_t style_symbol_char(text_family family, unsigned char byte);
