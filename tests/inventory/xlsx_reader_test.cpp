/*
 * Makes small workbooks, either zipped here from XML strings or written by a Python fixture
 * script, and compares what read_xlsx returns, or the error it throws, with expected text. The
 * string builders make the parts, one_sheet gathers them, and the fixture writes them into a
 * folder of its own for each test. Refusals past a bound and damaged workbooks are checked by the
 * wording of the exception, so a change to a message or to a default limit shows up here. The
 * cutting of XML into pieces is also tested directly, without a zip.
 */
#include "inventory/xlsx_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "inventory/xml_pieces.h"
#include "util/file_io.h"

namespace varnmoor::inventory {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Parts = std::vector<std::pair<std::string, std::string>>;

const std::string MAIN_NS = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
// Binds the prefix r that workbook_xml uses in r:id; an XML parser that knows namespaces rejects
// an undeclared prefix.
const std::string REL_NS = R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";

// Sheet i of the list, counted from 0, gets the relationship id rId(i+1), which rels_xml must
// define too. Names go in unescaped, so they must hold no quote, ampersand or angle bracket.
std::string workbook_xml(const std::vector<std::string>& sheet_names) {
  std::string sheets;
  for (std::size_t i = 0; i < sheet_names.size(); ++i) {
    sheets += "<sheet name=\"" + sheet_names[i] + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"rId" +
              std::to_string(i + 1) + "\"/>";
  }
  return "<workbook " + MAIN_NS + " " + REL_NS + "><sheets>" + sheets + "</sheets></workbook>";
}

// Counts from 1 so that its ids meet those of workbook_xml: for three sheets, rId3 leads to
// worksheets/sheet3.xml. That target is relative to the xl folder, so the part itself is stored as
// xl/worksheets/sheet3.xml.
std::string rels_xml(std::size_t sheet_count) {
  std::string rels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (std::size_t i = 1; i <= sheet_count; ++i) {
    rels += "<Relationship Id=\"rId" + std::to_string(i) +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet" + std::to_string(i) + ".xml\"/>";
  }
  return rels + "</Relationships>";
}

// The rows are inserted as they stand, which lets a test pass broken markup or bytes that are not
// UTF-8.
std::string sheet_xml(const std::string& rows) {
  return "<worksheet " + MAIN_NS + "><sheetData>" + rows + "</sheetData></worksheet>";
}

// A workbook of one sheet "vInfo" with these rows and shared strings.
Parts one_sheet(const std::string& rows, const std::string& shared_strings = "") {
  // The order matters: tests replace or erase the relationships at index 1 and the sheet at index
  // 2. A new part belongs at the end.
  Parts parts = {{"xl/workbook.xml", workbook_xml({"vInfo"})},
                 {"xl/_rels/workbook.xml.rels", rels_xml(1)},
                 {"xl/worksheets/sheet1.xml", sheet_xml(rows)}};
  // Without shared strings the part is left out altogether, so a cell of type "s" then has no
  // table to look in.
  if (!shared_strings.empty()) {
    parts.emplace_back("xl/sharedStrings.xml", "<sst " + MAIN_NS + ">" + shared_strings + "</sst>");
  }
  return parts;
}

// Googletest builds a new fixture object for each test, so the folder and the counter are not
// shared between tests.
class XlsxReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char folder_template[] = "/tmp/varnmoor-xlsx-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    folder_ = folder_template;
  }
  // Runs after a failed test as well, so its workbooks are removed either way.
  void TearDown() override { fs::remove_all(folder_); }

  // A workbook the fixture script writes: by openpyxl, or a hostile one.
  fs::path made_by_script(const std::string& kind) {
    // The name depends on the kind alone: a second call with the same kind in one test, as with
    // "lying-bomb", writes to the same path.
    const fs::path out = folder_ / (kind + ".xlsx");
    // The interpreter and the source folder are macros that must be defined when this is compiled.
    // The shell splits the command at spaces, so none of its paths may hold one.
    const std::string command = std::string(VARNMOOR_PYTHON3) + " " + VARNMOOR_SOURCE_DIR +
                                "/tests/fixtures/xlsx/make_workbook.py " + kind + " " + out.string();
    // Stops here with the command in the message; otherwise a script that did not run would look
    // like an error of the reader.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("fixture failed: " + command);
    return out;
  }

  // A small workbook zipped from these parts as they stand.
  fs::path zipped(const Parts& parts) {
    // The counter gives each workbook of a test its own file: made1.xlsx, made2.xlsx and so on.
    const fs::path out = folder_ / ("made" + std::to_string(++made_) + ".xlsx");
    int error = 0;
    zip_t* archive = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("cannot create " + out.string());
    for (const auto& [name, content] : parts) {
      // The last argument, 0, leaves the buffer with the caller. libzip reads it only in
      // zip_close, so the parts must outlive that call; they do, being the caller's own.
      zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
      if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
        throw std::runtime_error("cannot add " + name);
      }
    }
    // Only now is the file written, so a problem with the contents or the disk can first show
    // here.
    if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + out.string());
    return out;
  }

  fs::path folder_;
  int made_ = 0;
};

