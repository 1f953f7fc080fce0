// One linear pass over an XML part that bounds it before any DOM is built:
// the nesting depth, the elements of the whole part or of each item, and no
// DOCTYPE (a workbook's parts never have one). It also cuts the content of a
// container element (a sheet's <sheetData>, the <sst> of the shared strings)
// into pieces of whole items (rows, strings), so each piece can be parsed on
// its own and memory stays proportional to a piece, not to the sheet.
//
// The pass only counts tags; each piece is still parsed, and so checked, by
// the XML parser.
//
// Plain function; no state of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace varnmoor::inventory {

struct XmlPieceBounds {
  std::uint64_t max_depth = 64;
  std::uint64_t max_item_elements = 16'384;  // in one item of the container, the item included
  std::uint64_t max_elements = 0;            // in the whole part; 0 is unbounded
  std::size_t piece_bytes = 4 << 20;         // a piece ends after the first item that reaches this size
};

enum class XmlPieceFault { none, too_deep, item_too_large, too_many_elements, doctype, not_well_formed };

struct XmlPieces {
  XmlPieceFault fault = XmlPieceFault::none;
  std::vector<std::string_view> pieces;  // views into the text, in order; empty without the container
};

// Scans `text`; `container` is the local name of the element whose children
// are the items, at `container_depth` (the root element is at 1). An empty
// container only bounds the part.
XmlPieces cut_xml_pieces(std::string_view text, std::string_view container, std::uint64_t container_depth,
                         const XmlPieceBounds& bounds);

}  // namespace varnmoor::inventory
