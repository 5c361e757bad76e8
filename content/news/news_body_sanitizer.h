#pragma once

#include <string>
#include <string_view>

// The markup of a news body from the feed, parsed as the web view parses
// pages and written out again with only what an article is made of: text,
// paragraphs, headings, lists, tables, emphasis, links (http, https, mailto
// or relative) and images (http, https or relative), with a few harmless
// attributes. Scripts, styles, frames, forms and their controls, embedded
// objects, <base>, <meta>, event handlers and every other attribute are left
// out; elements unknown to it keep their text. Linear in the body's length,
// on a bounded stack whatever the markup's nesting. Any thread.
std::string KVTSanitizedNewsBody(std::string_view html);