// Called as cells({...}) inside the EXPECT macros: the parentheses hide the commas from the
// preprocessor, which bare braces would not do.
std::vector<std::string> cells(std::initializer_list<const char*> values) { return {values.begin(), values.end()}; }

TEST_F(XlsxReaderTest, ReadsAWorkbookWrittenByASpreadsheetWriter) {
  const std::vector<SheetTable> sheets = read_xlsx(made_by_script("sheets"));
  ASSERT_EQ(sheets.size(), 3u);
  // The workbook's order, not the order the parts were written in.
  EXPECT_EQ(sheets[0].name, "vInfo");
  EXPECT_EQ(sheets[1].name, "vNetwork");
  EXPECT_EQ(sheets[2].name, "vDisk");

  const std::vector<SheetRow>& info = sheets[0].rows;
  ASSERT_EQ(info.size(), 4u);
  EXPECT_EQ(info[0].number, 1u);
  EXPECT_EQ(info[0].cells, cells({"VM", "Powerstate", "CPUs", "Memory", "Template", "DNS Name"}));
  // Values are compared as text, numbers included.
  EXPECT_EQ(info[1].cells, cells({"web01", "poweredOn", "4", "16384", "FALSE", "web01.example.test"}));
  // The empty DNS name at the end of the row is absent.
  EXPECT_EQ(info[2].cells, cells({"db01", "poweredOff", "8", "65536.5", "TRUE"}));
  // Row 4 was skipped; the formula without a cached value reads as empty, not evaluated.
  EXPECT_EQ(info[3].number, 5u);
  // Gaps before a value are kept as empty strings, so that a cell's index is its column: 0.0015
  // stays at index 5, under "DNS Name".
  EXPECT_EQ(info[3].cells, cells({"Zürich-東京-01", "", "", "", "", "0.0015"}));

  ASSERT_EQ(sheets[2].rows.size(), 2u);
  EXPECT_EQ(sheets[2].rows[1].cells, cells({"web01", "40960"}));
}

