#pragma once
// The byte forms of a saved document, kept apart from CXml so that the exact
// bytes can be tested without files. Any thread.

#include <cstddef>
#include <string>
#include <string_view>

#include "libs/cxmlkit/RapidXml.h"

// The document printed as rapidxml prints it with flags 0 (tabs, a line feed
// after every node), except that the printer's own line feeds become CR LF and
// control characters inside values (CR, LF and the others below blank, tab
// aside) become character references, as does a value made only of blanks;
// loading the text therefore gives back the same tree.
std::string PrintXmlForFile(const rapidxml::xml_node<char>& node);

// FF FE and the UTF-16LE units of a GBK text. Throws TextConversionError when
// the text is not valid GBK.
std::string EncodeUnicodeXmlFile(std::string_view gbk);

// The GBK text of a file's bytes: after FF FE the UTF-16LE units (a lone
// trailing byte dropped) up to the first zero unit, converted; otherwise the
// bytes up to the first zero byte. Throws TextConversionError for a unit
// sequence that GBK cannot hold.
std::string DecodeXmlFile(std::string_view bytes);
// The same, turning the file's bytes into the text in their own block. When
// it throws, bytes holds no meaningful text.
void DecodeXmlFileInPlace(std::string& bytes);

// Elements nested deeper than this are refused by the loader: the parser
// goes one level down its own call stack per element, and a text of some
// tens of thousands of nested elements (a file of a few hundred kilobytes)
// runs a thread out of stack. The files of the system nest a few levels.
inline constexpr std::size_t kMaxXmlNesting = 1000;

// The deepest element nesting of text as the parser would nest its
// elements (comments, CDATA sections, declarations, processing
// instructions and quoted attribute values hold no elements); counting
// stops as soon as it passes limit. Not a check of the text's form.
std::size_t XmlNestingDepth(std::string_view text, std::size_t limit);
