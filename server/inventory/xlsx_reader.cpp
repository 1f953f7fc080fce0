/*
 * Turns the chosen sheets of an .xlsx workbook into tables of text cells. WorkbookReader follows
 * the relationships to the sheets' parts, loads the shared strings and then reads the sheets one
 * after another; the strings must come first because cells name them by index. Each part comes
 * from the archive as text, is scanned against the bounds and only then parsed by pugixml, large
 * parts in pieces so that their whole tree is not in memory at once. A refusal throws through the
 * archive, so a caller gets all the chosen sheets or none.
 */
#include "inventory/xlsx_reader.h"

#include <pugixml.hpp>

#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

#include "inventory/xlsx_archive.h"
#include "inventory/xml_pieces.h"
#include "util/text.h"
#include "util/utf8.h"

namespace varnmoor::inventory {

namespace {

// The largest sheet a spreadsheet program writes: rows 1..1048576, columns A..XFD.
constexpr std::uint64_t MAX_SHEET_ROW = 1'048'576;
constexpr std::uint64_t MAX_SHEET_COLUMN = 16'384;

const char* const WORKBOOK_PART = "xl/workbook.xml";
const char* const WORKBOOK_RELS_PART = "xl/_rels/workbook.xml.rels";
const char* const DEFAULT_SHARED_STRINGS_PART = "xl/sharedStrings.xml";
// The workbook and its relationships list sheets, not data: a few hundred elements.
constexpr std::uint64_t MAX_INDEX_ELEMENTS = 100'000;

// An XML part with the buffer its DOM points into.
struct XmlPart {
  // The document's names and values point into this string after parsing in place, so it must not
  // be changed or moved while the document is in use.
  std::string text;
  pugi::xml_document document;
};

// Element and attribute names without their namespace prefix: writers differ
// in the prefixes they bind ("x:row" and "row" are the same element).
std::string_view local_name(const char* name) {
  const std::string_view whole(name);
  const std::size_t colon = whole.rfind(':');
  return colon == std::string_view::npos ? whole : whole.substr(colon + 1);
}

// Returns a null node when there is no such child. pugixml lets a null node be searched and read
// as empty, so calls can be nested without a test at each level.
pugi::xml_node child_named(pugi::xml_node parent, std::string_view name) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && local_name(child.name()) == name) return child;
  }
  return {};
}

// Calls `visit` for each element child with that local name.
template <typename Visit>
void for_each_child_named(pugi::xml_node parent, std::string_view name, Visit&& visit) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && local_name(child.name()) == name) visit(child);
  }
}

// The attribute with that local name; `prefixed` asks for one in a namespace
// ("r:id"), not the element's own ("Id").
const char* attribute_value(pugi::xml_node node, std::string_view name, bool prefixed = false) {
  for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
    const bool has_prefix = std::strchr(attribute.name(), ':') != nullptr;
    // The prefix has to be present or absent as asked, which keeps "r:id" and a plain "id" on the
    // same element apart.
    if (has_prefix == prefixed && local_name(attribute.name()) == name) return attribute.value();
  }
  // Null means the attribute is missing; one that is there but empty gives an empty string. The
  // pointers returned above are into the document's buffer.
  return nullptr;
}

// Folds ASCII letters only: "VINFO" equals "vInfo", but accented letters must match exactly.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Decimal digits only, at most `limit`; nothing else.
std::optional<std::uint64_t> parse_count(std::string_view text, std::uint64_t limit) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the value stops growing before it could overflow, however long
    // the text. With a limit of 1048576, "1048577" is refused at its last digit and "007" is 7.
    if (value > limit) return std::nullopt;
  }
  return value;
}

// The 1-based column of a cell reference ("C7" is 3): letters, then the row's digits.
std::optional<std::uint64_t> parse_column(std::string_view reference) {
  std::uint64_t column = 0;
  std::size_t at = 0;
  for (; at < reference.size() && reference[at] >= 'A' && reference[at] <= 'Z'; ++at) {
    // Letters count in base 26 without a zero, A being 1 and Z 26. "AB7" gives 1, then 1 * 26 + 2
    // = 28; "XFD" gives 24, 630 and 16384, the last column allowed.
    column = column * 26 + static_cast<std::uint64_t>(reference[at] - 'A' + 1);
    if (column > MAX_SHEET_COLUMN) return std::nullopt;
  }
  // Refuses a reference without a leading capital letter ("7", "c7") and one without row digits
  // ("C").
  if (at == 0 || !parse_count(reference.substr(at), MAX_SHEET_ROW)) return std::nullopt;
  return column;
}

