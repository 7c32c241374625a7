// Whether text is well-formed XML 1.0 as far as an SVG file of ours goes:
// UTF-8 of allowed characters, one root element, tags balanced, attributes
// quoted and each given once, '&' and '<' only as markup. *why (if given)
// says where it is not.
#pragma once

#include <string>

bool is_well_formed_xml(const std::string& xml, std::string* why = nullptr);
