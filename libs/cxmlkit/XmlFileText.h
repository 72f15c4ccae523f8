#pragma once
// The byte forms of a saved document, kept apart from CXml so that the exact
// bytes can be tested without files. Any thread.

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