// A relationship's target as a part name: relative to xl/, or from the
// package root when it starts with '/'; "." and ".." resolved, never above the root.
std::optional<std::string> resolve_target(std::string_view target) {
  std::vector<std::string_view> segments;
  std::string_view rest = target;
  if (!rest.empty() && rest.front() == '/') {
    rest.remove_prefix(1);
  } else {
    // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", the same part that
    // "/xl/worksheets/sheet1.xml" names from the root.
    segments.push_back("xl");
  }
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // "../docProps/app.xml" takes off "xl" and gives "docProps/app.xml"; a second ".." finds
      // nothing to take off, so the target is refused.
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  if (segments.empty()) return std::nullopt;
  std::string part;
  for (const std::string_view segment : segments) {
    if (!part.empty()) part += '/';
    part += segment;
  }
  return part;
}

// Three bytes are enough because the caller passes at most four hex digits. U+20AC, for example,
// becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Spreadsheet programs write characters XML cannot hold, such as a carriage
// return, as "_x000D_" (and a literal "_x" as "_x005F_x"). Line breaks, tabs
// and printable characters are decoded; other control characters and
// surrogate halves stay as written.
std::string decode_character_escapes(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // An escape is seven characters long. The length is tested before the closing underscore is
    // looked at, so the index stays within the text.
    if (text.compare(at, 2, "_x") == 0 && at + 7 <= text.size() && text[at + 6] == '_') {
      std::uint32_t code_point = 0;
      bool hex = true;
      for (std::size_t i = at + 2; i < at + 6 && hex; ++i) {
        const char c = ascii_lower(text[i]);
        hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        // For a character that is no hex digit this value is meaningless, but hex is then false
        // and the value is not used.
        code_point = code_point * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
      }
      const bool wanted = code_point == '\t' || code_point == '\n' || code_point == '\r' ||
                          (code_point >= 0x20 && (code_point < 0xD800 || code_point > 0xDFFF));
      if (hex && wanted) {
        append_utf8(out, code_point);
        // Skips the whole escape, and what was decoded is not looked at again: "_x005F_x000D_"
        // gives "_" and then the plain "x000D_", which together are the literal text "_x000D_".
        at += 7;
        continue;
      }
    }
    // Moves on by one byte only, so an escape that starts inside a failed match is still found, as
    // in "_x_x000D_".
    out += text[at++];
  }
  return out;
}

// Holds what is gathered from one workbook and is made for a single call of read: a second call
// would append the shared strings again and go on adding to the cell count. The archive and the
// sheet choice are held by reference and must outlive it.
class WorkbookReader {
 public:
  WorkbookReader(XlsxArchive& archive, const SheetChoice& choice) : archive_(archive), choice_(choice) {}

  std::vector<SheetTable> read() {
    // Must run before read_shared_strings, because reading the relationships also sets the part
    // the strings are in.
    const std::vector<std::pair<std::string, std::string>> sheets = chosen_sheets();
    std::vector<SheetTable> tables;
    // Nothing was chosen, so the shared strings, which can be large, are not inflated.
    if (sheets.empty()) return tables;
    read_shared_strings();
    tables.reserve(sheets.size());
    for (const auto& [name, part] : sheets) tables.push_back(read_sheet(name, part));
    return tables;
  }

 private:
  const XlsxLimits& limits() const { return archive_.limits(); }

  // Refuses the workbook for what the scan of a part found.
  void refuse_fault(const std::string& part, XmlPieceFault fault) const {
    // The refusing calls do not return, so no case runs on into the next.
    switch (fault) {
      case XmlPieceFault::none: return;
      case XmlPieceFault::too_deep:
        archive_.refuse_bound("part " + part + " nests elements deeper", limits().max_xml_depth, "levels");
      case XmlPieceFault::item_too_large:
        archive_.refuse_bound("part " + part + " has a row or string of more elements", limits().max_item_elements,
                              "elements");
      case XmlPieceFault::too_many_elements:
        archive_.refuse_bound("part " + part + " has more elements", MAX_INDEX_ELEMENTS, "elements");
      case XmlPieceFault::doctype: archive_.refuse_damaged("part " + part + " has a DOCTYPE");
      case XmlPieceFault::not_well_formed: archive_.refuse_damaged("part " + part + " is not well-formed XML");
    }
  }

