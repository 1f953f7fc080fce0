/*
 * Reduces an error or redirect answer to a code and a message and throws them as an AWSError.
 * api_error_parts reads the body as XML first and turns to JSON only when that gives an empty
 * code, which error_from_xml returns just for a body that does not parse. Both throwing functions
 * take their texts from api_error_parts, so what they quote from the body is already bounded.
 */
#include "stdlib_aws/api_error.h"

#include <pugixml.hpp>

#include "provider/aws_error.h"
#include "stdlib_aws/json_answer.h"
#include "stdlib_aws/xml.h"
#include "util/json.h"
#include "util/peer_text.h"
#include "util/text.h"

namespace varnmoor::wire {

namespace {

// The first `count` characters of UTF-8 text, invalid bytes replaced by U+FFFD.
std::string utf8_prefix(std::string_view bytes, std::size_t count) {
  std::string out;
  std::size_t i = 0;
  std::size_t characters = 0;
  while (i < bytes.size() && characters < count) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The top bits of the lead byte give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
    // stray continuation byte such as 0x80 fits no pattern and gives 0, which counts as invalid.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the text is invalid; testing this first keeps the loop
    // below from reading past the end.
    bool valid = length > 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 0x2;
    if (valid) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      // Only one byte is skipped, so a character right after a broken lead survives: C3 41 gives
      // U+FFFD and then "A". The replacement counts towards `count` too.
      out += "\xEF\xBF\xBD";
      i += 1;
    }
    ++characters;
  }
  return out;
}

// The first element named `name` (any depth, document order) whose trimmed text is non-empty.
std::string first_non_empty(pugi::xml_node root, std::string_view name) {
  for (const pugi::xml_node node : find_all(root, name)) {
    std::string value(trim(node.text().get()));
    if (!value.empty()) return value;
  }
  return {};
}

}  // namespace

std::pair<std::string, std::string> error_from_xml(std::string_view body) {
  XmlDocument document;
  try {
    document = xml(body);
  } catch (const XmlParseError&) {
    // The empty code tells api_error_parts that the body is not XML; XML without a Code gets
    // "UnknownError" below and so never reaches the JSON reading.
    return {"", ""};
  }
  std::string code = first_non_empty(document.root(), "Code");
  std::string message = first_non_empty(document.root(), "Message");
  if (code.empty()) code = "UnknownError";
  if (message.empty()) message = utf8_prefix(body, 300);
  return {code, message};
}

std::pair<std::string, std::string> api_error_parts(std::string_view body) {
  auto [code, message] = error_from_xml(body);
  if (code.empty() && !body.empty()) {
    Json parsed;
    try {
      parsed = parse_json_answer(body);
    } catch (const std::exception&) {
      parsed = nullptr;
    }
    if (parsed.is_object()) {
      // A text member as it is, a number or flag by its (short) JSON text; a
      // list or map is no code or message, and is never written out: nested
      // deep or long, it would make an unbounded text.
      const auto member_text = [&](const char* name) {
        const auto it = parsed.find(name);
        if (it == parsed.end() || it->is_null() || it->is_structured()) return std::string();
        return it->is_string() ? it->get<std::string>() : it->dump();
      };
      // "__type" wins by being present: when it is null or a list, the code becomes "UnknownError"
      // and "code" is not consulted.
      code = parsed.contains("__type") ? member_text("__type") : member_text("code");
      if (code.empty()) code = "UnknownError";
      if (const auto hash = code.rfind('#'); hash != std::string::npos) code = code.substr(hash + 1);
      if (parsed.contains("message")) message = member_text("message");
    }
  }
  // Both are the peer's texts, quoted into our message: bounded.
  return {quote_peer_text(code), quote_peer_text(message)};
}

void raise_api(long status, std::string_view body, const std::string& what) {
  const auto [code, message] = api_error_parts(body);
  throw AWSError(what + " failed (HTTP " + std::to_string(status) + "): " + code + " - " + message, code);
}

void raise_redirect(long status, const std::map<std::string, std::string>& headers, std::string_view body,
                    const std::string& what) {
  const auto header = [&](const char* name) {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : quote_peer_text(found->second, 1024);
  };
  const std::string location = header("location");
  const std::string bucket_region = header("x-amz-bucket-region");
  auto [code, message] = api_error_parts(body);
  // Naming the code "Redirect" also drops the body's message at the end, which without an error
  // code may be no more than the start of some page.
  if (code.empty() || code == "UnknownError") code = "Redirect";
  std::string text = what + " was answered with a redirect (HTTP " + std::to_string(status) + ") " +
                     (location.empty() ? std::string("without a Location") : "to " + location) +
                     ", which is not followed: check the endpoint URL and the region";
  if (!bucket_region.empty()) text += " (the bucket is in " + bucket_region + ")";
  if (!message.empty() && code != "Redirect") text += "; " + code + " - " + message;
  throw AWSError(text, code);
}

}  // namespace varnmoor::wire