TEST_F(XlsxReaderTest, ReadsSharedRichInlineAndCachedCells) {
  // Prefixed elements, a rich-text run, kept spaces, a formula with its cached
  // value, cells and rows without references, and an absolute part target.
  const std::string rows =
      "<x:row r=\"2\"><x:c r=\"B2\" t=\"s\"><x:v>1</x:v></x:c><x:c t=\"s\"><x:v>0</x:v></x:c></x:row>"
      "<x:row><x:c r=\"A3\"><x:f>SUM(B1:B2)</x:f><x:v>16384</x:v></x:c>"
      "<x:c r=\"C3\" t=\"str\"><x:f>A1&amp;\"x\"</x:f><x:v>vm&lt;x&gt;</x:v></x:c>"
      "<x:c r=\"D3\" t=\"e\"><x:v>#N/A</x:v></x:c>"
      "<x:c r=\"E3\" t=\"inlineStr\"><x:is><x:r><x:t>in</x:t></x:r><x:r><x:t>line</x:t></x:r></x:is></x:c>"
      "<x:c r=\"F3\" t=\"s\"><x:v>2</x:v></x:c><x:c t=\"s\"><x:v>3</x:v></x:c></x:row>";
  // The cells pick these by position from 0: "plain", "bold and rest", two spaces, then the
  // escaped text. The phonetic text in rPh must not appear in any of them.
  Parts parts = one_sheet("",
      "<si><t>plain</t></si><si><r><rPr><b/></rPr><t>bold</t></r><r><t xml:space=\"preserve\"> and rest</t></r>"
      "<rPh><t>ignored</t></rPh></si><si><t xml:space=\"preserve\">  </t></si>"
      // Escaped characters: line breaks and a literal "_x" decoded, a control character and bad hex kept.
      "<si><t>a_x000D__x000A_b _x005F_x0041_ _x0007_ _x00G1_ _x00e9_</t></si>");
  parts[2].second = "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData>" +
                    rows + "</x:sheetData></x:worksheet>";
  // The leading slash makes the target start at the root of the zip instead of the xl folder.
  parts[1].second = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rId1\" Target=\"/xl/worksheets/sheet1.xml\"/></Relationships>";

  const std::vector<SheetTable> sheets = read_xlsx(zipped(parts));
  ASSERT_EQ(sheets.size(), 1u);
  ASSERT_EQ(sheets[0].rows.size(), 2u);
  EXPECT_EQ(sheets[0].rows[0].number, 2u);
  // B2 holds string 1, so column A is filled with an empty text; the next cell has no reference
  // and follows on as C2, holding string 0.
  EXPECT_EQ(sheets[0].rows[0].cells, cells({"", "bold and rest", "plain"}));
  // This row has no number of its own and takes the one after row 2.
  EXPECT_EQ(sheets[0].rows[1].number, 3u);
  // B3 is missing and becomes empty, and the cell after F3 lands in G3. In its text _x005F_
  // becomes an underscore that is not read again, so _x0041_ stays literal instead of turning into
  // "A"; _x00e9_ shows that lowercase hex digits are accepted.
  EXPECT_EQ(sheets[0].rows[1].cells, cells({"16384", "", "vm<x>", "#N/A", "inline", "  ", "a\r\nb _x0041_ _x0007_ _x00G1_ é"}));
}

