#include "inventory/xml_pieces.h"

#include <algorithm>

namespace varnmoor::inventory {

namespace {

std::string_view local_part(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The position of the '>' that ends the tag whose name ends at `from`, with
// quoted attribute values skipped; npos when the text ends first.
std::size_t tag_end(std::string_view text, std::size_t from) {
  char quote = 0;
  for (std::size_t at = from; at < text.size(); ++at) {
    const char c = text[at];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return at;
    }
  }
  return std::string_view::npos;
}

// Where markup that is not an element (comment, CDATA, processing
// instruction) starting at `at` ends, past its terminator; 0 when `at` starts
// an element or a DOCTYPE, npos when the terminator is missing.
std::size_t skip_non_element(std::string_view text, std::size_t at) {
  const std::string_view rest = text.substr(at);
  const auto past = [&](std::string_view opener, std::string_view closer) {
    const std::size_t end = text.find(closer, at + opener.size());
    return end == std::string_view::npos ? end : end + closer.size();
  };
  if (rest.starts_with("<!--")) return past("<!--", "-->");
  if (rest.starts_with("<![CDATA[")) return past("<![CDATA[", "]]>");
  if (rest.starts_with("<?")) return past("<?", "?>");
  return 0;
}

}  // namespace

XmlPieces cut_xml_pieces(std::string_view text, std::string_view container, std::uint64_t container_depth,
                         const XmlPieceBounds& bounds) {
  XmlPieces result;
  const auto fail = [&](XmlPieceFault fault) {
    result.fault = fault;
    result.pieces.clear();
    return result;
  };
  std::uint64_t depth = 0;
  std::uint64_t elements = 0;  // every element, counted whether bounded or not
  std::uint64_t item_elements = 0;
  bool inside = false;       // within the container
  bool cut_already = false;  // the container was seen and closed
  std::size_t piece_start = 0;

  // After an item closed at `end` (past its '>'): the piece ends there once big enough.
  const auto item_closed = [&](std::size_t end) {
    item_elements = 0;
    if (end - piece_start >= bounds.piece_bytes) {
      result.pieces.push_back(text.substr(piece_start, end - piece_start));
      piece_start = end;
    }
  };

  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at)) {
    if (const std::size_t skipped = skip_non_element(text, at); skipped != 0) {
      if (skipped == std::string_view::npos) return fail(XmlPieceFault::not_well_formed);
      at = skipped;
      continue;
    }
    if (text.substr(at).starts_with("<!")) return fail(XmlPieceFault::doctype);
    const bool closing = at + 1 < text.size() && text[at + 1] == '/';
    const std::size_t name_begin = at + (closing ? 2 : 1);
    const std::size_t name_end = std::min(text.find_first_of(" \t\r\n/>", name_begin), text.size());
    const std::size_t end = tag_end(text, name_end);
    if (end == std::string_view::npos || name_end == name_begin) return fail(XmlPieceFault::not_well_formed);
    at = end + 1;

    if (closing) {
      if (depth == 0) return fail(XmlPieceFault::not_well_formed);
      if (inside && depth == container_depth) {
        result.pieces.push_back(text.substr(piece_start, name_begin - 2 - piece_start));
        inside = false;
        cut_already = true;
      }
      --depth;
      if (inside && depth == container_depth) item_closed(at);
      continue;
    }

    if (++elements > bounds.max_elements && bounds.max_elements != 0) return fail(XmlPieceFault::too_many_elements);
    if (++depth > bounds.max_depth) return fail(XmlPieceFault::too_deep);
    if (inside && ++item_elements > bounds.max_item_elements) return fail(XmlPieceFault::item_too_large);
    const bool self_closing = text[end - 1] == '/';
    if (!inside && !cut_already && !self_closing && depth == container_depth && !container.empty() &&
        local_part(text.substr(name_begin, name_end - name_begin)) == container) {
      inside = true;
      piece_start = at;
    }
    if (self_closing) {
      --depth;
      if (inside && depth == container_depth) item_closed(at);
    }
  }
  if (elements == 0 || depth != 0 || inside) return fail(XmlPieceFault::not_well_formed);
  if (!result.pieces.empty() && result.pieces.back().empty()) result.pieces.pop_back();
  return result;
}

}  // namespace varnmoor::inventory
