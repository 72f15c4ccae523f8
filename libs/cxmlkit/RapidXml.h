#pragma once
// rapidxml's parser and printer, as every unit of the XML libraries includes
// them. The types are given default visibility so that a parse_error thrown
// inside cxmlkit is the same type to a caller that catches it in another
// module.

#pragma GCC visibility push(default)
#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>
#pragma GCC visibility pop