TEST_F(XlsxReaderTest, ReadsOnlyTheChosenSheetsInTheWorkbooksOrder) {
  Parts parts = {{"xl/workbook.xml", workbook_xml({"vInfo", "vHost", "vDisk"})},
                 {"xl/_rels/workbook.xml.rels", rels_xml(3)},
                 {"xl/worksheets/sheet1.xml", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
                 // A sheet not chosen is never read, damaged or not.
                 {"xl/worksheets/sheet2.xml", "not XML"},
                 {"xl/worksheets/sheet3.xml", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>3</v></c></row>")}};
  const fs::path workbook = zipped(parts);

  // Names match whatever their case, the order asked for has no effect, and a name the workbook
  // lacks is passed over.
  const std::vector<SheetTable> chosen = read_xlsx(workbook, {}, {"VDISK", "vinfo", "vPartition"});
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0].name, "vInfo");
  EXPECT_EQ(chosen[1].name, "vDisk");
  // The value 3 proves that the second result came from sheet3.xml, by its relationship and not by
  // its place in the result.
  EXPECT_EQ(chosen[1].rows[0].cells, cells({"3"}));
  EXPECT_TRUE(read_xlsx(workbook, {}, {"vPartition"}).empty());
  // With no choice given, every sheet is read and the damaged one throws, which shows that the
  // calls above succeeded by skipping it.
  EXPECT_THAT([&] { read_xlsx(workbook); },
              ::testing::ThrowsMessage<std::runtime_error>(HasSubstr("worksheets/sheet2.xml is not well-formed XML")));
}

TEST_F(XlsxReaderTest, ReadsASheetLargerThanOnePieceWholeAndInOrder) {
  // About 6 MiB of rows: parsed in pieces, none lost or repeated at a cut.
  constexpr std::size_t ROWS = 60'000;
  std::string rows;
  for (std::size_t n = 1; n <= ROWS; ++n) {
    const std::string number = std::to_string(n);
    // Column A points to string 1 for odd rows and 0 for even ones. The comment holding a row end
    // tag is a trap for a cutter that merely searches for that text.
    rows += "<row r=\"" + number + "\"><c r=\"A" + number + "\" t=\"s\"><v>" + std::to_string(n % 2) +
            "</v></c><c r=\"B" + number + "\"><v>" + number + "</v></c><!-- </row> --></row>";
  }
  const std::vector<SheetTable> sheets = read_xlsx(zipped(one_sheet(rows, "<si><t>even</t></si><si><t>odd</t></si>")));
  ASSERT_EQ(sheets[0].rows.size(), ROWS);
  for (std::size_t n = 1; n <= ROWS; ++n) {
    const SheetRow& row = sheets[0].rows[n - 1];
    // Fatal checks, so one lost row is reported once and not again for each of the thousands after
    // it.
    ASSERT_EQ(row.number, n);
    ASSERT_EQ(row.cells, (std::vector<std::string>{n % 2 ? "odd" : "even", std::to_string(n)}));
  }
}

TEST(XmlPieces, CutsTheContainerAtItemEndsOnly) {
  struct Case {
    std::string what;
    std::string text;
    std::size_t piece_bytes;
    XmlPieceFault fault;
    std::vector<std::string> pieces;
  };
  // Leaves w and d open, so each case has to close them itself. The pr element stands beside the
  // container and must not end up in a piece.
  const std::string head = "<?xml version=\"1.0\"?><w><pr a=\"x\"/><d>";
  const std::vector<Case> cases = {
      {"one piece", head + "<r>1</r><r/><r>2</r></d></w>", 1 << 20, XmlPieceFault::none, {"<r>1</r><r/><r>2</r>"}},
      {"each item its own piece", head + "<r>1</r><r/><r><c>2</c></r></d><tail/></w>", 1, XmlPieceFault::none,
       {"<r>1</r>", "<r/>", "<r><c>2</c></r>"}},
      // Tags in comments, CDATA and quoted attributes are no tags.
      {"markup that is no tag", head + "<r t=\"a>b</r>\"><!-- </r> --><![CDATA[</r></d>]]></r><r>2</r></d></w>", 1,
       XmlPieceFault::none, {"<r t=\"a>b</r>\"><!-- </r> --><![CDATA[</r></d>]]></r>", "<r>2</r>"}},
      {"prefixed container", "<x:w><x:d><x:r/></x:d></x:w>", 1, XmlPieceFault::none, {"<x:r/>"}},
      {"container at another depth is not it", "<w><x><d><r/></d></x></w>", 1, XmlPieceFault::none, {}},
      {"empty container", head + "</d></w>", 1, XmlPieceFault::none, {}},
      {"too deep", "<w><d><r><a><b><c/></b></a></r></d></w>", 1, XmlPieceFault::too_deep, {}},
      {"item of too many elements", "<w><d><r><a/><a/><a/></r></d></w>", 1, XmlPieceFault::item_too_large, {}},
      {"DOCTYPE", "<!DOCTYPE w><w/>", 1, XmlPieceFault::doctype, {}},
      {"unclosed", head + "<r>", 1, XmlPieceFault::not_well_formed, {}},
      {"unterminated comment", "<w><!-- </w>", 1, XmlPieceFault::not_well_formed, {}},
      {"stray end", "<w/></w>", 1, XmlPieceFault::not_well_formed, {}},
      {"no element", "text", 1, XmlPieceFault::not_well_formed, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XmlPieceBounds bounds;
    // Low enough for short texts to pass them: in "too deep", c is at level 6 (w, d, r, a, b, c),
    // and in the next case r and its three a elements make four.
    bounds.max_depth = 5;
    bounds.max_item_elements = 3;
    // With 1 byte, every item fills a piece by itself, yet is never split; with 1 << 20, all items
    // share one.
    bounds.piece_bytes = c.piece_bytes;
    // Depth counts from the root as 1, so only a d directly inside the root is the container.
    const XmlPieces cut = cut_xml_pieces(c.text, "d", 2, bounds);
    EXPECT_EQ(cut.fault, c.fault);
    // Every faulty case expects no pieces, not even the items that came before the fault.
    EXPECT_EQ(std::vector<std::string>(cut.pieces.begin(), cut.pieces.end()), c.pieces);
  }
  // The root counts as well: w, a and b are three and pass the bound of two, while w and a just
  // meet it.
  XmlPieceBounds few;
  few.max_elements = 2;
  EXPECT_EQ(cut_xml_pieces("<w><a/><b/></w>", {}, 0, few).fault, XmlPieceFault::too_many_elements);
  EXPECT_EQ(cut_xml_pieces("<w><a/></w>", {}, 0, few).fault, XmlPieceFault::none);
}

// Each hostile workbook is refused with an error naming the file and the
// bound; being an exception, nothing is returned.
TEST_F(XlsxReaderTest, RefusesHostileWorkbooksPastABound) {
  struct Case {
    std::string kind;
    std::function<void(XlsxLimits&)> lower;  // only where the case would need a huge file
    std::string expected;
  };
  // Cases without a change run against the default limits, so their numbers must follow any change
  // of those defaults. The same "lying-bomb" file is refused under either byte bound, for one part
  // or for all together.
  const std::vector<Case> cases = {
      {"bomb", {}, "part xl/worksheets/sheet1.xml inflates to more than the bound of 1073741824 bytes"},
      {"lying-bomb", [](XlsxLimits& l) { l.max_part_bytes = 1 << 20; },
       "part xl/worksheets/sheet1.xml inflates to more than the bound of 1048576 bytes"},
      {"lying-bomb", [](XlsxLimits& l) { l.max_total_bytes = 1 << 20; },
       "its parts inflate to more than the bound of 1048576 bytes"},
      {"many-strings", [](XlsxLimits& l) { l.max_shared_strings = 999'999; },
       "more shared strings than the bound of 999999 strings"},
      {"many-strings", [](XlsxLimits& l) { l.max_shared_string_bytes = 1'000'000; },
       "shared strings hold more text than the bound of 1000000 bytes"},
      {"huge-cell", {}, "sheet 'vInfo' row 1 holds a text longer than the bound of 65536 bytes"},
      {"many-rows", {}, "sheet 'vInfo' has more rows than the bound of 1000000 rows"},
      {"deep", {}, "part xl/worksheets/sheet1.xml nests elements deeper than the bound of 64 levels"},
      {"dense-row", {}, "part xl/worksheets/sheet1.xml has a row or string of more elements than the bound of 16384"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + ": " + c.expected);
    XlsxLimits limits;
    // An empty std::function tests as false, and calling it would throw std::bad_function_call.
    if (c.lower) c.lower(limits);
    // Made outside the lambda, so that a failure of the script is not taken for the reader's
    // refusal.
    const fs::path workbook = made_by_script(c.kind);
    EXPECT_THAT([&] { read_xlsx(workbook, limits); },
                ::testing::ThrowsMessage<std::runtime_error>(
                    AllOf(HasSubstr("workbook '" + workbook.string() + "' refused: "), HasSubstr(c.expected))));
  }
}

TEST_F(XlsxReaderTest, RefusesWorkbooksPastTheFileRowColumnAndCellBounds) {
  const fs::path small = zipped(one_sheet("<row r=\"1\"><c r=\"C1\"><v>1</v></c><c r=\"D1\"><v>2</v></c></row>"
                                          "<row r=\"2\"><c r=\"D2\"><v>3</v></c></row>"));
  // Serves twice: its size gives a file bound one byte too small, and the same bytes are read from
  // memory below.
  const std::string bytes = read_file(small);
  struct Case {
    std::function<void(XlsxLimits&)> lower;
    std::string expected;
  };
  // Each case lowers one bound below what the workbook needs: it has three zip entries, two rows,
  // four columns and, in its sheet, elements nested five deep (worksheet, sheetData, row, c, v).
  const std::vector<Case> cases = {
      {[&](XlsxLimits& l) { l.max_file_bytes = bytes.size() - 1; }, "the file is larger than the bound"},
      {[](XlsxLimits& l) { l.max_entries = 2; }, "the zip holds more files than the bound of 2 files"},
      {[](XlsxLimits& l) { l.max_rows = 1; }, "has more rows than the bound of 1 rows"},
      {[](XlsxLimits& l) { l.max_columns = 3; }, "row 1 has more columns than the bound of 3 columns"},
      // Empty cells before a value count: C1, D1 and D2 fill eight.
      {[](XlsxLimits& l) { l.max_cells = 7; }, "more cells than the bound of 7 cells"},
      {[](XlsxLimits& l) { l.max_xml_depth = 3; }, "nests elements deeper than the bound of 3 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    XlsxLimits limits;
    c.lower(limits);
    EXPECT_THAT([&] { read_xlsx(small, limits); },
                ::testing::ThrowsMessage<std::runtime_error>(HasSubstr(c.expected)));
    // The same from memory, named as the caller says.
    EXPECT_THAT([&] { read_xlsx_bytes(bytes, "upload.xlsx", limits); },
                ::testing::ThrowsMessage<std::runtime_error>(
                    AllOf(HasSubstr("workbook 'upload.xlsx' refused: "), HasSubstr(c.expected))));
  }
  // Under the default limits the same bytes are read, so the refusals above came from the lowered
  // bounds alone. D2 follows three empty cells.
  EXPECT_EQ(read_xlsx_bytes(bytes, "upload.xlsx")[0].rows[1].cells, cells({"", "", "", "3"}));
}

TEST_F(XlsxReaderTest, RefusesDamagedWorkbooksSayingWhatIsWrong) {
  // Points to shared string 0, so it is good only together with a table of at least one string.
  const std::string good_row = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
  struct Case {
    std::string what;
    Parts parts;
    std::string expected;
  };
  Parts no_rels = one_sheet(good_row, "<si><t>x</t></si>");
  no_rels.erase(no_rels.begin() + 1);
  Parts escaping = one_sheet(good_row, "<si><t>x</t></si>");
  Parts with_doctype = one_sheet(good_row);
  with_doctype[2].second = "<!DOCTYPE w [<!ENTITY a \"aaaa\">]>" + with_doctype[2].second;
  // Starting from xl, the first ".." reaches the root of the zip and the second leaves it.
  escaping[1].second = "<Relationships><Relationship Id=\"rId1\" Target=\"../../etc/passwd\"/></Relationships>";
  // Some cases sit just past an edge: 1048577 is one more than the rows a sheet can have, and XFE
  // is the column after XFD, the last. A repeated row number is refused like a falling one, and
  // the index of 23 digits, too large for 64 bits, must not wrap round to a valid string.
  const std::vector<Case> cases = {
      {"no relationships", no_rels, "it has no part xl/_rels/workbook.xml.rels"},
      {"target outside", escaping, "relationship rId1 points outside the workbook"},
      {"string index past the table", one_sheet(good_row, ""), "names a shared string that does not exist"},
      {"huge string index", one_sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>99999999999999999999999</v></c></row>",
                                      "<si><t>x</t></si>"),
       "names a shared string that does not exist"},
      {"rows out of order", one_sheet("<row r=\"2\"><c><v>1</v></c></row><row r=\"2\"><c><v>1</v></c></row>"),
       "has a row numbered out of order or out of range after row 2"},
      {"row past the sheet", one_sheet("<row r=\"1048577\"><c><v>1</v></c></row>"), "out of range after row 0"},
      {"column past XFD", one_sheet("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"),
       "row 1 has a cell reference out of order or not understood"},
      {"cells out of order", one_sheet("<row r=\"1\"><c r=\"B1\"><v>1</v></c><c r=\"A1\"><v>1</v></c></row>"),
       "row 1 has a cell reference out of order"},
      {"not UTF-8", one_sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>\xff\xfe</t></is></c></row>"),
       "row 1 holds text that is not UTF-8"},
      {"DOCTYPE", with_doctype, "part xl/worksheets/sheet1.xml has a DOCTYPE"},
      {"broken XML", one_sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></row>"),
       "part xl/worksheets/sheet1.xml is not well-formed XML"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path workbook = zipped(c.parts);
    // Damage reads "cannot be read", while a passed bound reads "refused"; here the message must
    // also give the path, the cause and the advice to save the file again.
    EXPECT_THAT([&] { read_xlsx(workbook); },
                ::testing::ThrowsMessage<std::runtime_error>(
                    AllOf(HasSubstr("workbook '" + workbook.string() + "' cannot be read: "), HasSubstr(c.expected),
                          HasSubstr("save it again"))));
  }
  // Comma-separated text under an .xlsx name: the content decides, not the extension.
  const fs::path not_zip = folder_ / "inventory.xlsx";
  write_file_atomic(not_zip, "VM,Host\nweb01,esx01\n");
  EXPECT_THAT([&] { read_xlsx(not_zip); },
              ::testing::ThrowsMessage<std::runtime_error>(HasSubstr("cannot be read: it is not a zip file")));
}

}  // namespace
}  // namespace varnmoor::inventory