  // Leaves the bound on all elements of a part at its default; parse_whole sets it for the small
  // index parts.
  XmlPieceBounds piece_bounds() const {
    XmlPieceBounds bounds;
    bounds.max_depth = limits().max_xml_depth;
    bounds.max_item_elements = limits().max_item_elements;
    return bounds;
  }

  void load(const std::string& part, pugi::xml_document& document, char* text, std::size_t size) const {
    // Parsing writes into the text, so the caller must pass a buffer it can give up and keep it as
    // long as the document. The whitespace option keeps text made only of spaces when it is an
    // element's sole content; without it such a cell would read as empty.
    const pugi::xml_parse_result parsed = document.load_buffer_inplace(
        text, size, pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
    if (!parsed) {
      archive_.refuse_damaged("part " + part + " is not well-formed XML (" + parsed.description() + ")");
    }
  }

  // A small part (the workbook, its relationships) as one document.
  void parse_whole(const std::string& part, XmlPart& into) {
    into.text = archive_.read_part(part);
    XmlPieceBounds bounds = piece_bounds();
    bounds.max_elements = MAX_INDEX_ELEMENTS;
    // The scan comes before the parse, so that nesting and element count are bounded before a tree
    // is built, and because parsing alters the text.
    refuse_fault(part, cut_xml_pieces(into.text, {}, 0, bounds).fault);
    load(part, into.document, into.text.data(), into.text.size());
  }

  // A large part piece by piece: `visit` is called with an element holding
  // the next run of the container's items, in order.
  template <typename Visit>
  void for_each_piece(const std::string& part, std::string_view container, std::uint64_t container_depth,
                      Visit&& visit) {
    const std::string text = archive_.read_part(part);
    const XmlPieces cut = cut_xml_pieces(text, container, container_depth, piece_bounds());
    refuse_fault(part, cut.fault);
    std::string buffer;
    for (const std::string_view piece : cut.pieces) {
      // A piece is a view into the part and may hold several items, so it is copied and wrapped in
      // one root element that can be parsed in place. The buffer is reused for the next piece, so
      // visit must copy what it wants to keep.
      buffer.assign("<piece>").append(piece).append("</piece>");
      pugi::xml_document document;
      load(part, document, buffer.data(), buffer.size());
      visit(document.first_child());
    }
  }

  // Refuses text that is not UTF-8 or longer than a cell may be.
  void check_text(std::string_view text, const std::string& where) const {
    if (text.size() > limits().max_cell_bytes) {
      archive_.refuse_bound(where + " holds a text longer", limits().max_cell_bytes, "bytes");
    }
    if (!is_valid_utf8(text)) archive_.refuse_damaged(where + " holds text that is not UTF-8");
  }

  bool is_chosen(std::string_view name) const {
    // An empty choice means every sheet.
    if (choice_.empty()) return true;
    for (const std::string& wanted : choice_) {
      if (same_ignoring_ascii_case(wanted, name)) return true;
    }
    return false;
  }

  // Relationship id to target part, and the shared strings' part if one is named.
  std::unordered_map<std::string, std::string> read_relationships() {
    XmlPart rels;
    parse_whole(WORKBOOK_RELS_PART, rels);
    std::unordered_map<std::string, std::string> targets;
    const pugi::xml_node root = child_named(rels.document, "Relationships");
    for_each_child_named(root, "Relationship", [&](pugi::xml_node relationship) {
      const char* id = attribute_value(relationship, "Id");
      const char* target = attribute_value(relationship, "Target");
      const char* mode = attribute_value(relationship, "TargetMode");
      // An external target, such as a web link, lies outside the zip. It is passed over before
      // resolve_target could refuse the workbook for it.
      if (id == nullptr || target == nullptr || (mode != nullptr && std::strcmp(mode, "External") == 0)) return;
      const std::optional<std::string> part = resolve_target(target);
      if (!part) archive_.refuse_damaged("its relationship " + std::string(id) + " points outside the workbook");
      const char* type = attribute_value(relationship, "Type");
      // Only the end of the type is compared, since the namespace before it differs between the
      // strict and transitional forms of the format.
      if (type != nullptr && std::string_view(type).ends_with("/sharedStrings")) shared_strings_part_ = *part;
      // When an id occurs twice, emplace keeps the first target.
      targets.emplace(id, *part);
    });
    return targets;
  }

  // The chosen sheets' names and parts, in the workbook's order.
  std::vector<std::pair<std::string, std::string>> chosen_sheets() {
    const std::unordered_map<std::string, std::string> targets = read_relationships();
    XmlPart workbook;
    parse_whole(WORKBOOK_PART, workbook);
    const pugi::xml_node sheets = child_named(child_named(workbook.document, "workbook"), "sheets");
    std::vector<std::pair<std::string, std::string>> chosen;
    for_each_child_named(sheets, "sheet", [&](pugi::xml_node sheet) {
      const char* name = attribute_value(sheet, "name");
      // Asks for the prefixed attribute, "r:id", which holds the relationship's id; the sheet's
      // own "sheetId" is a different number.
      const char* id = attribute_value(sheet, "id", true);
      if (name == nullptr || id == nullptr) {
        archive_.refuse_damaged("a sheet in " + std::string(WORKBOOK_PART) + " has no name or id");
      }
      check_text(name, "a sheet name");
      // Sheets that were not chosen are left before their target is looked up, so one of them
      // without a usable part does not refuse the workbook. Their names have been checked all the
      // same.
      if (!is_chosen(name)) return;
      const auto target = targets.find(id);
      if (target == targets.end()) archive_.refuse_damaged("sheet '" + std::string(name) + "' names no part");
      chosen.emplace_back(name, target->second);
    });
    return chosen;
  }

  // The text of a shared or inline string: its <t>, or its rich-text runs' <t>s.
  std::string string_item_text(pugi::xml_node item, const std::string& where) const {
    std::string text = child_named(item, "t").text().get();
    // Only elements named "r" are joined, so phonetic hints, which are in "rPh" elements, stay out
    // of the text.
    for_each_child_named(item, "r", [&](pugi::xml_node run) {
      text += child_named(run, "t").text().get();
      // Tested while the runs are joined, so a string of many runs is refused as soon as it passes
      // the bound rather than after all of it is built.
      if (text.size() > limits().max_cell_bytes) check_text(text, where);
    });
    check_text(text, where);
    // Decoding comes after the check and cannot pass the bound again, as seven characters become
    // at most three bytes.
    return decode_character_escapes(text);
  }

  void read_shared_strings() {
    if (shared_strings_part_.empty()) shared_strings_part_ = DEFAULT_SHARED_STRINGS_PART;
    // A workbook may have no shared strings. The list then stays empty, and cell_text refuses a
    // cell that names one.
    if (!archive_.has_part(shared_strings_part_)) return;
    std::uint64_t total_bytes = 0;
    for_each_piece(shared_strings_part_, "sst", 1, [&](pugi::xml_node piece) {
      for_each_child_named(piece, "si", [&](pugi::xml_node item) { add_shared_string(item, total_bytes); });
    });
  }

  void add_shared_string(pugi::xml_node item, std::uint64_t& total_bytes) {
    if (shared_strings_.size() >= limits().max_shared_strings) {
      archive_.refuse_bound("it holds more shared strings", limits().max_shared_strings, "strings");
    }
    // Empty strings are added too, because a cell names a string by its position in this list.
    shared_strings_.push_back(string_item_text(item, "a shared string"));
    total_bytes += shared_strings_.back().size();
    if (total_bytes > limits().max_shared_string_bytes) {
      archive_.refuse_bound("its shared strings hold more text", limits().max_shared_string_bytes, "bytes");
    }
  }

  std::string cell_text(pugi::xml_node cell, const std::string& where) const {
    // A cell without a type gives an empty one here and has its value returned as written, as
    // numbers are.
    const std::string_view type = cell.attribute("t").value();
    if (type == "inlineStr") return string_item_text(child_named(cell, "is"), where);
    // A formula cell's <v> is the value its program computed last; the formula is never evaluated.
    const std::string_view value = child_named(cell, "v").text().get();
    if (type == "s") {
      const std::optional<std::uint64_t> index = parse_count(value, shared_strings_.size());
      // parse_count lets a value equal to the size through, so it is tested again here. With 3
      // strings, 2 is the last valid index and 3 is refused; an empty value gives no index at all.
      if (!index || *index >= shared_strings_.size()) {
        archive_.refuse_damaged(where + " names a shared string that does not exist");
      }
      // Needs no check, since the string was checked and decoded when it was loaded.
      return shared_strings_[*index];
    }
    if (type == "b" && (value == "0" || value == "1")) return value == "1" ? "TRUE" : "FALSE";
    check_text(value, where);
    return std::string(value);
  }

  // What reading a sheet has seen so far, across its pieces.
  struct SheetProgress {
    SheetTable table;
    std::string label;  // "sheet 'vInfo'", for errors
    std::uint64_t rows_seen = 0;
    std::uint64_t last_row = 0;
  };

  SheetTable read_sheet(const std::string& name, const std::string& part) {
    SheetProgress progress;
    progress.table.name = name;
    progress.label = "sheet '" + name + "'";
    // sheetData lies one level below the worksheet root, hence 2, where the root element "sst" is
    // given as 1.
    for_each_piece(part, "sheetData", 2, [&](pugi::xml_node piece) {
      for_each_child_named(piece, "row", [&](pugi::xml_node row) { read_row(row, progress); });
    });
    // A member of a local object is not moved on return by itself; without std::move the whole
    // table would be copied.
    return std::move(progress.table);
  }

  void read_row(pugi::xml_node row_node, SheetProgress& progress) {
    // Counts each row element, including those that hold no text and are left out of the table.
    if (++progress.rows_seen > limits().max_rows) {
      archive_.refuse_bound(progress.label + " has more rows", limits().max_rows, "rows");
    }
    // A row without a number follows the one before it.
    const char* number_text = attribute_value(row_node, "r");
    const std::optional<std::uint64_t> number = number_text == nullptr
                                                    ? std::optional<std::uint64_t>(progress.last_row + 1)
                                                    : parse_count(number_text, MAX_SHEET_ROW);
    // Numbers must rise, which also rules out row 0, as last_row starts at 0. The upper bound is
    // tested again for a row without a number that follows row 1048576.
    if (!number || *number <= progress.last_row || *number > MAX_SHEET_ROW) {
      archive_.refuse_damaged(progress.label + " has a row numbered out of order or out of range after row " +
                              std::to_string(progress.last_row));
    }
    progress.last_row = *number;
    SheetRow row;
    row.number = *number;
    const std::string where = progress.label + " row " + std::to_string(row.number);
    std::uint64_t last_column = 0;
    for_each_child_named(row_node, "c", [&](pugi::xml_node cell) {
      const char* reference = attribute_value(cell, "r");
      const std::optional<std::uint64_t> column =
          reference == nullptr ? std::optional<std::uint64_t>(last_column + 1) : parse_column(reference);
      // Columns must rise within the row. After C7, a second C7 or a B7 is refused, so no cell
      // overwrites another.
      if (!column || *column <= last_column) {
        archive_.refuse_damaged(where + " has a cell reference out of order or not understood");
      }
      if (*column > limits().max_columns) {
        archive_.refuse_bound(where + " has more columns", limits().max_columns, "columns");
      }
      // Set before an empty cell is left out, so a following cell without a reference still gets
      // the right column.
      last_column = *column;
      std::string text = cell_text(cell, where);
      if (text.empty()) return;  // trailing empty cells stay absent
      // Counts the gap as well as the cell: with only A filled, a value in D adds 4 - 1 = 3, for
      // B, C and D. Counting before the resize refuses the workbook before the memory is taken.
      cell_count_ += *column - row.cells.size();
      if (cell_count_ > limits().max_cells) {
        archive_.refuse_bound("its sheets hold more cells", limits().max_cells, "cells");
      }
      // Always grows the row, as columns rise, and fills the columns passed over with empty
      // strings, so that a cell's index stays its column less one.
      row.cells.resize(*column);
      row.cells.back() = std::move(text);
    });
    // Rows without text are dropped, so a row's place in the table can differ from its number, and
    // the header is the first row that holds text.
    if (!row.cells.empty()) progress.table.rows.push_back(std::move(row));
  }

  XlsxArchive& archive_;
  const SheetChoice& choice_;
  std::string shared_strings_part_;
  std::vector<std::string> shared_strings_;
  // Runs over all the sheets read, so that many sheets cannot each use up the full bound.
  std::uint64_t cell_count_ = 0;
};

}  // namespace

std::vector<SheetTable> read_xlsx(const std::filesystem::path& path, const XlsxLimits& limits,
                                  const SheetChoice& sheets) {
  // The archive keeps a reference to the limits and lives only for this call; the tables returned
  // own their text.
  XlsxArchive archive(path, limits);
  return WorkbookReader(archive, sheets).read();
}

std::vector<SheetTable> read_xlsx_bytes(std::string_view bytes, const std::string& name, const XlsxLimits& limits,
                                        const SheetChoice& sheets) {
  // The archive reads straight from the caller's bytes, which are needed only until this call
  // returns.
  XlsxArchive archive(bytes, name, limits);
  return WorkbookReader(archive, sheets).read();
}

}  // namespace varnmoor::inventory
