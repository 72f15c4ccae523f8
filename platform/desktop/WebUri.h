#pragma once
// Conversions between the program's GBK paths and URLs and what the desktop
// browser speaks (UTF-8 URIs), and the page that stands in for a POST with a
// body. Pure functions, any thread.

#include <string>

#include "platform/PlatformExport.h"

// The plain GBK text a navigation to uri stands for. A file URI becomes its
// path: the path's percent escapes decoded as UTF-8, the query's decoded as
// the page's charset (UTF-8), both turned into GBK and joined again with "?";
// "file://localhost/" counts as "file:///". Other URIs stay as they are
// (turned into GBK when they hold non-ASCII characters). Returns false and
// sets *gbk to uri unchanged when the bytes are not valid UTF-8 or GBK cannot
// hold them.
PLATFORM_EXPORT bool UriToGbk(const std::string& uri, std::string* gbk);

// The file URI of a GBK path: the path in UTF-8, every byte other than
// letters, digits, "/", "-", ".", "_", "~" and "$" percent-encoded. Throws
// TextConversionError for a path that is not GBK.
PLATFORM_EXPORT std::string GbkPathToFileUri(const std::string& gbkPath);

// An HTML page (UTF-8) that, once loaded, posts the fields of body (a
// form-urlencoded GBK text: "name=value" pairs separated by "&", escapes
// and "+" decoded) to url as a GBK form. Returns false when url is not http
// or https or a field is not GBK.
PLATFORM_EXPORT bool BuildPostPage(const std::string& url, const std::string& body, std::string* html);
